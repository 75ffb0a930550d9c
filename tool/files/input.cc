#include "tool/files/input.h"

#include <fcntl.h>
#include <unistd.h>

namespace tool {
namespace {
constexpr size_t kFilterPathLimit = 259;  // the filter's file object holds no more
}  // namespace

FilterPath::FilterPath(const std::string &path) : path_(path) {
  if (path.size() <= kFilterPathLimit) return;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(fd_);
}

FilterPath::~FilterPath() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tool
