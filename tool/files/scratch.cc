#include "tool/files/scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/fault.h"
#include "tool/cli.h"

namespace tool {

int OpenNameless(const std::string &folder, int flags) {
  if (PALMDOC_REFUSED(kNamelessFiles)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(folder.c_str(), flags | O_TMPFILE, 0600);
}

FilterTemporaries::FilterTemporaries() {
  // Where the process has links to its descriptors, the filter's files lose
  // their names as soon as they are made: nothing to remove, and no folder
  // that a SIGKILL would leave behind.
  if (::access("/proc/self/fd", X_OK) == 0 && !PALMDOC_REFUSED(kDescriptorLinks)) return;
  const char *env = std::getenv("TMPDIR");
  hadTmpdir_ = env != nullptr;
  if (env) oldTmpdir_ = env;
  std::string base = env && *env ? env : "/tmp";
  std::string folder = base + "/.palmdoc-tmp-XXXXXX";
  // Room for the filter's names ("$QM" and a few characters) inside.
  constexpr size_t kNameRoom = 24;
  if (folder.size() + kNameRoom > kFilterPathLimit) return;
  InstallCleanupHandlers();
  if (!mkdtemp(&folder[0])) return;
  folder_ = folder;
  cleanup_.Register(folder_.c_str(), true);
  ::setenv("TMPDIR", folder_.c_str(), 1);
}

FilterTemporaries::~FilterTemporaries() {
  if (folder_.empty()) return;
  if (hadTmpdir_) {
    ::setenv("TMPDIR", oldTmpdir_.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // The filter removes its files when its job closes; the folder goes now.
  cleanup_.Forget();
  ::rmdir(folder_.c_str());
}

FILE *ScratchFile() {
  const char *env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  int fd = OpenNameless(folder, O_RDWR | O_CLOEXEC);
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
