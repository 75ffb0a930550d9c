// The export job: export commands 3 (short name), 4/12 (open), 6 (walk the
// document and finish the output) and 5/13 (close). The job's state is
// ExportState (export/state.h); the walk is export/walker.h.
#ifndef EXPORT_EXPORT_JOB_H_
#define EXPORT_EXPORT_JOB_H_

#include <cstdint>

#include "support/memory.h"

namespace pd {

int16_t ExportMakeName(MemHandle spec);
int16_t ExportOpen(MemHandle spec, bool createFile);
int16_t ExportConvert(intptr_t context);
// discard points to a 16-bit value (null counts as 0): nonzero deletes the
// output and disposes of its FileSpec handle.
int16_t ExportClose(const int16_t *discard, bool closeFile);

}  // namespace pd

#endif  // EXPORT_EXPORT_JOB_H_
