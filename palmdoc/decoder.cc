#include "palmdoc/decoder.h"

#include <cstring>

#include "support/codes.h"
#include "support/file.h"
#include "support/memory.h"

namespace pd {

size_t DecodeRecordBytes(const uint8_t *src, size_t srcLength, uint8_t *out, bool *damaged) {
  size_t i = 0, o = 0;
  bool bad = false;
  while (i < srcLength) {
    uint8_t c = src[i++];
    if (c >= 0x09 && c <= 0x7F) {
      if (o == kDecodeCapacity) { bad = true; break; }
      out[o++] = c;
      // Runs of literals dominate plain text: copy them without returning
      // to the dispatch for every byte.
      while (i < srcLength && o < kDecodeCapacity) {
        uint8_t d = src[i];
        if (d < 0x09 || d > 0x7F) break;
        out[o++] = d;
        ++i;
      }
    } else if (c >= 0xC0) {
      if (o + 2 > kDecodeCapacity) { bad = true; break; }
      out[o] = 0x20;
      out[o + 1] = c ^ 0x80;
      o += 2;
    } else if (c >= 0x80) {
      if (i >= srcLength) { bad = true; break; }
      unsigned w = (unsigned{c} << 8) | src[i++];
      size_t distance = (w >> 3) & 0x7FF;
      size_t length = (w & 7) + 3;
      if (distance == 0 || distance > o || o + length > kDecodeCapacity) { bad = true; break; }
      uint8_t *dst = out + o;
      const uint8_t *from = dst - distance;
      if (distance >= length) {
        std::memcpy(dst, from, length);
      } else {
        // Overlapping copy: a distance shorter than the length repeats the
        // last `distance` bytes, so "ab" with distance 2, length 6 gives
        // "ababab". Byte by byte, in order, on purpose.
        for (size_t k = 0; k < length; ++k) dst[k] = from[k];
      }
      o += length;
    } else if (c == 0x00) {
      if (o == kDecodeCapacity) { bad = true; break; }
      out[o++] = 0x00;
    } else {  // 0x01..0x08: escape run of c bytes
      if (i + c > srcLength || o + c > kDecodeCapacity) { bad = true; break; }
      std::memcpy(out + o, src + i, c);
      i += c;
      o += c;
    }
  }
  if (damaged) *damaged = bad;
  return o;
}

uint32_t DecodeDocRecord(const uint8_t *source, uint32_t sourceLength, ZrFile *destination,
                         uint16_t *decodedLength) {
  *decodedLength = 0;
  MemHandle buffer = MemNewHandle(static_cast<int32_t>(kDecodeCapacity));
  if (buffer == nullptr) return kOutOfMemory;
  if (sourceLength == 0) {
    MemDisposeHandle(buffer);
    return 0;
  }
  uint8_t *out = static_cast<uint8_t *>(MemLockHandle(buffer));
  size_t o = DecodeRecordBytes(source, sourceLength, out);
  try {
    if (o > 0) destination->Write(out, static_cast<uint32_t>(o));
  } catch (...) {
    MemUnlockHandle(buffer);
    MemDisposeHandle(buffer);
    throw;
  }
  MemUnlockHandle(buffer);
  MemDisposeHandle(buffer);
  *decodedLength = static_cast<uint16_t>(o);
  return 0;
}

}  // namespace pd
