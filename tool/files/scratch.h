// A scratch file for the tool's own use: in the temporary folder ($TMPDIR,
// else /tmp), without a name from the start (O_TMPFILE) or from right after
// it is made, so that nothing of it is left however the process ends.
#ifndef TOOL_FILES_SCRATCH_H_
#define TOOL_FILES_SCRATCH_H_

#include <cstdio>
#include <string>

#include "tool/files/cleanup.h"

namespace tool {

// A new file without a name in folder (O_TMPFILE, mode 0600), opened with
// flags; -1 with errno where the file system cannot make one (EOPNOTSUPP,
// EISDIR, EINVAL), as also in a test run that refuses such files.
int OpenNameless(const std::string &folder, int flags);

// mkostemp(name, flags) and mkdtemp(name) for a *name that ends in XXXXXX,
// whose names differ however fast they are made: the browser build's C
// library draws them from a clock of milliseconds, so that there a second
// name made within the same millisecond, and every try behind it, is the
// first one again. There the letters come from the system's random source.
int MakeTempFile(std::string *name, int flags);
bool MakeTempFolder(std::string *name);

// Open for reading and writing; null with errno set when it cannot be made.
FILE *ScratchFile();

// Where the filter must keep its temporary files' names (no /proc/self/fd),
// a private folder in the temporary folder that it makes them in while the
// object lives ($TMPDIR points there), so that a signal that ends the tool
// removes them with it. Elsewhere, and where the folder cannot be made (or
// its paths would be too long for the filter), nothing changes.
class FilterTemporaries {
 public:
  FilterTemporaries();
  ~FilterTemporaries();
  FilterTemporaries(const FilterTemporaries &) = delete;
  FilterTemporaries &operator=(const FilterTemporaries &) = delete;

 private:
  std::string folder_, oldTmpdir_;
  bool hadTmpdir_ = false;
  CleanupName cleanup_;
};

}  // namespace tool

#endif  // TOOL_FILES_SCRATCH_H_
