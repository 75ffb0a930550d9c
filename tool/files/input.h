// The path by which the filter reads an input. The filter takes paths of at
// most 259 characters; a longer one is handed over as the process's link to
// a descriptor of the file (/proc/self/fd/N), which is short, so that a
// book deep in a folder tree still converts.
#ifndef TOOL_FILES_INPUT_H_
#define TOOL_FILES_INPUT_H_

#include <cstdint>
#include <string>

namespace tool {

// A file's size and modification time, taken before a conversion reads it
// and again before its output is named: a file that changed meanwhile was
// read partly old and partly new (or cut short), and the conversion fails.
struct FileStamp {
  bool known = false;  // a regular file that could be looked at
  uint64_t size = 0;
  int64_t seconds = 0, nanoseconds = 0;
  uint64_t device = 0, inode = 0;  // a file put in its place is a change too
};

// The stamp of path; not known for "-" or what is not a regular file.
FileStamp StampOf(const std::string &path);
// "" when the file is as it was, else how it changed ("grew from 10 to 12
// bytes while it was converted"). Nothing is said when before is unknown.
std::string ChangeBetween(const FileStamp &before, const FileStamp &after);

class FilterPath {
 public:
  explicit FilterPath(const std::string &path);
  ~FilterPath();
  FilterPath(const FilterPath &) = delete;
  FilterPath &operator=(const FilterPath &) = delete;
  // What to give the filter (the path itself when it is short enough, or
  // when the file cannot be opened: the filter then says why).
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// A database given as standard input ("-"), copied into a private file of
// the temporary folder that has no name (or loses it at once), so that it
// can be read more than once, as checking and importing it do. Nothing of it
// is left on disk however the process ends.
class SpooledInput {
 public:
  SpooledInput() = default;
  ~SpooledInput();
  SpooledInput(const SpooledInput &) = delete;
  SpooledInput &operator=(const SpooledInput &) = delete;

  // Copies everything from the descriptor in. False with *error.
  // With a limit, copies no more than that: past it, false with
  // exceeded() set (and *error empty), and nothing more is read.
  bool Spool(int in, std::string *error, uint64_t limit = UINT64_MAX);
  bool exceeded() const { return exceeded_; }
  // A path that reads the copy (/proc/self/fd/N).
  const std::string &path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  bool exceeded_ = false;
};

// What a file is by its first bytes, for the message when it is given to
// the command that does not read it: a PalmDOC database (its header of type
// TEXt, creator REAd), an EPUB (a zip archive whose first entry is its
// mimetype), or anything else (including a file that cannot be read, and
// anything but a regular file, whose bytes are not taken).
// bytes, when given, receives the bytes looked at (at most 80).
enum class FileKind { kOther, kPalmDoc, kEpub };
FileKind SniffFileKind(const std::string &path, std::string *bytes = nullptr);

// path as one word of a shell command line, quoted when it needs it.
std::string ShellWord(const std::string &path);

}  // namespace tool

#endif  // TOOL_FILES_INPUT_H_
