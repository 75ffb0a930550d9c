// palmdoc: converts PalmDOC e-texts to text or HTML and back, through the
// filter library. This file picks the command; each command is a unit of
// its own (tool/commands/), over the host driver (driver/).
#include <cstdio>
#include <string>

#if defined(__EMSCRIPTEN__)
#include <sys/stat.h>
#endif

#include "tool/cli.h"
#include "tool/commands/commands.h"

#ifndef PALMDOC_VERSION
#define PALMDOC_VERSION "0.0"
#endif

namespace {

const char kMainHelp[] =
    "usage: palmdoc COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Converts PalmDOC e-texts (Palm OS databases of type TEXt, creator REAd).\n"
    "\n"
    "commands:\n"
    "  identify FILE...           say which files are PalmDOC databases\n"
    "  info FILE                  show a database's header, records, bookmarks and\n"
    "                             damage\n"
    "  import FILE.pdb [-o OUT]   PalmDOC to UTF-8 text, HTML or tokens\n"
    "  export IN.txt -o OUT       text to PalmDOC (OUT ending in .pdb) or to plain text\n"
    "\n"
    "'palmdoc help COMMAND' or 'palmdoc COMMAND --help' describes a command.\n"
    "  -h, --help      this help\n"
    "  -V, --version   print the version\n";

}  // namespace

int main(int argc, char **argv) {
#if defined(__EMSCRIPTEN__)
  // The browser's file system starts with a umask of 0777, so that a file
  // made 0666 & ~umask could not be read back: take a system's usual one.
  umask(022);
#endif
  tool::UseUtf8Locale();
  if (argc < 2) {
    std::fputs(kMainHelp, stderr);
    return tool::kUsage;
  }
  std::string command = argv[1];
  if (command == "--version" || command == "-V") {
    std::printf("palmdoc %s\n", PALMDOC_VERSION);
    return tool::kOk;
  }
  static const struct {
    const char *name;
    int (*run)(int, char **);
  } kCommands[] = {{"identify", tool::IdentifyCommand},
                   {"info", tool::InfoCommand},
                   {"import", tool::ImportCommand},
                   {"export", tool::ExportCommand}};
  if (command == "help" && argc > 2) {
    // palmdoc help COMMAND: that command's --help.
    for (const auto &c : kCommands) {
      if (argv[2] != std::string(c.name)) continue;
      char help[] = "--help";
      char *args[] = {argv[2], help, nullptr};
      return c.run(2, args);
    }
    return tool::Usage("", std::string("help: unknown command '") + argv[2] + "'");
  }
  if (command == "--help" || command == "-h" || command == "help") return tool::Help(kMainHelp);
  for (const auto &c : kCommands)
    if (command == c.name) return c.run(argc - 1, argv + 1);
  return tool::Usage("", "unknown command '" + command + "'");
}
