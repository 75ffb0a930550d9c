// Big-endian fields of PalmDOC files, and the 16.16 fixed-point helpers the
// export's width model uses.
#ifndef SUPPORT_BYTEORDER_H_
#define SUPPORT_BYTEORDER_H_

#include <cstdint>
#include <cstring>

namespace pd {

inline uint32_t GetBE32(const void *p) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
inline uint16_t GetBE16(const void *p) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline void PutBE32(uint32_t value, void *p) {
  uint8_t *b = static_cast<uint8_t *>(p);
  b[0] = static_cast<uint8_t>(value >> 24);
  b[1] = static_cast<uint8_t>(value >> 16);
  b[2] = static_cast<uint8_t>(value >> 8);
  b[3] = static_cast<uint8_t>(value);
}
inline void PutBE16(uint16_t value, void *p) {
  uint8_t *b = static_cast<uint8_t *>(p);
  b[0] = static_cast<uint8_t>(value >> 8);
  b[1] = static_cast<uint8_t>(value);
}

// Native-order fields of records that are not 4-byte aligned.
template <typename T>
inline T LoadNative(const void *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void StoreNative(void *p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Nearest integer of a 16.16 value, a half going down: 1.5 gives 1.
inline int32_t FixedRound(int32_t x) {
  return static_cast<int32_t>((static_cast<int64_t>(x) + 0x7FFF) >> 16);
}
// (a << 16) / b with a and b taken as unsigned 16-bit, truncating toward
// zero. b must not be 0; a must be below 0x8000.
inline int32_t FixedRatio(uint16_t a, uint16_t b) {
  int32_t shifted = static_cast<int32_t>(static_cast<uint32_t>(a) << 16);
  return shifted / static_cast<int32_t>(b);
}

}  // namespace pd

#endif  // SUPPORT_BYTEORDER_H_
