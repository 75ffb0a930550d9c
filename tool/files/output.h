// The file a command writes, and how it reaches its name. Every output of
// the tool goes through Output, so these rules hold for all of them:
//  - "-" is standard output; a database or a book (binary) is not written to a
//    terminal;
//  - a device, FIFO or socket is opened and written in place, never replaced;
//  - a regular file (new, or replaced) is written without a name (O_TMPFILE)
//    or, where the file system cannot, under a private name next to it that
//    a signal handler removes; Commit flushes it to disk and gives it its
//    name in one step, so the name holds the old file or the whole new one;
//  - a replaced file keeps its permission bits (and owner, where allowed); a
//    new one gets 0666 less the umask;
//  - a symbolic link is written through: the file it names is replaced;
//  - an output that is never committed leaves nothing behind.
#ifndef TOOL_FILES_OUTPUT_H_
#define TOOL_FILES_OUTPUT_H_

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "tool/files/cleanup.h"
#include "tool/text/charset.h"

namespace tool {

// Whether a and b name the same file (same device and inode, whatever links
// lead there); false when either does not exist. "-" names no file.
bool SameFile(const std::string &a, const std::string &b);

class Output {
 public:
  enum class Kind { kStandardOutput, kDevice, kFile };

  Output() = default;
  ~Output();
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  // Opens path for writing. binary: what the output is when it is not text
  // ("a PalmDOC database"), refused on a terminal; "" for text. False with
  // *error (a sentence without the file's name).
  bool Open(const std::string &path, const std::string &binary, std::string *error);
  FILE *file() const { return file_; }
  Kind kind() const { return kind_; }
  // The name to give in messages: the path, or "standard output".
  std::string name() const;
  // The folder where a file output is written (that of the file its links
  // lead to).
  std::string folder() const;
  // Makes the output final (see above). False with *error; errno is then the
  // failing call's, EPIPE for a reader that went away.
  bool Commit(std::string *error);

 private:
  bool OpenFile(std::string *error);
  bool NameFile(std::string *error);

  std::string path_;    // as given
  std::string target_;  // the file written: path_ with its links followed
  Kind kind_ = Kind::kFile;
  FILE *file_ = nullptr;
  bool committed_ = false;
  bool anonymous_ = false;  // O_TMPFILE: no name until Commit
  std::string temp_;        // the private name otherwise
  CleanupName cleanup_;
  bool existed_ = false;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

// The file the filter writes, under a path whose file name it takes for
// the database's name. Two ways:
//  - in place (MakeInPlace): the filter is handed a descriptor of the
//    output's own file (which has no name until Commit) and writes it; the
//    path only carries the name, and names no file and never can, so the
//    filter's removal of its output after a failure finds nothing. Nothing
//    is copied, and no name is on disk however the process ends;
//  - staged (Make): a private folder in the temporary folder, where the
//    filter makes the file itself; once it has opened it, Detach takes a
//    descriptor of it and removes the file's name and the folder, so that
//    nothing is left on disk however the process ends. The bytes are then
//    copied to the output (CopyTo), for an output that is not a file or
//    that is made of what the filter wrote.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile &) = delete;
  StagedFile &operator=(const StagedFile &) = delete;

  // In place into output, a file (Output::Kind::kFile); the database will
  // be called name. False where it cannot be done (a system without
  // descriptors to hand over, a name too long for the filter): Make is then
  // the way.
  bool MakeInPlace(const Output &output, const std::string &name);
  bool inPlace() const { return inPlace_; }
  // In place: the descriptor for the filter, which closes it; once only.
  int32_t HandOver();
  // Makes the folder; the file will be called name. False with *error.
  bool Make(const std::string &name, std::string *error);
  const std::string &path() const { return path_; }
  // Call once the file exists; afterwards nothing of it is on disk (in
  // place, nothing ever was).
  void Detach();
  // The file's size so far (0 when not known), as the filter writes it.
  uint64_t size() const;
  // A descriptor to read the file by, which the caller closes; -1 with
  // errno when it cannot be had.
  int OpenForReading() const;
  // Copies the file's bytes to out, through convert when one is given (a
  // conversion from a set of one byte a character; *losses accounts for it).
  // False with *error.
  bool CopyTo(FILE *out, std::string *error, Converter *convert = nullptr,
              Losses *losses = nullptr);

 private:
  std::string folder_, path_;
  int fd_ = -1;
  bool inPlace_ = false;
  int filterFd_ = -1;  // in place, until handed over
  CleanupName cleanupFile_, cleanupFolder_;
};

}  // namespace tool

#endif  // TOOL_FILES_OUTPUT_H_
