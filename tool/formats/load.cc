// Finding the formats' module: loaded from palmdoc/ beside the filter's
// library the first time a format of it is used, or linked in
// (PALMDOC_FORMATS_LINKED: the browser's build, the tests and the fuzzers).
#include <cstdlib>
#include <stdexcept>

#include "tool/formats/formats.h"

#if !defined(PALMDOC_FORMATS_LINKED)
#include <dlfcn.h>

#include "tool/files/program_folder.h"
#endif

#ifndef PALMDOC_VERSION
#define PALMDOC_VERSION "0.0"
#endif

namespace tool {
namespace {

// A table of this build's, or null with why not.
const FormatsModule *Checked(const FormatsModule *m, const std::string &where, std::string *error) {
  if (m && m->interface == kFormatsInterface && m->size == sizeof(FormatsModule) &&
      std::string(m->version) == PALMDOC_VERSION)
    return m;
  *error = where + ": not the formats module of palmdoc " PALMDOC_VERSION;
  return nullptr;
}

struct Loaded {
  const FormatsModule *module = nullptr;
  std::string error;
};

#if defined(PALMDOC_FORMATS_LINKED)

Loaded Load() {
  Loaded loaded;
  loaded.module = Checked(palmdoc_formats_module(), "the program", &loaded.error);
  return loaded;
}

#else

// $PALMDOC_FORMATS, else where the package puts it: palmdoc/ in the
// filter's folder, PALMDOC_FORMATS_FROM_BIN from the program's.
std::string ModulePath() {
  if (const char *env = std::getenv("PALMDOC_FORMATS"); env && *env) return env;
  return ExecutableFolder() + "/" PALMDOC_FORMATS_FROM_BIN;
}

Loaded Load() {
  Loaded loaded;
  std::string path = ModulePath();
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char *why = dlerror();
    loaded.error = why ? why : path + ": cannot be loaded";
    return loaded;
  }
  using Entry = const FormatsModule *(*)();
  auto entry = reinterpret_cast<Entry>(dlsym(lib, "palmdoc_formats_module"));
  loaded.module = Checked(entry ? entry() : nullptr, path, &loaded.error);
  if (!loaded.module) dlclose(lib);
  return loaded;
}

#endif

}  // namespace

const FormatsModule *Formats(std::string *error) {
  static const Loaded kLoaded = Load();
  if (!kLoaded.module)
    *error = "cannot load the Markdown, HTML and EPUB formats (" + kLoaded.error + ")";
  return kLoaded.module;
}

namespace {

// The module's function of a row's name, or null with *error.
template <typename Entry>
const Entry *InModule(const std::vector<Entry> *FormatsModule::*table, const char *name,
                      const char *direction, std::string *error) {
  const FormatsModule *formats = Formats(error);
  if (!formats) return nullptr;
  for (const Entry &entry : *(formats->*table))
    if (std::string(entry.name) == name) return &entry;
  *error = std::string("the formats' module has no ") + name + " " + direction;
  return nullptr;
}

}  // namespace

ReaderFormat FromModule(ReaderFormat row) {
  const char *name = row.name;
  row.build = [name](const std::string &path, const std::string &inputEncoding, StructuredInput *in,
                     DocumentBuilder *out) {
    const ModuleReader *reader = InModule(&FormatsModule::readers, name, "reader", &in->error);
    return reader && reader->read(path, inputEncoding, in, out);
  };
  return row;
}

WriterFormat FromModule(WriterFormat row) {
  const char *name = row.name;
  row.make = [name](const WriterSettings &settings) {
    std::string error;
    const ModuleWriter *writer = InModule(&FormatsModule::writers, name, "writer", &error);
    if (!writer) throw std::runtime_error(error);
    return writer->make(settings);
  };
  return row;
}

}  // namespace tool
