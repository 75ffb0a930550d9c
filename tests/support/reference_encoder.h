// The record compression done the plain way: for every position a scan of
// the whole window with a growing probe, exactly as the format's reference
// describes it. Slow; the oracle for the fast encoder.
#ifndef TESTS_SUPPORT_REFERENCE_ENCODER_H_
#define TESTS_SUPPORT_REFERENCE_ENCODER_H_

#include <cstdint>
#include <vector>

namespace testing_util {

std::vector<uint8_t> ReferenceEncode(const std::vector<uint8_t> &chunk);

}  // namespace testing_util

#endif  // TESTS_SUPPORT_REFERENCE_ENCODER_H_
