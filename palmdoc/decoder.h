// Expansion of PalmDOC text records.
//
// Byte classes of a compressed record:
//   00, 09..7F   literal byte
//   01..08       escape run: the next 1..8 bytes are copied unchanged
//   80..BF xx    back-reference: 11-bit distance, length 3..10
//   C0..FF       a space followed by the byte XOR 0x80
#ifndef PALMDOC_DECODER_H_
#define PALMDOC_DECODER_H_

#include <cstddef>
#include <cstdint>

namespace pd {

class ZrFile;

constexpr size_t kDecodeCapacity = 32768;
// Scratch bytes past the capacity that the decoder may write into (and
// leaves meaningless) so that short copies can be done 8 or 16 bytes at a
// time.
constexpr size_t kDecodeSlack = 16;

// Decodes src[0, srcLength) into out, which holds kDecodeCapacity +
// kDecodeSlack bytes, and
// returns the number of bytes decoded. It never reads past the record,
// writes past out, or copies from before the start of the output. A record
// that would make it do so (an escape run or back-reference cut off by the
// end of the record, a distance of 0 or beyond the bytes decoded so far,
// more than kDecodeCapacity bytes of output) stops at that token: the bytes
// decoded before it are kept and *damaged (when given) is set.
size_t DecodeRecordBytes(const uint8_t *src, size_t srcLength, uint8_t *out,
                         bool *damaged = nullptr);

// Decodes one record and appends the result to destination with one Write.
// *decodedLength receives the count. 0, or kOutOfMemory when the output
// buffer cannot be had. Write failures are thrown by the file object.
uint32_t DecodeDocRecord(const uint8_t *source, uint32_t sourceLength, ZrFile *destination,
                         uint16_t *decodedLength);

}  // namespace pd

#endif  // PALMDOC_DECODER_H_
