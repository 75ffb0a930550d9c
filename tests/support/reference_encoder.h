// The record codec done the plain way, as oracles for the fast code.
//
// The record compression done the plain way: for every position a scan of
// the whole window with a growing probe, exactly as the format's reference
// describes it. Slow; the oracle for the fast encoder.
#ifndef TESTS_SUPPORT_REFERENCE_ENCODER_H_
#define TESTS_SUPPORT_REFERENCE_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_util {

std::vector<uint8_t> ReferenceEncode(const std::vector<uint8_t> &in);

// The record expansion done one byte at a time, with the decoder's rule for
// damage: stop at the token that would read past the record, copy from
// before the output or pass `capacity`, keeping what came before.
std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t> &in, size_t capacity,
                                     bool *damaged);

}  // namespace testing_util

#endif  // TESTS_SUPPORT_REFERENCE_ENCODER_H_
