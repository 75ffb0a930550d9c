// The list of commands and the main help made from their descriptions.
#include "tool/commands/commands.h"

namespace tool {

const std::vector<const CommandSpec *> &Commands() {
  static const std::vector<const CommandSpec *> kCommands = {&IdentifySpec(), &InfoSpec(),
                                                             &ImportSpec(), &ExportSpec()};
  return kCommands;
}

const CommandSpec *FindCommand(const std::string &word) {
  for (const CommandSpec *c : Commands())
    if (word == c->name) return c;
  return nullptr;
}

std::string MainHelp() {
  constexpr size_t kLeft = 26;
  std::string out =
      "usage: palmdoc COMMAND [OPTIONS] FILE...\n"
      "\n"
      "Converts PalmDOC e-texts (Palm OS databases of type TEXt, creator REAd) to\n"
      "text, HTML and EPUB, and texts and documents to PalmDOC.\n"
      "\n"
      "commands:\n";
  for (const CommandSpec *c : Commands()) {
    std::string head = "  " + c->synopsis;
    if (head.size() + 2 > kLeft) {
      out += head + "\n";
      head.clear();
    }
    head.resize(kLeft, ' ');
    out += Wrap("reads " + c->reads + "; writes " + c->writes, 80, head, kLeft);
  }
  out +=
      "\n"
      "'palmdoc help COMMAND' or 'palmdoc COMMAND --help' describes a command.\n"
      "  -h, --help      this help\n"
      "  -V, --version   print the version\n";
  return out;
}

}  // namespace tool
