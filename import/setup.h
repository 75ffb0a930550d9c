// The fixed document setup every import sends first: a US Letter page with
// one-inch margins and a font table of one font, "Arial".
#ifndef IMPORT_SETUP_H_
#define IMPORT_SETUP_H_

#include <cstdint>

namespace pd {

struct FontInfo {
  uint16_t size;  // 0: the name's length + 13
  uint16_t attributes[5];
  char name[256];
};

// Sends token code with the address of a 32-bit word holding value.
void PutToken(int32_t code, int32_t value);
// Sends the font table entry (token 1001) of font number.
void PutFont(uint16_t number, const FontInfo &info);
// Tokens 1 to 8 of the setup: page values and the font table.
void PutDocumentSetup();
// Token 9: the group start of the document group.
void PutDocumentStart();

}  // namespace pd

#endif  // IMPORT_SETUP_H_
