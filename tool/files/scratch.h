// A scratch file for the tool's own use: in the temporary folder ($TMPDIR,
// else /tmp), without a name from the start (O_TMPFILE) or from right after
// it is made, so that nothing of it is left however the process ends.
#ifndef TOOL_FILES_SCRATCH_H_
#define TOOL_FILES_SCRATCH_H_

#include <cstdio>

namespace tool {

// Open for reading and writing; null with errno set when it cannot be made.
FILE *ScratchFile();

}  // namespace tool

#endif  // TOOL_FILES_SCRATCH_H_
