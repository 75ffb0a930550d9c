// Export options, set by export commands 2 (SetOption) and 7 (SetOptionEx)
// and kept from one export job to the next.
#ifndef ENTRY_OPTIONS_H_
#define ENTRY_OPTIONS_H_

#include <cstdint>

namespace pd {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kLineBreakAuto = FourCC("LBRA");
constexpr uint32_t kLineBreakLiteral = FourCC("LBRL");
constexpr uint32_t kLineBreakSoft = FourCC("LBRS");

struct ExportOptions {
  int16_t charSetCode = 0;      // handed to qmxStdToChars
  uint16_t palmDocOutput = 0;   // 1: PalmDOC database; never set back to 0
  int16_t lineEndStyle = 2;     // 1 CR, 4 LF, any other CR LF
  uint32_t lineBreakMode = kLineBreakLiteral;  // "LBRA": automatic breaking
  char defaultExtension[4] = {'T', 'X', 'T', '\0'};
};

// The option fields, set when the library is loaded and kept across jobs.
extern ExportOptions gExportOptions;
inline ExportOptions &Options() { return gExportOptions; }

// Command 2: key, and the address of a four-character value (null: ignored).
void SetOption(uint32_t key, const uint32_t *value);
// Command 7. A key that is none of 0, "CVTR", "DKND", "PLAT" and "LBRK" is
// the address of a 32-bit word (the numeric form). Keys below 0x10000 cannot
// be such an address and are ignored.
void SetOptionEx(intptr_t key, const uint32_t *value);

}  // namespace pd

#endif  // ENTRY_OPTIONS_H_
