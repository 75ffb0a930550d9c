// The record decoder on arbitrary bytes: no crash, nothing read or written
// outside its buffers (AddressSanitizer), never more than its capacity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "palmdoc/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 32768) return 0;  // the import never hands over a longer record
  std::vector<uint8_t> record(data, data + size);  // exact size, so overreads are caught
  std::vector<uint8_t> out(pd::kDecodeCapacity + pd::kDecodeSlack);
  size_t n = pd::DecodeRecordBytes(record.data(), record.size(), out.data());
  if (n > pd::kDecodeCapacity) std::abort();
  return 0;
}
