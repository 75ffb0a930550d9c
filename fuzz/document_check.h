// What every document a reader builds must be, whatever its input: groups
// that nest and all end, and no text run longer than a token holds.
// Aborts (a finding for the fuzzer) otherwise.
#ifndef FUZZ_DOCUMENT_CHECK_H_
#define FUZZ_DOCUMENT_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "palmdoc/document_model.h"
#include "palmdoc/hostlib.h"

namespace fuzz {

inline void CheckDocument(sdm::TokenSource *source) {
  int depth = 0;
  for (;;) {
    uint16_t code;
    const uint8_t *bytes;
    size_t length;
    if (source->Next(&code, &bytes, &length) != 0) break;
    if (code == SDM_GET_GROUP_START) ++depth;
    if (code == SDM_GET_GROUP_END && --depth < 0) std::abort();
    if (code == SDM_GET_TEXT_RUN && length > SDM_TOKEN_BUFFER_SIZE) std::abort();
  }
  if (depth != 0) std::abort();  // every group ends
}

}  // namespace fuzz

#endif  // FUZZ_DOCUMENT_CHECK_H_
