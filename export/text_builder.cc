#include "export/text_builder.h"

#include <cstdio>
#include <cstring>

#include "entry/filter_fail.h"
#include "entry/options.h"
#include "export/scratch.h"
#include "export/state.h"
#include "host/host_calls.h"
#include "palmdoc/format.h"
#include "support/byteorder.h"

namespace pd {
namespace {

constexpr int kRunBlock = 4096;
constexpr int kMaxBookmarks = 255;
constexpr size_t kBookmarkNameAt = 266;  // 6-byte header + 260 into the record
constexpr uint32_t kHiddenAttributes = 0x0080 | 0x1000;
constexpr int kRowCells = 32;

inline int16_t Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Appends one byte: the buffer is flushed first when it is full, and every
// byte but a form feed widens the line (unless widen is false).
void Append(uint8_t b, bool widen = true) {
  ExportState &s = State();
  if (s.outFill >= kOutBufferSize) FlushOutput();
  s.outBuffer[s.outFill] = b;
  s.outFill = static_cast<int16_t>(s.outFill + 1);
  if (widen && b != 12) s.column = Wrap16(s.column + s.charWidth);
}

void PutWrappedChar(uint8_t b) {
  ExportState &s = State();
  if (s.outFill >= kOutBufferSize) FlushOutput();
  if (s.column >= s.lineLimit) {
    // The automatic break is CR LF (CR for Mac Roman) whatever the line-end
    // style, in both modes.
    Append(13, false);
    if (Options().charSetCode != 5) Append(10, false);
    s.column = 0;
  }
  Append(b);
}

// One byte of text: wrapped at the line limit when lines break automatically.
inline void EmitByte(uint8_t b) {
  if (Options().lineBreakMode == kLineBreakAuto)
    PutWrappedChar(b);
  else
    Append(b);
}

void EndPalmParagraph() {
  ExportState &s = State();
  uint16_t *r = s.recentChars;
  if (r[0] == 13 && r[1] == 13 && r[2] == 13) return;
  r[2] = r[1];
  r[1] = r[0];
  r[0] = 13;
  EmitByte(13);
}

void BreakLine() {
  EndLine();
  State().column = 0;
}

uint32_t CharAt(const uint8_t *p, size_t i, bool *two) {
  uint32_t code = 0;
  *two = qmxGetAChar(p, static_cast<int32_t>(i), &code) != 0;
  return code & 0xFFFF;
}

// Steps over one character without passing end.
size_t Step(size_t i, size_t end, bool two) { return (two && i + 2 <= end) ? i + 2 : i + 1; }

// Writes a word with its following spaces, moved whole to the next line
// when it would pass the line limit; returns the position after it.
size_t WriteWord(const uint8_t *p, size_t start, size_t end) {
  ExportState &s = State();
  size_t i = start;
  bool two = false;
  while (i < end) {
    uint8_t c = CharAt(p, i, &two) & 0xFF;
    if (c == 9 || c == 13 || c == 32) break;
    i = Step(i, end, two);
  }
  while (i < end && (CharAt(p, i, &two) & 0xFF) == 32) i = Step(i, end, two);
  size_t count = i - start;
  if (int32_t{s.column} + int32_t{s.charWidth} * static_cast<int32_t>(count) > s.lineLimit &&
      Options().lineBreakMode == kLineBreakAuto)
    BreakLine();
  for (size_t k = 0; k < count; ++k) EmitByte(p[start + k]);
  return i;
}

void WritePlainRun(const uint8_t *p, size_t n) {
  ExportState &s = State();
  if (s.notePrefixPending) {
    WriteNoteMarker();
    EmitByte(32);
    s.notePrefixPending = 0;
  }
  size_t i = 0;
  while (i < n) {
    bool two = false;
    uint32_t code = CharAt(p, i, &two);
    uint8_t c = code & 0xFF;
    uint8_t h = (code >> 8) & 0xFF;
    if (c == 9) {
      if (two) {
        EmitByte(h);
        EmitByte(c);
      } else {
        EmitByte(9);
      }
      i = Step(i, n, two);
    } else if (c == 13) {
      i = Step(i, n, two);  // line ends inside a run are dropped
    } else {
      i = WriteWord(p, i, n);
      if (two && i < n) i = WriteWord(p, i, n);
    }
  }
}

void WritePalmRun(const uint8_t *p, size_t n) {
  ExportState &s = State();
  if (LoadNative<uint32_t>(s.charFormat + 4) & kHiddenAttributes) return;
  size_t i = 0;
  bool two = false;
  if (s.docStartPending) {
    s.notePrefixPending = 0;
    // White space before the document's first visible character is dropped.
    while (i < n) {
      uint8_t c = CharAt(p, i, &two) & 0xFF;
      if (c != 9 && c != 10 && c != 13 && c != 32) {
        s.docStartPending = 0;
        break;
      }
      i = Step(i, n, two);
    }
  }
  if (i >= n) return;
  if (s.notePrefixPending) {
    WriteNoteMarker();
    EmitByte(32);
    s.notePrefixPending = 0;
  }
  while (i < n) {
    uint32_t code = CharAt(p, i, &two);
    i = Step(i, n, two);
    uint8_t c = code & 0xFF;
    if (c == 13) continue;
    s.recentChars[2] = s.recentChars[1];
    s.recentChars[1] = s.recentChars[0];
    s.recentChars[0] = static_cast<uint16_t>(code);
    if (two) EmitByte((code >> 8) & 0xFF);
    EmitByte(c);
  }
}

}  // namespace

bool PalmDocMode() { return Options().palmDocOutput != 0; }

void FlushOutput() {
  ExportState &s = State();
  if (s.outFill <= 0) return;
  // No output file to write to: the command cannot go on.
  if (s.currentOutput == nullptr) FilterFail(-50);
  SpecWrite(s.currentOutput, s.outBuffer, static_cast<uint16_t>(s.outFill));
  SpecCheck(s.currentOutput);
  s.bytesFlushed += static_cast<uint32_t>(s.outFill);
  if (s.inNote) s.noteBytesFlushed += static_cast<uint32_t>(s.outFill);
  s.outFill = 0;
}

void PutRawString(const char *s) {
  for (; *s; ++s) Append(static_cast<uint8_t>(*s));
}

void PutOutputString(const char *s) {
  for (; *s; ++s) EmitByte(static_cast<uint8_t>(*s));
}

void EndLine() {
  if (PalmDocMode()) {
    EndPalmParagraph();
    return;
  }
  switch (Options().lineEndStyle) {
    case 1: PutOutputString("\r"); break;
    case 4: PutOutputString("\n"); break;
    default: PutRawString("\r\n"); break;
  }
}

void PageBreak() {
  if (PalmDocMode()) {
    EndLine();
    EndLine();
  } else {
    EmitByte(12);
  }
}

void SetCharFormat(const uint8_t *rec) {
  ExportState &s = State();
  std::memcpy(s.charFormat, rec, sizeof s.charFormat);
  uint16_t size = LoadNative<uint16_t>(rec + 2);
  uint16_t six = static_cast<uint16_t>(size * 6);
  s.charWidth = static_cast<int16_t>(FixedRound(FixedRatio(six, 10)));
}

void SetParaFormat(const uint8_t *rec) {
  ExportState &s = State();
  std::memcpy(s.paraFormat, rec, sizeof s.paraFormat);
  if (PalmDocMode() && LoadNative<uint16_t>(rec + 14) != 0) EndLine();
  UpdateLineLimit();
}

void SetPageSetup(const uint8_t *rec) {
  std::memcpy(State().pageSetup, rec, sizeof State().pageSetup);
  UpdateLineLimit();
}

void StartRow(const uint8_t *rec) {
  ExportState &s = State();
  std::memcpy(s.rowDefinition, rec, sizeof s.rowDefinition);
  s.cellIndex = 1;
  UpdateLineLimit();
  EndLine();
}

void NextCell() {
  ExportState &s = State();
  if (s.cellIndex < 32767) ++s.cellIndex;
  UpdateLineLimit();
  EndLine();
}

void EndRow() {
  State().cellIndex = 0;
  UpdateLineLimit();
  EndLine();
}

void UpdateLineLimit() {
  ExportState &s = State();
  int16_t right = LoadNative<int16_t>(s.paraFormat + 10);
  if (s.cellIndex <= 0) {
    s.lineLimit = Wrap16(s.pageSetup[0] - s.pageSetup[5] - right);
    return;
  }
  // The row record has 32 cells; cells past the last take its edge.
  int n = s.cellIndex > kRowCells ? kRowCells : s.cellIndex;
  int16_t edge = LoadNative<int16_t>(s.rowDefinition + 2 + 14 * (n - 1));
  s.lineLimit = Wrap16(edge - right + s.pageSetup[3]);
}

void WriteTextRun(const uint8_t *data, int16_t length, uint32_t *runState) {
  // Two spare zero bytes let a two-byte character at the very end be read
  // whole.
  MemHandle block = MemNewHandle(kRunBlock + 2);
  if (block == nullptr) return;  // the run is dropped
  uint8_t *p = static_cast<uint8_t *>(MemLockHandle(block));
  // A converter may report more than the block holds: only what fits is used.
  int32_t n = host::StdToChars(Options().charSetCode, data, length < 0 ? 0 : length, runState, p,
                               kRunBlock);
  p[n] = 0;
  p[n + 1] = 0;
  try {
    if (PalmDocMode())
      WritePalmRun(p, static_cast<size_t>(n));
    else
      WritePlainRun(p, static_cast<size_t>(n));
  } catch (...) {
    MemUnlockHandle(block);
    MemDisposeHandle(block);
    throw;
  }
  MemUnlockHandle(block);
  MemDisposeHandle(block);
}

void WriteNoteMarker() {
  char marker[16];
  int len = std::snprintf(marker, sizeof marker, "[%d]", State().noteCount);
  WriteWord(reinterpret_cast<const uint8_t *>(marker), 0, static_cast<size_t>(len));
}

void SwitchOutput(void *spec) {
  ExportState &s = State();
  if (spec == nullptr) FilterFail(-50);
  if (s.outFill != 0) FlushOutput();
  s.currentOutput = spec;
}

void AddBookmark(const uint8_t *data, size_t length) {
  ExportState &s = State();
  if (!PalmDocMode()) return;
  if (length < 4 || LoadNative<uint16_t>(data) != SDM_EXT_MARK ||
      LoadNative<int16_t>(data + 2) != SDM_EXT_SUBKIND_BOOKMARK || s.bookmarkCount >= kMaxBookmarks)
    return;
  int32_t oldSize = s.bookmarkCount * static_cast<int32_t>(doc::kBookmarkSize);
  MemHandle grown = MemNewHandle(oldSize + static_cast<int32_t>(doc::kBookmarkSize));
  if (grown == nullptr) return;  // the bookmark is dropped
  uint8_t *table = static_cast<uint8_t *>(MemLockHandle(grown));
  std::memset(table, 0, static_cast<size_t>(oldSize) + doc::kBookmarkSize);
  if (s.bookmarkTable) {
    std::memcpy(table, MemLockHandle(s.bookmarkTable), static_cast<size_t>(oldSize));
    MemUnlockHandle(s.bookmarkTable);
    MemDisposeHandle(s.bookmarkTable);
  }
  uint8_t *record = table + oldSize;
  // The name ends at its terminator or at the end of the delivered data.
  const uint8_t *name = data + kBookmarkNameAt;
  size_t avail = length > kBookmarkNameAt ? length - kBookmarkNameAt : 0;
  size_t nameLen = strnlen(reinterpret_cast<const char *>(name), avail);
  // At most 14 bytes survive, copied without conversion.
  for (size_t i = 0; i < nameLen && i < 15;) {
    bool two = false;
    CharAt(name, i, &two);
    if (two) {
      if (i + 2 < 15 && i + 1 < nameLen) {
        record[i] = name[i];
        record[i + 1] = name[i + 1];
      }
      i += 2;
    } else {
      if (i + 1 < 15) record[i] = name[i];
      i += 1;
    }
  }
  uint32_t position = s.bytesFlushed - s.noteBytesFlushed + static_cast<uint32_t>(s.outFill);
  PutBE32(position, record + 16);
  MemUnlockHandle(grown);
  s.bookmarkTable = grown;
  ++s.bookmarkCount;
}

}  // namespace pd
