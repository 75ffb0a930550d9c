// Compression of PalmDOC text records.
//
// The output is reproduced byte for byte by every implementation of the
// format's reference rules: at each position the longest earlier match of 3
// to 10 bytes that ends before the chunk's last byte, the farthest back of
// those within 2047 bytes; otherwise a literal, with a single space joined to
// a following byte in 0x40..0x7F, and bytes 01..08 and 80..FF escaped; then
// adjacent escapes merged into runs of up to 8.
#ifndef PALMDOC_ENCODER_H_
#define PALMDOC_ENCODER_H_

#include <cstddef>
#include <cstdint>

#include "support/memory.h"

namespace pd {

constexpr size_t kMaxChunk = 4096;
constexpr size_t kMaxDistance = 2047;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 10;

// Bytes an encoding of n input bytes may need before escapes are merged.
constexpr size_t EncodeBound(size_t n) { return 2 * n; }

// Encodes in[0, n) (n at most kMaxChunk) into out, which holds at least
// EncodeBound(n) bytes, and returns the record's length.
size_t EncodeChunk(const uint8_t *in, size_t n, uint8_t *out);

// A chunk handed to EncodeDocRecord: a memory handle with the bytes and their
// count. EncodeDocRecord disposes of the handle and leaves a new one holding
// the record; on allocation failure the handle is null and the length 0.
struct ChunkContext {
  MemHandle handle;
  uint16_t length;
};
uint16_t EncodeDocRecord(ChunkContext *context);

}  // namespace pd

#endif  // PALMDOC_ENCODER_H_
