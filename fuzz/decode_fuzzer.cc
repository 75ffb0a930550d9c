// The record decoder on arbitrary bytes: no crash, nothing read or written
// outside its buffers (AddressSanitizer), never more than its capacity, and
// the same bytes and the same verdict on damage as the plain decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "palmdoc/decoder.h"
#include "tests/support/reference_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 32768) return 0;                      // the import never hands over a longer record
  std::vector<uint8_t> record(data, data + size);  // exact size, so overreads are caught
  std::vector<uint8_t> out(pd::kDecodeCapacity + pd::kDecodeSlack);
  bool damaged = false, referenceDamaged = false;
  size_t n = pd::DecodeRecordBytes(record.data(), record.size(), out.data(), &damaged);
  if (n > pd::kDecodeCapacity) std::abort();
  std::vector<uint8_t> expected =
      testing_util::ReferenceDecode(record, pd::kDecodeCapacity, &referenceDamaged);
  if (damaged != referenceDamaged || n != expected.size() ||
      !std::equal(expected.begin(), expected.end(), out.begin()))
    std::abort();
  return 0;
}
