// palmdoc identify FILE...: asks the filter (import command 3) of each file.
#include <cstdio>
#include <string>

#include "tool/cli.h"
#include "tool/commands/commands.h"
#include "tool/commands/filter_host.h"
#include "tool/files/input.h"

namespace tool {
namespace {

const CommandSpec kIdentify = {
    "identify",
    {"FILE..."},
    "Prints one line per file. Exit status 0 when every file is a PalmDOC database.",
    "identify FILE...",
    "any files",
    "a line a file: whether it is a PalmDOC database",
    {},
    IdentifyCommand,
};

}  // namespace

const CommandSpec &IdentifySpec() { return kIdentify; }

int IdentifyCommand(int argc, char **argv) {
  if (HasHelp(argc, argv)) return Help(CommandHelp(kIdentify));
  OptionParser options(kIdentify);
  if (int c = options.Next(argc, argv); c != -1) return Usage("identify", options.Error(c, argv));
  if (optind >= argc) return Usage("identify", "no file given");
  driver::Filter filter;
  std::string error;
  if (!LoadFilter(&filter, &error)) return Fail("filter", error);
  int status = kOk;
  for (int i = optind; i < argc; ++i) {
    std::string path = argv[i];
    std::string unreadable = CheckReadable(path);
    if (driver::Identify(filter, FilterPath(path).path()) == PALMDOC_RECOGNISED) {
      std::printf("%s: PalmDOC database\n", path.c_str());
      continue;
    }
    status = kFailed;
    if (!unreadable.empty())
      std::printf("%s: not a PalmDOC database (%s)\n", path.c_str(), unreadable.c_str());
    else std::printf("%s: not a PalmDOC database\n", path.c_str());
  }
  return status;
}

}  // namespace tool
