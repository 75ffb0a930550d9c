#include "tool/files/input.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "palmdoc/format.h"
#include "tool/cli.h"
#include "tool/files/cleanup.h"
#include "tool/files/scratch.h"

namespace tool {

FileKind SniffFileKind(const std::string &path, std::string *bytes) {
  char head[80];
  // Only a regular file is looked at, and a named pipe is not even opened:
  // reading its first bytes would take them from the conversion, and a
  // reader that comes and goes can end a writer that was waiting for one.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FileKind::kOther;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileKind::kOther;
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (bytes && n > 0) bytes->assign(head, static_cast<size_t>(n));
  // A database's name (its first 32 bytes) ends in a NUL, as no text does.
  if (n >= static_cast<ssize_t>(pd::doc::kHeaderSize)) {
    pd::doc::PdbHeader header = pd::doc::DecodeHeader(reinterpret_cast<const uint8_t *>(head));
    if (std::memchr(header.name, 0, sizeof header.name) != nullptr &&
        header.type == pd::doc::kType && header.creator == pd::doc::kCreator)
      return FileKind::kPalmDoc;
  }
  // The zip's local header is 30 bytes, then the entry's name and its bytes.
  static const char kEpubStart[] = "mimetypeapplication/epub+zip";
  if (n >= 30 + static_cast<ssize_t>(sizeof kEpubStart - 1) &&
      std::memcmp(head, "PK\3\4", 4) == 0 &&
      std::memcmp(head + 30, kEpubStart, sizeof kEpubStart - 1) == 0)
    return FileKind::kEpub;
  return FileKind::kOther;
}

std::string ShellWord(const std::string &path) {
  if (!path.empty() && path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789._/+-") == std::string::npos)
    return path;
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

FileStamp StampOf(const std::string &path) {
  FileStamp stamp;
  struct stat st;
  if (path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.known = true;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp.nanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  return stamp;
}

std::string ChangeBetween(const FileStamp &before, const FileStamp &after) {
  const std::string tail = " while it was converted; convert it again once it is complete";
  if (!before.known) return "";
  if (!after.known) return "went away" + tail;
  if (after.device != before.device || after.inode != before.inode)
    return "was replaced by another file" + tail;
  if (after.size != before.size)
    return (after.size < before.size ? "shrank from " : "grew from ") +
           std::to_string(before.size) + " to " + std::to_string(after.size) + " bytes" + tail;
  if (after.seconds != before.seconds || after.nanoseconds != before.nanoseconds)
    return "was modified" + tail;
  return "";
}

FilterPath::FilterPath(const std::string &path) : path_(path) {
  if (path.size() <= kFilterPathLimit) return;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(fd_);
}

FilterPath::~FilterPath() {
  if (fd_ >= 0) ::close(fd_);
}

SpooledInput::~SpooledInput() {
  if (fd_ >= 0) ::close(fd_);
}

bool SpooledInput::Spool(int in, std::string *error, uint64_t limit) {
  const char *env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  fd_ = OpenNameless(folder, O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    // A file system without unnamed files: a private name, gone at once.
    std::string name = folder + "/.palmdoc-stdin-XXXXXX";
    SignalsHeld held;  // until the name is gone
    fd_ = MakeTempFile(&name, O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  if (fd_ < 0) {
    *error = "cannot make a file in the temporary folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  char buf[1 << 16];
  uint64_t copied = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("read failed: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
    if (copied > limit) {
      exceeded_ = true;
      error->clear();
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(fd_, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        *error = "cannot copy it to the temporary folder " + folder + ": " + std::strerror(errno);
        return false;
      }
      done += w;
    }
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  return true;
}

}  // namespace tool
