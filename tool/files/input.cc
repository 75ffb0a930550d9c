#include "tool/files/input.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tool/cli.h"

namespace tool {

FileKind SniffFileKind(const std::string &path) {
  char head[80];
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileKind::kOther;
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n >= 78 && std::memcmp(head + 60, "TEXtREAd", 8) == 0) return FileKind::kPalmDoc;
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

bool SpooledInput::Spool(int in, std::string *error) {
  const char *env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // A file system without unnamed files: a private name, gone at once.
    std::string name = folder + "/.palmdoc-stdin-XXXXXX";
    fd_ = mkostemp(&name[0], O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  if (fd_ < 0) {
    *error = "cannot make a file in the temporary folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("read failed: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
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
