/*
 * Turns the host's option commands into changes to one process-wide ExportOptions. Both commands
 * pass four-character keys to SetKnown, which looks the value up in a table and lets Apply copy
 * the row into the global; command 7 also has a numeric form that writes the fields itself. A
 * four-character value that matches nothing changes nothing and reports no error. Settings
 * accumulate across calls, so their order matters.
 */
#include "entry/options.h"

#include <cstring>

namespace pd {
namespace {

constexpr uint32_t kKeyPlatform = PalmDocFourCC("PLAT");
constexpr uint32_t kKeyLineBreak = PalmDocFourCC("LBRK");
constexpr uint32_t kKeyDocKind = PalmDocFourCC("DKND");
constexpr uint32_t kKeyConverter = PalmDocFourCC("CVTR");

constexpr int16_t kKeep = -32768;  // a dash in the tables: field unchanged

struct Row {
  uint32_t value;
  int16_t charSet;
  int16_t lineEnd;
  bool palmDoc;
  bool autoBreak;
};

constexpr int16_t kMac = QMX_CHARSET_MAC_ROMAN, kLatin1 = QMX_CHARSET_ISO_8859_1,
                  kWindows = QMX_CHARSET_WINDOWS_1252;

constexpr Row kPlatforms[] = {
    {PalmDocFourCC("Mac "), kMac, kLineEndCR, false, false},
    {PalmDocFourCC("Dos "), kLatin1, kLineEndCRLF, false, false},
    {PalmDocFourCC("Win "), kWindows, kLineEndWindows, false, false},
    {PalmDocFourCC("Unix"), kLatin1, kLineEndLF, false, false},
    {PalmDocFourCC("Palm"), kWindows, kLineEndWindows, true, false},
};

constexpr Row kDocKinds[] = {
    {PalmDocFourCC("Mtxt"), kMac, kLineEndCR, false, false},
    {PalmDocFourCC("Mtxb"), kMac, kLineEndCR, false, true},
    {PalmDocFourCC("Dtxt"), kLatin1, kLineEndCRLF, false, false},
    {PalmDocFourCC("Dtxb"), kLatin1, kLineEndCRLF, false, true},
    {PalmDocFourCC("Ptxt"), kLatin1, kLineEndCRLF, false, false},
    {PalmDocFourCC("Ptxb"), kLatin1, kLineEndCRLF, false, true},
    {PalmDocFourCC("Wtxt"), kWindows, kLineEndWindows, false, false},
    {PalmDocFourCC("Wtxb"), kWindows, kLineEndWindows, false, true},
    {PalmDocFourCC("Utxt"), kLatin1, kLineEndLF, false, false},
    {PalmDocFourCC("Utxb"), kLatin1, kLineEndLF, false, true},
};

// The PalmDOC document kind differs between the two commands.
constexpr uint32_t kPalmKindCommand2 = PalmDocFourCC("QXWP");
constexpr uint32_t kPalmKindCommand7 = PalmDocFourCC("APDP");

// The two flags only switch things on: a row with false leaves the option alone. "Mtxb" followed
// by "Mtxt" therefore still breaks lines automatically, until an "LBRK" option sets another mode.
void Apply(const Row &row) {
  ExportOptions &o = Options();
  if (row.charSet != kKeep) o.charSetCode = row.charSet;
  if (row.lineEnd != kKeep) o.lineEndStyle = row.lineEnd;
  if (row.palmDoc) o.palmDocOutput = 1;
  if (row.autoBreak) o.lineBreakMode = kLineBreakAuto;
}

template <size_t N>
bool ApplyFrom(const Row (&table)[N], uint32_t value) {
  for (const Row &row : table) {
    if (row.value == value) {
      Apply(row);
      return true;
    }
  }
  return false;
}

// palmKind is the one document kind that depends on the command: "QXWP" selects PalmDOC output
// through command 2 but is ignored through command 7.
void SetKnown(uint32_t key, uint32_t value, uint32_t palmKind) {
  if (key == kKeyPlatform) {
    ApplyFrom(kPlatforms, value);
  } else if (key == kKeyLineBreak) {
    if (value == kLineBreakAuto || value == kLineBreakLiteral || value == kLineBreakSoft)
      Options().lineBreakMode = value;
  } else if (key == kKeyDocKind) {
    if (!ApplyFrom(kDocKinds, value) && value == palmKind)
      Apply({value, kWindows, kLineEndWindows, true, false});
  }
  // "CVTR" and unknown keys: ignored.
}

// Copied bytewise, since the host's address need not be aligned for a 32-bit word.
uint32_t ReadWord(const uint32_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

ExportOptions gExportOptions;

void SetOption(uint32_t key, const uint32_t *value) {
  if (value == nullptr) return;
  SetKnown(key, ReadWord(value), kPalmKindCommand2);
}

void SetOptionEx(intptr_t key, const uint32_t *value) {
  if (value == nullptr || key == 0) return;
  uint32_t k = static_cast<uint32_t>(key);
  // The full-width test comes first because k keeps only the low 32 bits: a 64-bit address whose
  // low half equals a key code must still be taken as an address.
  bool known = static_cast<uintptr_t>(key) <= 0xFFFFFFFFu &&
               (k == kKeyConverter || k == kKeyDocKind || k == kKeyPlatform || k == kKeyLineBreak);
  if (known) {
    SetKnown(k, ReadWord(value), kPalmKindCommand7);
    return;
  }
  if (static_cast<uintptr_t>(key) < 0x10000) return;
  // Numeric form: key addresses a word of 0 or 1; the value is a platform
  // number n.
  uint32_t word = ReadWord(reinterpret_cast<const uint32_t *>(key));
  if (word != 0 && word != 1) return;
  uint32_t n = ReadWord(value);
  // Platform numbers 1 Mac, 2 DOS, 3 Windows, 4 Unix, 5 IBM PC; each number is
  // also the line-end style it sets.
  static constexpr int16_t kCharSetOfPlatform[] = {kKeep,    kMac,    kLatin1,
                                                   kWindows, kLatin1, QMX_CHARSET_IBM_437};
  ExportOptions &o = Options();
  // With n = 5 the character set becomes IBM 437 and the line-end style 5, which writes CR LF.
  // With n = 9 the character set stays and only the style changes; n = 0 changes neither.
  if (n >= 1 && n <= 5) o.charSetCode = kCharSetOfPlatform[n];
  if (n != 0) o.lineEndStyle = static_cast<int16_t>(n & 0xFFFF);
}

}  // namespace pd
