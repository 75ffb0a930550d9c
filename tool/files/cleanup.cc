#include "tool/files/cleanup.h"

#include <limits.h>
#include <unistd.h>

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
  char path[PATH_MAX];
};
Slot gSlots[kSlots];

extern "C" void RemoveNamesAndReraise(int sig) {
  for (Slot &slot : gSlots)
    if (slot.used && ::unlink(slot.path) != 0) ::rmdir(slot.path);  // a file, or a folder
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

bool CleanupName::Register(const char *path) {
  Forget();
  size_t len = std::strlen(path);
  if (len >= PATH_MAX) return false;
  for (int i = 0; i < kSlots; ++i) {
    if (gSlots[i].used) continue;
    std::memcpy(gSlots[i].path, path, len + 1);
    gSlots[i].used = 1;
    slot_ = i;
    return true;
  }
  return false;
}

void CleanupName::Forget() {
  if (slot_ >= 0) gSlots[slot_].used = 0;
  slot_ = -1;
}

}  // namespace tool
