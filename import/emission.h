// The text emission: each import command 6 sends one paragraph of the
// loaded job's text, with its bookmarks, or the end of the document.
#ifndef IMPORT_EMISSION_H_
#define IMPORT_EMISSION_H_

#include <cstdint>

namespace pd {

struct ImportJob;

constexpr uint32_t kChunkSize = 256;

// Reports progress (which may end the command with -128), then sends one
// paragraph, or the group end once the text is exhausted. A failure's code,
// else 0.
uint32_t EmitNext(ImportJob *job);

}  // namespace pd

#endif  // IMPORT_EMISSION_H_
