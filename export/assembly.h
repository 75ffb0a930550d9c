// Completing an export: the notes are appended to the main text and, for a
// PalmDOC export, the database is written into the target file.
#ifndef EXPORT_ASSEMBLY_H_
#define EXPORT_ASSEMBLY_H_

#include <cstddef>
#include <cstdint>

#include "palmdoc/encoder.h"

namespace pd {

// Runs once after a successful walk; its result is command 6's.
int16_t FinishExport();

// The per-record pass on line ends over in[0, n): drops bytes 00..08, drops
// a CR followed by an LF among those bytes, turns every other CR into an LF.
// Writes the result to out (which may be in itself) and returns its length.
size_t NormalizeLineEndBytes(const uint8_t *in, size_t n, uint8_t *out);

}  // namespace pd

#endif  // EXPORT_ASSEMBLY_H_
