#include "tool/files/scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/fault.h"
#include "tool/cli.h"

namespace tool {
namespace {

#if defined(__EMSCRIPTEN__)
// Makes the object of name (ending in XXXXXX) with make(name), each try
// under new random letters, until it is made or fails for another reason
// than an existing name; name keeps the letters it was made with.
template <typename Make>
int MakeUnderRandomName(std::string *name, Make make) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (name->size() < 6 || name->compare(name->size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  size_t x = name->size() - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[6];
    if (getentropy(bytes, sizeof bytes) != 0) break;
    for (size_t i = 0; i < sizeof bytes; ++i)
      (*name)[x + i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
    int r = make(name->c_str());
    if (r >= 0 || errno != EEXIST) {
      if (r < 0) name->replace(x, 6, "XXXXXX");
      return r;
    }
  }
  name->replace(x, 6, "XXXXXX");
  return -1;
}
#endif

}  // namespace

int MakeTempFile(std::string *name, int flags) {
#if defined(__EMSCRIPTEN__)
  return MakeUnderRandomName(name, [flags](const char *path) {
    return ::open(path, flags | O_RDWR | O_CREAT | O_EXCL, 0600);
  });
#else
  return mkostemp(&(*name)[0], flags);
#endif
}

bool MakeTempFolder(std::string *name) {
#if defined(__EMSCRIPTEN__)
  return MakeUnderRandomName(name, [](const char *path) { return ::mkdir(path, 0700); }) == 0;
#else
  return mkdtemp(&(*name)[0]) != nullptr;
#endif
}

int OpenNameless(const std::string &folder, int flags) {
  if (PALMDOC_REFUSED(kNamelessFiles)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(folder.c_str(), flags | O_TMPFILE, 0600);
}

FilterTemporaries::FilterTemporaries() {
  // The handlers pass a signal that another thread takes to this one, where
  // the filter holds the signals while it makes and unnames a file.
  InstallCleanupHandlers();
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
  SignalsHeld held;  // until the folder made is registered
  if (!MakeTempFolder(&folder)) return;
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
  // The filter removes its files when its job closes; the folder goes now,
  // and is forgotten only once gone.
  ::rmdir(folder_.c_str());
  cleanup_.Forget();
}

FILE *ScratchFile() {
  const char *env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  int fd = OpenNameless(folder, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::string name = folder + "/.palmdoc-scratch-XXXXXX";
    SignalsHeld held;  // until the name is gone
    fd = MakeTempFile(&name, O_CLOEXEC);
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
