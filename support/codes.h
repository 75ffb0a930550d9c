// Result codes of the support library and the filter. Bit 31 set is a
// failure; bits 16..30 hold a family (0x0008 system errors, 0x0021 the
// library's own); the low 16 bits the number. A code with bit 31 clear counts
// as success.
#ifndef SUPPORT_CODES_H_
#define SUPPORT_CODES_H_

#include <cstdint>

namespace pd {

constexpr uint32_t kSystemError = 0x80080000;  // + (errno & 0xFFFF)
constexpr uint32_t kOffline = 0x80080037;
constexpr uint32_t kTripleUnsupported = 0x80210078;
constexpr uint32_t kAttributeFailed = 0x80210100;
constexpr uint32_t kCopyFailed = 0x80210108;
constexpr uint32_t kHandleCannotGrow = 0x8007000E;
constexpr uint32_t kMessagesFull = 0x8021007A;
constexpr uint32_t kNullBuffer = 0x8021FFCE;
constexpr uint32_t kBufferTooSmall = 0x0021007A;
constexpr uint32_t kLogMemory = 0x0021FF94;
constexpr uint32_t kOutOfMemory = 0x8021FF94;  // -108 at the entry point

inline constexpr uint32_t SystemCode(int err) {
  return kSystemError + (static_cast<uint32_t>(err) & 0xFFFF);
}
inline constexpr bool IsFailure(uint32_t status) { return (status & 0x80000000u) != 0; }

}  // namespace pd

#endif  // SUPPORT_CODES_H_
