// The tool as a host of the filter: where it finds the filter's library,
// the options its command line maps to, and readable sentences for the
// filter's results. The command sequence itself is the host driver's
// (driver/driver.h).
#ifndef TOOL_COMMANDS_FILTER_HOST_H_
#define TOOL_COMMANDS_FILTER_HOST_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"

namespace tool {

// Loads the filter: $PALMDOC_FILTER, else libpalmdocfilter.so next to the
// tool (in ../lib, ../lib64 or the same folder), else the system's search
// path. False with *error listing why each place failed.
bool LoadFilter(driver::Filter *filter, std::string *error);

// A readable sentence for a result of the filter (a negative code or a
// system error number).
std::string DescribeResult(int16_t result);

// The outputs the filter's export writes, one row a platform (--platform):
// a PalmDOC database, or a platform's plain text in the set the filter's
// conversion gives it. --platform's values, its message and the check of an
// output's name come from the table.
struct Platform {
  const char *name;  // --platform's word
  const char *code;  // the filter's PLAT value
  const char *set;   // the character set of its plain text; "" for the database
};
const std::vector<Platform> &Platforms();
// The row --platform's word names, or null.
const Platform *FindPlatform(const std::string &name);
// "palm, win, mac, dos or unix".
std::string PlatformNames();

struct ExportSettings {
  std::string platform;  // "palm", "win", "mac", "dos", "unix"
  bool wrap = false;
};

// The export options (commands 2) that settings stand for.
std::vector<std::pair<uint32_t, uint32_t>> ExportOptionsFor(const ExportSettings &settings);

}  // namespace tool

#endif  // TOOL_COMMANDS_FILTER_HOST_H_
