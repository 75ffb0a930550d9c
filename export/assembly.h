// Completing an export: the notes are appended to the main text and, for a
// PalmDOC export, the database is written into the target file.
#ifndef EXPORT_ASSEMBLY_H_
#define EXPORT_ASSEMBLY_H_

#include <cstdint>

#include "palmdoc/encoder.h"

namespace pd {

// Runs once after a successful walk; its result is command 6's.
int16_t FinishExport();

// The per-record pass on line ends: drops bytes 00..08, drops a CR followed
// by an LF inside the chunk, turns every other CR into an LF. Replaces the
// context's handle; a null handle on allocation failure.
void NormalizeLineEnds(ChunkContext *context);

}  // namespace pd

#endif  // EXPORT_ASSEMBLY_H_
