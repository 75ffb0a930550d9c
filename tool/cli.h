// What every command of the tool shares: exit statuses, how errors and
// usage mistakes are reported, and small checks on the files it is given.
#ifndef TOOL_CLI_H_
#define TOOL_CLI_H_

#include <cstddef>
#include <string>

namespace tool {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// Character handling in the user's locale when it is a UTF-8 one, else in
// C.UTF-8: the tool's text is UTF-8 throughout, and iconv transliterates
// ("Ł" as "L") only in such a locale. Messages stay as they are.
void UseUtf8Locale();

// The longest path the filter takes (its file object holds no more).
constexpr size_t kFilterPathLimit = 259;

// "palmdoc: FILE: message" on standard error; answers kFailed.
int Fail(const std::string &file, const std::string &message);
// "palmdoc: COMMAND: message" and a pointer to that command's help on
// standard error; answers kUsage. An empty command points to the main help.
int Usage(const std::string &command, const std::string &message);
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
// Whether s ends with tail, ignoring case.
bool EndsWith(const std::string &s, const std::string &tail);

}  // namespace tool

#endif  // TOOL_CLI_H_
