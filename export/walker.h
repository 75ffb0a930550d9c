// The walk over the host's document (export command 6): it fetches the
// whole document with SDMGET and walks it with one walker per kind of group;
// a table maps each group type to what each walker does with it. The walkers
// hand text, formats, breaks, rows, bookmarks and graphics to the text
// building (export/text_builder.h) and the placeholders (export/graphics.h).
#ifndef EXPORT_WALKER_H_
#define EXPORT_WALKER_H_

#include <cstdint>

namespace pd {

// Groups nested deeper than this end the export with PALMDOC_ERR_PARAM
// (their text is never dropped in silence), so a document of any depth
// cannot exhaust the stack. Groups that are skipped whole (SkipGroup) are
// skipped at any depth.
constexpr int kMaxWalkDepth = 200;

// Walks the document from its first token to the end of its group. 0, or
// the document model's failure; FilterFail where the walk cannot go on.
int16_t WalkDocument();

}  // namespace pd

#endif  // EXPORT_WALKER_H_
