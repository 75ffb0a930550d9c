/*
 * Loads the filter library and drives its two entry points, one to import a database and one to
 * export it, through the commands open, convert and close. The text itself does not travel in
 * these calls: it passes through a token sink or source that is registered with sdm for the length
 * of a run. The sink and the import options are held in process-wide state, so imports must not
 * overlap. Failures come back as 16-bit codes, which DescribeResult turns into text.
 */
#include "tool/filter_host.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tool {

namespace {

std::string ExecutableFolder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink adds no terminator, which is why one byte of buf was held back for it.
  buf[n] = '\0';
  std::string path(buf);
  size_t slash = path.rfind('/');
  // For a program directly in the root this is an empty string, and the candidates built on it
  // still start with a slash.
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Reads exactly four characters, so shorter codes are padded with a space, as in "Mac ".
uint32_t Code(const char *s) { return PALMDOC_FOURCC(s[0], s[1], s[2], s[3]); }

// Frees a FileSpec handle unless the filter has disposed of it.
struct SpecHandle {
  PalmDocHandle handle = nullptr;
  ~SpecHandle() { PalmDocDisposeHandle(handle); }
};

}  // namespace

bool FilterLibrary::Load(std::string *error) {
  std::vector<std::string> candidates;
  if (const char *env = std::getenv("PALMDOC_FILTER"); env && *env) {
    // A library named by the environment is the only candidate: if it fails to load, the usual
    // places are not tried.
    candidates.push_back(env);
  } else {
    std::string here = ExecutableFolder();
    // Tried in this order; the last has no slash, so dlopen looks for it along the system's
    // library search path.
    candidates = {here + "/../lib/libpalmdocfilter.so", here + "/../lib64/libpalmdocfilter.so",
                  here + "/libpalmdocfilter.so", "libpalmdocfilter.so"};
  }
  std::string reasons;
  for (const std::string &path : candidates) {
    // RTLD_NOW makes an unresolved symbol fail here, where the next candidate can be tried, and
    // not in the middle of a conversion.
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      reasons += std::string("\n  ") + dlerror();
      continue;
    }
    rdr_ = reinterpret_cast<Entry>(dlsym(lib, "rdrMain"));
    wtr_ = reinterpret_cast<Entry>(dlsym(lib, "wtrMain"));
    // The library stays loaded from here on, because both pointers lead into its code.
    if (rdr_ && wtr_) return true;
    reasons += "\n  " + path + ": no rdrMain and wtrMain";
    dlclose(lib);
  }
  *error = "cannot load the filter library:" + reasons;
  return false;
}

std::string DescribeResult(int16_t result) {
  switch (result) {
    case PALMDOC_ERR_DISK_FULL: return "the disk is full (a write was cut short)";
    case PALMDOC_ERR_EOF: return "unexpected end of file";
    case PALMDOC_ERR_FILE_NOT_FOUND: return "cannot open or create the file";
    case PALMDOC_ERR_PARAM:
      return "the conversion failed (bad parameter, or the text is too long for one database)";
    case PALMDOC_ERR_PERMISSION: return "permission denied (the file could not be written or removed)";
    case PALMDOC_ERR_MEMORY: return "out of memory";
    case PALMDOC_ERR_CANCELLED: return "cancelled";
    default:
      // Other positive codes are taken as errno values, such as the ENAMETOOLONG that RunImport
      // and RunExport return.
      if (result > 0) return std::strerror(result);
      return "the filter failed with code " + std::to_string(result);
  }
}

namespace {
// Lets ReportProgress find the caller's options; it is set only while RunImport runs, as the
// options belong to the caller.
const ImportOptions *gImportOptions = nullptr;
int16_t ReportProgress(int32_t percentage, const char *, intptr_t) {
  if (gImportOptions && gImportOptions->progress) gImportOptions->progress(percentage);
  return 0;
}

}  // namespace

int16_t RunImport(const FilterLibrary &filter, const std::string &path, ImportSink *sink,
                  const ImportOptions &options) {
  SpecHandle spec;
  spec.handle = PalmDocNewFileSpec(path.c_str(), 0, 0);
  if (!spec.handle) return ENAMETOOLONG;
  // A sink used before would otherwise still count as ended, and the loop below would convert
  // nothing.
  sink->ended = false;
  sdm::TokenSink *old = sdm::SetSink(sink);
  gImportOptions = &options;
  if (options.progress)
    filter.Import(PALMDOC_CMD_SET_PROGRESS, reinterpret_cast<intptr_t>(&ReportProgress), 0);
  int16_t result = filter.Import(PALMDOC_CMD_OPEN, reinterpret_cast<intptr_t>(&spec.handle));
  while (result == 0 && !sink->ended) result = filter.Import(PALMDOC_CMD_CONVERT);
  // Sent even when opening or converting failed. The earlier error wins in the return value; a
  // failure in closing counts only if all went well before it.
  int16_t closed = filter.Import(PALMDOC_CMD_CLOSE);
  filter.Import(PALMDOC_CMD_SET_PROGRESS, 0, 0);
  gImportOptions = nullptr;
  sdm::SetSink(old);
  return result != 0 ? result : closed;
}

int16_t RunExport(const FilterLibrary &filter, const std::string &path, sdm::TokenSource *source,
                  const ExportSettings &settings) {
  SpecHandle spec;
  spec.handle = PalmDocNewFileSpec(path.c_str(), 0, 0);
  if (!spec.handle) return ENAMETOOLONG;
  static const struct {
    const char *name, *code;
  } kPlatforms[] = {{"palm", "Palm"}, {"win", "Win "}, {"mac", "Mac "}, {"dos", "Dos "},
                    {"unix", "Unix"}};
  // A platform that matches no name sends no option, which leaves the choice to the filter.
  for (const auto &p : kPlatforms) {
    if (settings.platform == p.name) {
      uint32_t value = Code(p.code);
      filter.Export(PALMDOC_CMD_SET_OPTION, Code("PLAT"), reinterpret_cast<intptr_t>(&value));
    }
  }
  uint32_t lineBreak = Code(settings.wrap ? "LBRA" : "LBRL");
  filter.Export(PALMDOC_CMD_SET_OPTION, Code("LBRK"), reinterpret_cast<intptr_t>(&lineBreak));

  // The filter is handed this number with the convert command, and the source is bound under the
  // same number, so the two must agree.
  const intptr_t context = 1;
  sdm::BindSource(context, source);
  int16_t result = filter.Export(PALMDOC_CMD_OPEN, reinterpret_cast<intptr_t>(&spec.handle));
  if (result == 0) result = filter.Export(PALMDOC_CMD_CONVERT, context);
  // After a failure the close is told to throw the output away.
  int16_t discard = result != 0 ? 1 : 0;
  filter.Export(PALMDOC_CMD_CLOSE, reinterpret_cast<intptr_t>(&discard));
  // A discarding close disposes of the output's FileSpec handle.
  if (discard) spec.handle = nullptr;
  // The source belongs to the caller, so the binding must not outlast this call.
  sdm::BindSource(context, nullptr);
  return result;
}

}  // namespace tool
