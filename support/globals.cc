// The library's global objects. They are defined in this one file so that
// they are made in this order when the library is loaded, and destroyed in
// the reverse order when it is unloaded: the log, the shared ZrException, the
// shared ZrFileException. The unload hooks come last, so they run first,
// while the exception instances still exist.
#include "support/globals.h"

#include "support/exception.h"
#include "support/log.h"

namespace pd {
namespace {

class UnloadHooks {
 public:
  ~UnloadHooks() {
    while (count_ > 0) hooks_[--count_]();
  }
  void Add(UnloadHook hook) {
    for (int i = 0; i < count_; ++i)
      if (hooks_[i] == hook) return;
    if (count_ < kMax) hooks_[count_++] = hook;
  }

 private:
  static constexpr int kMax = 8;
  UnloadHook hooks_[kMax] = {};
  int count_ = 0;
};

ZrLog gLog;
ZrException gException;
ZrFileException gFileException;
UnloadHooks gUnloadHooks;

}  // namespace

ZrException *SharedException() { return &gException; }
ZrFileException *SharedFileException() { return &gFileException; }
void RegisterUnloadHook(UnloadHook hook) { gUnloadHooks.Add(hook); }

}  // namespace pd
