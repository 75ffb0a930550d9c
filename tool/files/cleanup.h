// Names (files, or empty folders) to remove should the tool be ended by SIGINT, SIGTERM or SIGHUP:
// the handler removes every name still registered, files before folders, then ends the process by
// the same signal, so that its exit status is the conventional 128 + n. The handler does only what
// is safe in a signal handler (unlink, rmdir, signal, raise).
//
// A name is made and registered (or made and removed) with the signals held (SignalsHeld), so that
// no signal comes between the two. The tool makes its names, and calls the filter, on the
// process's first thread; a signal that another thread takes is passed on to the first, where it
// waits while the signals are held there.
#ifndef TOOL_FILES_CLEANUP_H_
#define TOOL_FILES_CLEANUP_H_

#include <signal.h>

namespace tool {

// Installs the handlers (once; later calls do nothing).
void InstallCleanupHandlers();

// A name on disk that must go should the process be ended. It is
// registered while the object lives; Forget drops it earlier (the name was
// renamed or removed).
class CleanupName {
 public:
  CleanupName() = default;
  ~CleanupName() { Forget(); }
  CleanupName(const CleanupName &) = delete;
  CleanupName &operator=(const CleanupName &) = delete;
  // False when the path does not fit or every slot is taken: the name is
  // then not covered. A folder registered with emptied is emptied of its
  // files first (where the system lets a handler list it: Linux).
  bool Register(const char *path, bool emptied = false);
  void Forget();

 private:
  int slot_ = -1;
};

// Holds SIGINT, SIGTERM and SIGHUP off this thread while it lives; one that comes meanwhile is
// handled when it ends.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

 private:
  sigset_t old_;
};

}  // namespace tool

#endif  // TOOL_FILES_CLEANUP_H_
