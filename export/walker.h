// The export job: export commands 3, 4/12, 6 and 5/13, and the walk over the
// host's document. Command 6 fetches the whole document with SDMGET and
// walks it with one walker per kind of group; a table maps each group type
// to what each walker does with it.
#ifndef EXPORT_WALKER_H_
#define EXPORT_WALKER_H_

#include <cstdint>

#include "support/memory.h"

namespace pd {

// Groups nested deeper than this are skipped whole instead of walked, so a
// document of any depth cannot exhaust the stack.
constexpr int kMaxWalkDepth = 200;

int16_t ExportMakeName(MemHandle spec);
int16_t ExportOpen(MemHandle spec, bool createFile);
int16_t ExportConvert(intptr_t context);
// discard points to a 16-bit value (null counts as 0): nonzero deletes the
// output and disposes of its FileSpec handle.
int16_t ExportClose(const int16_t *discard, bool closeFile);

}  // namespace pd

#endif  // EXPORT_WALKER_H_
