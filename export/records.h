// The fields of the document-model records the export reads, by name. The
// records come in the token buffer in the machine's byte order and are not
// aligned; their layouts are in palmdoc/hostlib.h.
#ifndef EXPORT_RECORDS_H_
#define EXPORT_RECORDS_H_

#include <cstdint>

#include "palmdoc/hostlib.h"
#include "support/byteorder.h"

namespace pd::rec {

// Token 101, the character format.
inline uint16_t FontSize(const uint8_t *charFormat) {
  return LoadNative<uint16_t>(charFormat + SDM_CHAR_FORMAT_FONT_SIZE);
}
inline uint32_t Attributes(const uint8_t *charFormat) {
  return LoadNative<uint32_t>(charFormat + SDM_CHAR_FORMAT_ATTRIBUTES);
}
inline bool IsHidden(const uint8_t *charFormat) {
  return (Attributes(charFormat) & (SDM_CHAR_HIDDEN | SDM_CHAR_HIDDEN_2)) != 0;
}

// Token 200, the paragraph format.
inline int16_t RightIndent(const uint8_t *paraFormat) {
  return LoadNative<int16_t>(paraFormat + SDM_PARA_FORMAT_RIGHT_INDENT);
}
inline uint16_t SpaceBefore(const uint8_t *paraFormat) {
  return LoadNative<uint16_t>(paraFormat + SDM_PARA_FORMAT_SPACE_BEFORE);
}
inline uint16_t SpaceAfter(const uint8_t *paraFormat) {
  return LoadNative<uint16_t>(paraFormat + SDM_PARA_FORMAT_SPACE_AFTER);
}

// Token 300, the page setup: eight 16-bit values, of which these are read.
enum PageValue { kPageWidth = 0, kPageMargin2 = 3, kPageMargin4 = 5 };

// Token 1200, the row definition: the right edge of cell (from 1; cells past
// the last take the last cell's edge).
inline int16_t CellRightEdge(const uint8_t *rowDefinition, int cell) {
  int n = cell > SDM_ROW_CELL_COUNT ? SDM_ROW_CELL_COUNT : cell;
  return LoadNative<int16_t>(rowDefinition + SDM_ROW_FIRST_CELL + SDM_ROW_CELL_SIZE * (n - 1));
}

// Token 1600, an extension: kind, subkind, length, then the record.
inline uint16_t ExtensionKind(const uint8_t *data) { return LoadNative<uint16_t>(data); }
inline int16_t ExtensionSubkind(const uint8_t *data) {
  return LoadNative<int16_t>(data + sizeof(uint16_t));
}
// Where a bookmark's name starts in the token's data.
constexpr size_t kBookmarkNameAt = SDM_EXT_HEADER_SIZE + SDM_MARK_NAME_OFFSET;

}  // namespace pd::rec

#endif  // EXPORT_RECORDS_H_
