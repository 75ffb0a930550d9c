// What every command of the tool shares: exit statuses, how errors and
// usage mistakes are reported, and small checks on the files it is given.
#ifndef TOOL_CLI_H_
#define TOOL_CLI_H_

#include <cstddef>
#include <string>
#include <vector>

namespace tool {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// Character handling in the user's locale when it is a UTF-8 one, else in
// C.UTF-8: the tool's text is UTF-8 throughout, and iconv transliterates
// ("Ł" as "L") only in such a locale. Messages stay as they are.
void UseUtf8Locale();

// The longest path the filter takes (its file object holds no more).
constexpr size_t kFilterPathLimit = 259;

// "palmdoc: FILE: message" on standard error: every message of the tool
// about one file (or one thing it names, as "filter" or "--css") is
// written so.
void Warn(const std::string &file, const std::string &message);
// Warn's message for a failure; answers kFailed.
int Fail(const std::string &file, const std::string &message);
// "palmdoc: COMMAND: message" and a pointer to that command's help on
// standard error; answers kUsage. An empty command points to the main help.
int Usage(const std::string &command, const std::string &message);
// The usage message for a value an option does not take: what it takes
// and what it was given ("--images takes alt, placeholder or none, not
// 'bogus'").
std::string NotTaken(const std::string &option, const std::string &takes, const char *given);
// Prints help to standard output; answers kOk.
int Help(const std::string &text);
// Whether --help or -h is among the arguments.
bool HasHelp(int argc, char **argv);

// Why a file that was named is not something we can read, or "".
std::string CheckReadable(const std::string &path);
// The folder of a path ("." for none) and its last element.
std::string Folder(const std::string &path);
std::string BaseName(const std::string &path);
// The temporary folder ($TMPDIR, else /tmp) is a folder we can write in:
// kOk, or a failure naming it ("palmdoc: temporary folder X: why").
int CheckTemporaryFolder();
// The temporary folder: $TMPDIR, else /tmp.
std::string TemporaryFolder();
// Items as a list for a message or a help: "a, b or c" (last joins the
// last two).
std::string ListOf(const std::vector<std::string> &items, const std::string &last = " or ");
// The names of a table's rows (rows with a name) as such a list.
template <typename Row>
std::string NamesOf(const std::vector<Row> &rows) {
  std::vector<std::string> names;
  for (const Row &row : rows) names.push_back(row.name);
  return ListOf(names);
}
// The extensions of a table of formats but its first row's (plain text, the
// format the others leave), as ".a, .b, .c".
template <typename Row>
std::string ExtensionsOf(const std::vector<Row> &rows) {
  std::vector<std::string> extensions;
  for (size_t i = 1; i < rows.size(); ++i)
    for (const std::string &e : rows[i].extensions) extensions.push_back("." + e);
  return ListOf(extensions, ", ");
}

// Whether s ends with tail, ignoring case.
bool EndsWith(const std::string &s, const std::string &tail);

}  // namespace tool

#endif  // TOOL_CLI_H_
