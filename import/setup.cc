/*
 * Sends the host the fixed tokens that precede an import's text: ImportJob::Load asks for the page
 * and font setup before it opens the file, and for the group start once loading is over.
 */
#include "import/setup.h"

#include <cstring>

#include "palmdoc/hostlib.h"
#include "support/byteorder.h"

namespace pd {

void PutToken(int32_t code, int32_t value) {
  int32_t word = value;
  SDMPUT(code, &word, nullptr, 0, 0);
}

void PutFont(uint16_t number, const FontInfo &info) {
  uint8_t entry[SDM_FONT_ENTRY_SIZE] = {};
  // Takes at most 255 bytes, so an unterminated name is cut; the zeroed entry supplies the
  // terminator.
  size_t nameLen = strnlen(info.name, sizeof info.name - 1);
  // The size field counts the bytes from itself to the name's terminator.
  uint16_t size = info.size != 0
                      ? info.size
                      : static_cast<uint16_t>(SDM_FONT_NAME - SDM_FONT_LENGTH + nameLen + 1);
  StoreNative(entry + SDM_FONT_NUMBER, number);
  // With info.size 0, "Arial" gives 18: 12 bytes up to the name, 5 letters and the terminator.
  StoreNative(entry + SDM_FONT_LENGTH, size);
  std::memcpy(entry + SDM_FONT_ATTRIBUTES, info.attributes, sizeof info.attributes);
  std::memcpy(entry + SDM_FONT_NAME, info.name, nameLen);
  SDMPUT(SDM_PUT_FONT_ENTRY, entry, nullptr, 0, 0);
}

void PutDocumentSetup() {
  PutToken(SDM_PUT_PAGE_WIDTH, 12240);   // 8.5 in, in twips
  PutToken(SDM_PUT_PAGE_HEIGHT, 15840);  // 11 in
  PutToken(SDM_PUT_MARGIN_1, 1440);
  PutToken(SDM_PUT_MARGIN_2, 1440);
  PutToken(SDM_PUT_MARGIN_3, 1440);
  PutToken(SDM_PUT_MARGIN_4, 1440);
  PutToken(SDM_PUT_PAGE_VALUE, 0);
  FontInfo arial{};
  std::memcpy(arial.name, "Arial", 6);
  PutFont(0, arial);
}

// Load sends this even after a failed read, but not when memory ran out.
void PutDocumentStart() { PutToken(SDM_PUT_GROUP_START, SDM_GROUP_DOCUMENT); }

}  // namespace pd
