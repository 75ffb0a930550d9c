// The module's table: what the tool calls in palmdoc-formats.so (or in the
// program itself, where the formats are linked in). Each format's file
// puts its function here (ModuleFormat), before anything asks for it: when
// the module is loaded, or before main where it is linked in.
#include "tool/formats/formats.h"

#ifndef PALMDOC_VERSION
#define PALMDOC_VERSION "0.0"
#endif

namespace tool {
namespace {

std::vector<ModuleReader> &ModuleReaders() {
  static std::vector<ModuleReader> readers;
  return readers;
}

std::vector<ModuleWriter> &ModuleWriters() {
  static std::vector<ModuleWriter> writers;
  return writers;
}

}  // namespace

ModuleFormat::ModuleFormat(const char *name, ReadFunction read) {
  ModuleReaders().push_back({name, read});
}

ModuleFormat::ModuleFormat(const char *name, MakeFunction make) {
  ModuleWriters().push_back({name, make});
}

}  // namespace tool

extern "C" const tool::FormatsModule *palmdoc_formats_module() {
  static const tool::FormatsModule kModule = {
      tool::kFormatsInterface, sizeof(tool::FormatsModule), PALMDOC_VERSION,
      &tool::ModuleReaders(),  &tool::ModuleWriters(),      tool::HashBookIdentifier,
  };
  return &kModule;
}
