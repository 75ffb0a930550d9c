// A command's options, each defined once: its names, its value, its help.
// getopt's tables, the command's --help and the suggestion for a misspelt
// option are made from the same rows, and the tests hold the completions
// and the manual page against them.
//
// Adding an option to a command is a row in that command's table (in its
// file under commands/) and a case for its code where the command takes
// its options.
#ifndef TOOL_COMMANDS_OPTIONS_H_
#define TOOL_COMMANDS_OPTIONS_H_

#include <getopt.h>

#include <string>
#include <utility>
#include <vector>

namespace tool {

struct OptionSpec {
  const char *name;      // the long form, without "--"; null: a heading in the help
  char shortName;        // the short form; 0 for none
  const char *argument;  // the value's name in the help ("OUT"); null for a switch
  int code;              // what OptionParser::Next answers: shortName, else >= 256
  std::string help;      // one paragraph, wrapped when printed; a heading's text
};

// A switch or an option with a value (rows of a table).
inline OptionSpec Flag(const char *name, char shortName, int code, std::string help) {
  return {name, shortName, nullptr, code, std::move(help)};
}
inline OptionSpec Value(const char *name, char shortName, const char *argument, int code,
                        std::string help) {
  return {name, shortName, argument, code, std::move(help)};
}
inline OptionSpec Heading(std::string text) { return {nullptr, 0, nullptr, 0, std::move(text)}; }

struct CommandSpec {
  const char *name;                 // "import"
  std::vector<std::string> usage;   // the forms after "palmdoc NAME ": "[OPTIONS] FILE.pdb"
  std::string about;                // what the command does, a paragraph (wrapped)
  std::string synopsis;             // for the main help: "import FILE.pdb..."
  std::string reads, writes;        // for the main help: what it reads and writes
  std::vector<OptionSpec> options;  // in the help's order
  int (*run)(int argc, char **argv);
};

// The command's --help: its usage lines, its paragraph, then its options
// (and -h, --help) with their help wrapped at 80 columns.
std::string CommandHelp(const CommandSpec &command);

// Wraps text into lines of at most width columns (UTF-8 characters), the
// first prefixed by first and the rest by an indent of indent spaces.
std::string Wrap(const std::string &text, size_t width, const std::string &first, size_t indent);

// The closest of candidates to word by edit distance, when it is close
// enough to be a likely misspelling (at most a third of its length, at
// least one edit); "" otherwise.
std::string Nearest(const std::string &word, const std::vector<std::string> &candidates);

// getopt_long over a command's table. Next answers an option's code, -1 at
// the first operand or the end, or '?' / ':' (unknown option, missing
// value; Error says which, with the nearest option's name).
class OptionParser {
 public:
  explicit OptionParser(const CommandSpec &command);
  int Next(int argc, char **argv);
  // The message for a '?' or ':' Next answered.
  std::string Error(int c, char **argv) const;

 private:
  const CommandSpec &command_;
  std::string shortOptions_;
  std::vector<option> longOptions_;
};

}  // namespace tool

#endif  // TOOL_COMMANDS_OPTIONS_H_
