// The filter's side of the host contract (palmdoc/hostlib.h): every call
// into the host's document-model and character-set libraries goes through
// here or through the contract's functions directly. The conversions never
// trust a count larger than the buffer they were given.
#ifndef HOST_HOST_CALLS_H_
#define HOST_HOST_CALLS_H_

#include <cstdint>

#include "palmdoc/hostlib.h"

namespace pd::host {

inline int32_t ClampCount(int32_t count, int32_t cap) {
  return count < 0 ? 0 : count > cap ? cap : count;
}

// qmxCharsToStd; the number of bytes placed in dst, at most cap.
inline int32_t CharsToStd(int32_t charSet, const uint8_t *src, int32_t srcLen, uint32_t *state,
                          uint8_t *dst, int32_t cap) {
  int32_t count = 0;
  qmxCharsToStd(charSet, 0, src, srcLen, state, dst, cap, &count);
  return ClampCount(count, cap);
}

// qmxStdToChars; the number of bytes placed in dst, at most cap.
inline int32_t StdToChars(int32_t charSet, const uint8_t *src, int32_t srcLen, uint32_t *state,
                          uint8_t *dst, int32_t cap) {
  int32_t count = 0;
  qmxStdToChars(charSet, 0, src, srcLen, state, dst, cap, &count);
  return ClampCount(count, cap);
}

}  // namespace pd::host

#endif  // HOST_HOST_CALLS_H_
