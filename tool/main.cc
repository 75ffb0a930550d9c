// palmdoc: converts PalmDOC e-texts to text or HTML and back, through the
// filter library. This file picks the command; each command is a unit of
// its own (tool/commands/), over the host driver (driver/).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#if defined(__EMSCRIPTEN__)
#include <sys/stat.h>
#endif

#include "tool/cli.h"
#include "tool/commands/commands.h"

#ifndef PALMDOC_VERSION
#define PALMDOC_VERSION "0.0"
#endif

namespace {

// "unknown command 'exprot'; did you mean 'export'?"
std::string UnknownCommand(const std::string &word) {
  std::vector<std::string> names;
  for (const tool::CommandSpec *c : tool::Commands()) names.push_back(c->name);
  std::string message = "unknown command '" + word + "'";
  if (std::string near = tool::Nearest(word, names); !near.empty())
    message += "; did you mean '" + near + "'?";
  return message;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(__EMSCRIPTEN__)
  // The browser's file system starts with a umask of 0777, so that a file
  // made 0666 & ~umask could not be read back: take a system's usual one.
  umask(022);
#endif
  tool::UseUtf8Locale();
  if (argc < 2) {
    std::fputs(tool::MainHelp().c_str(), stderr);
    return tool::kUsage;
  }
  std::string command = argv[1];
  if (command == "--version" || command == "-V") {
    std::printf("palmdoc %s\n", PALMDOC_VERSION);
    return tool::kOk;
  }
  if (command == "help" && argc > 2) {
    // palmdoc help COMMAND: that command's --help.
    if (const tool::CommandSpec *c = tool::FindCommand(argv[2])) {
      char help[] = "--help";
      char *args[] = {argv[2], help, nullptr};
      return c->run(2, args);
    }
    return tool::Usage("", std::string("help: ") + UnknownCommand(argv[2]));
  }
  if (command == "--formats-json" && argc == 2) {
    std::fputs(tool::FormatsJson().c_str(), stdout);
    return tool::kOk;
  }
  if (command == "--help" || command == "-h" || command == "help")
    return tool::Help(tool::MainHelp());
  if (const tool::CommandSpec *c = tool::FindCommand(command)) {
    // No command lets an exception out on purpose; one that does is said,
    // with its outputs cleaned up as the stack unwinds, rather than left
    // to abort the program.
    try {
      return c->run(argc - 1, argv + 1);
    } catch (const std::exception &e) {
      return tool::Fail(command, e.what());
    }
  }
  return tool::Usage("", UnknownCommand(command));
}
