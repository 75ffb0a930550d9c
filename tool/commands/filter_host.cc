#include "tool/commands/filter_host.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/filter_library.h"
#include "tool/cli.h"
#include "tool/files/program_folder.h"

namespace tool {

#if defined(__EMSCRIPTEN__)

// In the browser there is no loading of libraries: the filter is linked in.
bool LoadFilter(driver::Filter *filter, std::string *) {
  filter->rdr = &rdrMain;
  filter->wtr = &wtrMain;
  return true;
}

#else

bool LoadFilter(driver::Filter *filter, std::string *error) {
  std::vector<std::string> candidates;
  if (const char *env = std::getenv("PALMDOC_FILTER"); env && *env) {
    candidates.push_back(env);
  } else {
    std::string here = ExecutableFolder();
    candidates = {here + "/../lib/libpalmdocfilter.so", here + "/../lib64/libpalmdocfilter.so",
                  here + "/libpalmdocfilter.so", "libpalmdocfilter.so"};
  }
  std::string reasons;
  for (const std::string &path : candidates) {
    std::string why;
    if (driver::LoadFilter(path, filter, &why)) return true;
    reasons += "\n  " + why;
  }
  *error = "cannot load the filter library:" + reasons;
  return false;
}

#endif

std::string DescribeResult(int16_t result) {
  switch (result) {
    case PALMDOC_ERR_DISK_FULL: return "no space left on device";
    case PALMDOC_ERR_IO:
      return "input/output error (a file of the conversion did not read, seek or close right)";
    case PALMDOC_ERR_EOF: return "unexpected end of file";
    case PALMDOC_ERR_FILE_NOT_FOUND: return "cannot open or create the file";
    case PALMDOC_ERR_PARAM:
      return "the conversion failed (bad parameter, or the text is too long for one database)";
    case PALMDOC_ERR_PERMISSION:
      return "permission denied (the file could not be written or removed)";
    case PALMDOC_ERR_MEMORY: return "out of memory";
    case PALMDOC_ERR_CANCELLED: return "cancelled";
    default:
      if (result > 0) return std::strerror(result);
      return "the filter failed with code " + std::to_string(result);
  }
}

const std::vector<Platform> &Platforms() {
  static const std::vector<Platform> kPlatforms = {{"palm", "Palm", ""},
                                                   {"win", "Win ", "WINDOWS-1252"},
                                                   {"mac", "Mac ", "MACINTOSH"},
                                                   {"dos", "Dos ", "ISO-8859-1"},
                                                   {"unix", "Unix", "ISO-8859-1"}};
  return kPlatforms;
}

const Platform *FindPlatform(const std::string &name) {
  for (const Platform &p : Platforms())
    if (name == p.name) return &p;
  return nullptr;
}

std::string PlatformNames() { return NamesOf(Platforms()); }

std::vector<std::pair<uint32_t, uint32_t>> ExportOptionsFor(const ExportSettings &settings) {
  std::vector<std::pair<uint32_t, uint32_t>> options;
  if (const Platform *p = FindPlatform(settings.platform))
    options.push_back(driver::Option("PLAT", p->code));
  options.push_back(driver::Option("LBRK", settings.wrap ? "LBRA" : "LBRL"));
  return options;
}

}  // namespace tool
