#include "entry/options.h"

#include <cstring>

namespace pd {
namespace {

constexpr uint32_t kKeyPlatform = FourCC("PLAT");
constexpr uint32_t kKeyLineBreak = FourCC("LBRK");
constexpr uint32_t kKeyDocKind = FourCC("DKND");
constexpr uint32_t kKeyConverter = FourCC("CVTR");

constexpr int16_t kKeep = -32768;  // a dash in the tables: field unchanged

struct Row {
  uint32_t value;
  int16_t charSet;
  int16_t lineEnd;
  bool palmDoc;
  bool autoBreak;
};

constexpr Row kPlatforms[] = {
    {FourCC("Mac "), 5, 1, false, false}, {FourCC("Dos "), 9, 2, false, false},
    {FourCC("Win "), 0, 3, false, false}, {FourCC("Unix"), 9, 4, false, false},
    {FourCC("Palm"), 0, 3, true, false},
};

constexpr Row kDocKinds[] = {
    {FourCC("Mtxt"), 5, 1, false, false}, {FourCC("Mtxb"), 5, 1, false, true},
    {FourCC("Dtxt"), 9, 2, false, false}, {FourCC("Dtxb"), 9, 2, false, true},
    {FourCC("Ptxt"), 9, 2, false, false}, {FourCC("Ptxb"), 9, 2, false, true},
    {FourCC("Wtxt"), 0, 3, false, false}, {FourCC("Wtxb"), 0, 3, false, true},
    {FourCC("Utxt"), 9, 4, false, false}, {FourCC("Utxb"), 9, 4, false, true},
};

// The PalmDOC document kind differs between the two commands.
constexpr uint32_t kPalmKindCommand2 = FourCC("QXWP");
constexpr uint32_t kPalmKindCommand7 = FourCC("APDP");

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

void SetKnown(uint32_t key, uint32_t value, uint32_t palmKind) {
  if (key == kKeyPlatform) {
    ApplyFrom(kPlatforms, value);
  } else if (key == kKeyLineBreak) {
    if (value == kLineBreakAuto || value == kLineBreakLiteral || value == kLineBreakSoft)
      Options().lineBreakMode = value;
  } else if (key == kKeyDocKind) {
    if (!ApplyFrom(kDocKinds, value) && value == palmKind) Apply({value, 0, 3, true, false});
  }
  // "CVTR" and unknown keys: ignored.
}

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
  static constexpr int16_t kCharSetOfPlatform[] = {kKeep, 5, 9, 0, 9, 7};
  ExportOptions &o = Options();
  if (n >= 1 && n <= 5) o.charSetCode = kCharSetOfPlatform[n];
  if (n != 0) o.lineEndStyle = static_cast<int16_t>(n & 0xFFFF);
}

}  // namespace pd
