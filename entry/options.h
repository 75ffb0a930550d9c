// Export options, set by export commands 2 (SetOption) and 7 (SetOptionEx)
// and kept from one export job to the next.
#ifndef ENTRY_OPTIONS_H_
#define ENTRY_OPTIONS_H_

#include <cstdint>

#include "palmdoc/filter.h"
#include "palmdoc/hostlib.h"

namespace pd {

constexpr uint32_t kLineBreakAuto = PalmDocFourCC("LBRA");
constexpr uint32_t kLineBreakLiteral = PalmDocFourCC("LBRL");
constexpr uint32_t kLineBreakSoft = PalmDocFourCC("LBRS");

// Line-end styles; any value but kLineEndCR and kLineEndLF writes CR LF.
constexpr int16_t kLineEndCR = 1;
constexpr int16_t kLineEndCRLF = 2;
constexpr int16_t kLineEndWindows = 3;  // CR LF too, as the Windows platforms set it
constexpr int16_t kLineEndLF = 4;

struct ExportOptions {
  int16_t charSetCode = QMX_CHARSET_WINDOWS_1252;  // handed to qmxStdToChars
  uint16_t palmDocOutput = 0;                      // 1: PalmDOC database; never set back to 0
  int16_t lineEndStyle = kLineEndCRLF;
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
