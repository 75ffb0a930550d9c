#include "tool/files/cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tool {
namespace {

constexpr int kSlots = 16;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A slot is written only while its flag is clear, and the flag is set last:
// the handler reads only complete names.
struct Slot {
  volatile sig_atomic_t used;
  bool emptied;
  char path[PATH_MAX];
};
Slot gSlots[kSlots];

// Removes the files of a folder with the system's own calls, which a
// signal handler may make (readdir may not: it allocates).
void EmptyFolder(const char *path) {
#if defined(__linux__) && defined(SYS_getdents64) && !defined(__EMSCRIPTEN__)
  int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char buf[4096];
  for (;;) {
    long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      // struct linux_dirent64: inode (8), offset (8), length (2), type (1), name.
      unsigned short length;
      std::memcpy(&length, buf + at + 16, sizeof length);
      const char *name = buf + at + 19;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(dir, name, 0);
      at += length;
    }
  }
  ::close(dir);
#else
  (void)path;
#endif
}

extern "C" void RemoveNamesAndReraise(int sig) {
#if defined(__linux__) && defined(SYS_tgkill) && !defined(__EMSCRIPTEN__)
  // Taken by another thread (the first holds the signals while it makes a
  // name): passed to the first, which handles it once the name is
  // registered.
  int error = errno;
  pid_t process = ::getpid();
  if (::syscall(SYS_gettid) != process) {
    ::syscall(SYS_tgkill, process, process, sig);
    errno = error;
    return;
  }
#endif
  // The files first, so that the folders they are in are empty.
  for (Slot &slot : gSlots) {
    if (!slot.used) continue;
    if (slot.emptied) EmptyFolder(slot.path);
    ::unlink(slot.path);
  }
  for (Slot &slot : gSlots)
    if (slot.used) ::rmdir(slot.path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void InstallCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kSignals) {
    struct sigaction action = {};
    action.sa_handler = RemoveNamesAndReraise;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    struct sigaction old = {};
    // A signal the caller ignores (nohup, a shell's background job) stays
    // ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

bool CleanupName::Register(const char *path, bool emptied) {
  Forget();
  size_t len = std::strlen(path);
  if (len >= PATH_MAX) return false;
  for (int i = 0; i < kSlots; ++i) {
    if (gSlots[i].used) continue;
    std::memcpy(gSlots[i].path, path, len + 1);
    gSlots[i].emptied = emptied;
    std::atomic_signal_fence(std::memory_order_release);  // the name is whole before it counts
    gSlots[i].used = 1;
    slot_ = i;
    return true;
  }
  return false;
}

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kSignals) sigaddset(&held, sig);
  ::pthread_sigmask(SIG_BLOCK, &held, &old_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void CleanupName::Forget() {
  if (slot_ >= 0) gSlots[slot_].used = 0;
  slot_ = -1;
}

}  // namespace tool
