/*
 * Fetches document tokens into the shared export state, and copies the formatting part of that
 * state out and back. A fetch replaces the previous token, so its data must be used or copied
 * before the next fetch or SkipGroup.
 */
#include "export/state.h"

#include <cstring>

namespace pd {

ExportState gExportState{};

int16_t FetchToken() {
  ExportState &s = State();
  uint32_t size = SDM_TOKEN_BUFFER_SIZE;
  uint16_t code = 0;
  int16_t result = SDMGET(s.tokenBuffer, &size, &code, s.documentContext);
  if (result != 0) return result;
  if (size > SDM_TOKEN_BUFFER_SIZE) size = SDM_TOKEN_BUFFER_SIZE;  // never trust more
  // Bytes past the data, up to the largest record, read as zero. Only the
  // bytes the previous token left there need clearing.
  if (size < s.tokenDirty) std::memset(s.tokenBuffer + size, 0, s.tokenDirty - size);
  s.tokenDirty =
      size < uint32_t{SDM_ROW_DEFINITION_SIZE} ? size : uint32_t{SDM_ROW_DEFINITION_SIZE};
  s.tokenCode = code;
  s.tokenLength = size;
  return 0;
}

int16_t SkipGroup() {
  // The count starts at 1 because the group's own start has already been fetched.
  long open = 1;
  while (open > 0) {
    int16_t r = FetchToken();
    if (r != 0) return r;
    if (State().tokenCode == SDM_GET_GROUP_START) ++open;
    if (State().tokenCode == SDM_GET_GROUP_END) --open;
  }
  return 0;
}

// The column is saved too, so RestoreFormat also returns the line position.
void SaveFormat(FormatState *f) {
  ExportState &s = State();
  std::memcpy(f->charFormat, s.charFormat, sizeof f->charFormat);
  f->charWidth = s.charWidth;
  std::memcpy(f->paraFormat, s.paraFormat, sizeof f->paraFormat);
  f->lineLimit = s.lineLimit;
  f->column = s.column;
}

void RestoreFormat(const FormatState *f) {
  ExportState &s = State();
  std::memcpy(s.charFormat, f->charFormat, sizeof s.charFormat);
  s.charWidth = f->charWidth;
  std::memcpy(s.paraFormat, f->paraFormat, sizeof s.paraFormat);
  s.lineLimit = f->lineLimit;
  s.column = f->column;
}

}  // namespace pd
