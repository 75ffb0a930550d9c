// Encode then decode gives the chunk back, the record fits its bound, and
// the fast match search gives the plain window scan's output byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "palmdoc/decoder.h"
#include "palmdoc/encoder.h"
#include "tests/support/reference_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > pd::kMaxChunk) size = pd::kMaxChunk;
  std::vector<uint8_t> chunk(data, data + size);
  std::vector<uint8_t> record(pd::EncodeBound(size) + 1);
  record.resize(pd::EncodeChunk(chunk.data(), size, record.data()));
  if (record.size() > pd::EncodeBound(size)) std::abort();
  // The plain scan is slow; it checks the shorter inputs.
  if (size <= 1500 && record != testing_util::ReferenceEncode(chunk)) std::abort();
  std::vector<uint8_t> out(pd::kDecodeCapacity + pd::kDecodeSlack);
  bool damaged = false;
  size_t n = pd::DecodeRecordBytes(record.data(), record.size(), out.data(), &damaged);
  if (damaged || n != size || !std::equal(chunk.begin(), chunk.end(), out.begin())) std::abort();
  return 0;
}
