#include "tool/files/input.h"

#include <fcntl.h>
#include <unistd.h>

#include "tool/cli.h"

namespace tool {

FilterPath::FilterPath(const std::string &path) : path_(path) {
  if (path.size() <= kFilterPathLimit) return;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(fd_);
}

FilterPath::~FilterPath() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tool
