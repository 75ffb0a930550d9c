// palmdoc identify FILE...: asks the filter (import command 3) of each file.
#include <cstdio>
#include <string>

#include "tool/cli.h"
#include "tool/commands/commands.h"
#include "tool/commands/filter_host.h"
#include "tool/database/pdb.h"
#include "tool/files/input.h"

namespace tool {
namespace {

// Sorts the given paths into those the loaded filter recognises and those it does not, printing a
// line for each. The filter is asked first; when it refuses a readable file, the tool's own header
// reader is used to find a better description. The filter is loaded once, before the loop, so a
// failed load ends the command with no file looked at.
const CommandSpec kIdentify = {
    "identify",
    {"FILE..."},
    "Prints one line per file: whether the filter takes it as a PalmDOC database, and if not, "
    "the kind of Palm database it is (an eReader, iSilo, Plucker, Mobipocket or zTXT book, an "
    "application, ...) and what reads it. Exit status 0 when every file is a PalmDOC database.",
    "identify FILE...",
    "any files",
    "a line a file: whether it is a PalmDOC database, else what kind of database",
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
    if (!unreadable.empty()) {
      std::printf("%s: not a PalmDOC database (%s)\n", path.c_str(), unreadable.c_str());
      continue;
    }
    // What it is instead, from its header: a Palm database of another kind
    // (named when the table knows it), or an empty book, which the import
    // reads.
    if (SniffFileKind(path) == FileKind::kEpub) {
      std::printf("%s: not a PalmDOC database (an EPUB book; palmdoc export makes one of it)\n",
                  path.c_str());
      continue;
    }
    PdbInfo info;
    if (ReadPdbInfo(path, &info, &error, RecordCheck::kSample)) {
      if (info.emptyBook) {
        std::printf(
            "%s: PalmDOC database without text (record 0 only; palmdoc import reads it as an "
            "empty book, the filter and some readers refuse it)\n",
            path.c_str());
        continue;
      }
      // Why not, in the words info and import use: another kind of
      // database, an empty file, no database header at all.
      if (std::string why = NotPalmDocReasonOfFile(path, info); !why.empty()) {
        std::printf("%s: %s\n", path.c_str(), why.c_str());
        continue;
      }
    }
    std::printf("%s: not a PalmDOC database%s\n", path.c_str(),
                error.empty() ? "" : (" (" + error + ")").c_str());
  }
  return status;
}

}  // namespace tool
