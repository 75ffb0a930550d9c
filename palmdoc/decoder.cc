#include "palmdoc/decoder.h"

#include <cstring>

#include "support/codes.h"
#include "support/file.h"
#include "support/memory.h"

namespace pd {

namespace {

inline uint64_t Load8(const uint8_t *src) {
  uint64_t v;
  std::memcpy(&v, src, 8);
  return v;
}

inline void Copy8(uint8_t *dst, const uint8_t *src) {
  uint64_t v = Load8(src);
  std::memcpy(dst, &v, 8);
}

// Back-references in a row, with no literal between them, after which the
// fast loop takes the next ones in a loop of their own.
constexpr unsigned kReferenceStreak = 12;

}  // namespace

size_t DecodeRecordBytes(const uint8_t *src, size_t srcLength, uint8_t *out, bool *damaged) {
  size_t i = 0, o = 0;
  bool bad = false;
  // Fast loop. While at least 18 input bytes remain and the output has room
  // for 18 more bytes, no token can run past either end (a literal run of up
  // to 8 bytes then one token of up to 10), so only the distance of a
  // back-reference needs checking. Copies go 8 or 16 bytes at a time; what
  // lands past the token's end is overwritten by the next token or left in
  // the slack past the output's end (at most capacity + 5 is written).
  //
  // Where each token starts depends on the one before it, so the loop is a
  // chain of dependent loads. In text, literal runs and back-references
  // alternate with no pattern a branch predictor could learn; a branch
  // between them would be mispredicted at almost every switch. So every
  // turn takes a literal run without a branch, of 0 to 8 bytes, found in one
  // 8-byte load, and then one token of another kind: the run costs a few
  // cycles when it is empty and no misprediction when it is not. The token's
  // first byte is taken from the loaded word, not loaded again, which keeps
  // the chain short behind escape runs (random bytes are mostly those).
  // Long rows of back-references (repetitive text) alternate with nothing;
  // after kReferenceStreak of them the next ones go through their own loop,
  // where the branch predicts well and the chain is only i += 2.
  if (srcLength >= 18) {
    const size_t srcFast = srcLength - 18;
    const size_t outFast = kDecodeCapacity - 18;
    const uint64_t kHigh = 0x8080808080808080ull;
    unsigned streak = 0;
    while (i <= srcFast && o <= outFast) {
      // The run ends at the first byte that is not a literal (09..7F):
      // adding 0x77 to a byte below 0x80 sets its high bit exactly when it
      // is 09 or more, with no carry into the next byte.
      uint64_t v = Load8(src + i);
      uint64_t t = (v & ~kHigh) + 0x7777777777777777ull;
      uint64_t stop = (v | ~t) & kHigh;
      Copy8(out + o, src + i);
      if (__builtin_expect(stop == 0, 0)) {  // eight literals: the run goes on
        i += 8;
        o += 8;
        continue;
      }
      unsigned bit = static_cast<unsigned>(__builtin_ctzll(stop));  // 8 * run + 7
      size_t run = bit >> 3;
      unsigned c = static_cast<unsigned>(v >> (bit & 56)) & 0xFF;
      i += run;
      o += run;
      if (__builtin_expect((c & 0xC0) == 0x80, 1)) {
        streak = run == 0 ? streak + 1 : 0;
        unsigned w = (c << 8) | src[i + 1];
        size_t distance = (w >> 3) & 0x7FF;
        size_t length = (w & 7) + 3;
        if (__builtin_expect(distance - 1 >= o, 0)) {  // 0, or before the output
          bad = true;
          break;
        }
        uint8_t *dst = out + o;
        const uint8_t *from = dst - distance;
        if (__builtin_expect(distance >= 16, 1)) {
          std::memcpy(dst, from, 16);  // all 16 bytes lie before dst
        } else if (distance >= 8) {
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
        i += 2;
        o += length;
        if (__builtin_expect(streak >= kReferenceStreak, 0)) {
          // A long row: take back-references while they come, with a
          // distance of 16 or more. Anything else, a bad distance included,
          // goes back to the loop above, which handles it as before.
          streak = 0;
          while (i <= srcFast && o <= outFast) {
            w = (unsigned{src[i]} << 8) | src[i + 1];
            distance = (w >> 3) & 0x7FF;
            if ((w & 0xC000) != 0x8000 || distance < 16 || distance > o) break;
            std::memcpy(out + o, out + o - distance, 16);
            i += 2;
            o += (w & 7) + 3;
          }
        }
      } else if (c >= 0xC0) {
        out[o] = 0x20;
        out[o + 1] = static_cast<uint8_t>(c ^ 0x80);
        o += 2;
        i += 1;
      } else if (c == 0x00) {
        out[o++] = 0x00;
        i += 1;
      } else {
        Copy8(out + o, src + i + 1);  // c is 1..8; i + 9 < srcLength here
        i += c + 1;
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
