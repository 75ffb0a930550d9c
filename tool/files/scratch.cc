#include "tool/files/scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tool {

FILE *ScratchFile() {
  const char *env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = folder + "/.palmdoc-scratch-XXXXXX";
    fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "w+b");
  if (!f) {
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return f;
}

}  // namespace tool
