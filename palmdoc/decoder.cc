#include "palmdoc/decoder.h"

#include <cstring>

#include "support/codes.h"
#include "support/file.h"
#include "support/memory.h"

namespace pd {

namespace {

inline void Copy8(uint8_t *dst, const uint8_t *src) {
  uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}

}  // namespace

size_t DecodeRecordBytes(const uint8_t *src, size_t srcLength, uint8_t *out, bool *damaged) {
  size_t i = 0, o = 0;
  bool bad = false;
  // Fast loop: while at least 9 input bytes remain and the output has room
  // for the longest token, no token can run past either end, so only the
  // distance of a back-reference needs checking. Copies go 8 bytes at a
  // time into the slack past the output's end.
  if (srcLength >= 9) {
    const size_t srcFast = srcLength - 9;
    const size_t outFast = kDecodeCapacity - 10;
    while (i <= srcFast && o <= outFast) {
      uint8_t c = src[i++];
      if (c >= 0x80) {
        if (c >= 0xC0) {
          out[o] = 0x20;
          out[o + 1] = c ^ 0x80;
          o += 2;
          continue;
        }
        unsigned w = (unsigned{c} << 8) | src[i++];
        size_t distance = (w >> 3) & 0x7FF;
        size_t length = (w & 7) + 3;
        if (distance == 0 || distance > o) {
          bad = true;
          break;
        }
        uint8_t *dst = out + o;
        const uint8_t *from = dst - distance;
        if (distance >= 8) {
          // Each 8-byte step reads only bytes already in place: the first
          // lies wholly before dst, the second before dst + 8.
          Copy8(dst, from);
          Copy8(dst + 8, from + 8);
        } else {
          // A distance shorter than the length repeats the last `distance`
          // bytes: "ab" with distance 2, length 6 gives "ababab". Byte by
          // byte, in order, on purpose.
          for (size_t k = 0; k < length; ++k) dst[k] = from[k];
        }
        o += length;
      } else if (c >= 0x09) {
        // Runs of literals (09..7F) are copied 8 bytes at a time: where a run
        // ends among the next 8 bytes is found without a branch per byte.
        // Adding 0x77 to a byte below 0x80 sets its high bit exactly when it
        // is 09 or more, with no carry into the next byte. In text a run is
        // most often followed by a space pair (a space and the next word's
        // first letter), then another run: both are taken here, without a
        // trip through the dispatch.
        --i;
        const uint64_t kHigh = 0x8080808080808080ull;
        for (;;) {
          uint64_t v;
          std::memcpy(&v, src + i, 8);
          uint64_t t = (v & ~kHigh) + 0x7777777777777777ull;
          uint64_t stop = (v | ~t) & kHigh;
          size_t run = stop ? static_cast<size_t>(__builtin_ctzll(stop)) >> 3 : 8;
          Copy8(out + o, src + i);
          o += run;
          i += run;
          if (i > srcFast || o > outFast) break;
          uint8_t d = src[i];
          if (d >= 0xC0) {
            out[o] = 0x20;
            out[o + 1] = d ^ 0x80;
            o += 2;
            ++i;
            if (i > srcFast || o > outFast) break;
          } else if (run < 8) {
            break;  // another kind of token: back to the dispatch
          }
        }
      } else if (c == 0x00) {
        out[o++] = c;
      } else {
        Copy8(out + o, src + i);  // c is 1..8; i + 8 <= srcLength here
        i += c;
        o += c;
      }
    }
  }
  // Careful loop for the last tokens: every bound is checked.
  while (!bad && i < srcLength) {
    uint8_t c = src[i++];
    if ((c >= 0x09 && c <= 0x7F) || c == 0x00) {
      if (o == kDecodeCapacity) {
        bad = true;
        break;
      }
      out[o++] = c;
    } else if (c >= 0xC0) {
      if (o + 2 > kDecodeCapacity) {
        bad = true;
        break;
      }
      out[o] = 0x20;
      out[o + 1] = c ^ 0x80;
      o += 2;
    } else if (c >= 0x80) {
      if (i >= srcLength) {
        bad = true;
        break;
      }
      unsigned w = (unsigned{c} << 8) | src[i++];
      size_t distance = (w >> 3) & 0x7FF;
      size_t length = (w & 7) + 3;
      if (distance == 0 || distance > o || o + length > kDecodeCapacity) {
        bad = true;
        break;
      }
      for (size_t k = 0; k < length; ++k) out[o + k] = out[o + k - distance];
      o += length;
    } else {  // 0x01..0x08: escape run of c bytes
      if (i + c > srcLength || o + c > kDecodeCapacity) {
        bad = true;
        break;
      }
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
  OwnedHandle buffer(MemNewHandle(static_cast<int32_t>(kDecodeCapacity + kDecodeSlack)));
  if (!buffer) return kOutOfMemory;
  if (sourceLength == 0) return 0;
  uint8_t *out = buffer.Lock();
  size_t o = DecodeRecordBytes(source, sourceLength, out);
  if (o > 0) destination->Write(out, static_cast<uint32_t>(o));  // may throw: buffer is freed
  *decodedLength = static_cast<uint16_t>(o);
  return 0;
}

}  // namespace pd
