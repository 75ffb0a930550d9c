#include "export/text_builder.h"

#include <cstdio>
#include <cstring>

#include "entry/filter_fail.h"
#include "entry/options.h"
#include "export/records.h"
#include "export/scratch.h"
#include "export/state.h"
#include "host/host_calls.h"
#include "palmdoc/format.h"
#include "support/byteorder.h"
#include "support/chars.h"

namespace pd {
namespace {

using chars::kCarriageReturn;
using chars::kFormFeed;
using chars::kLineFeed;
using chars::kSpace;
using chars::kTab;

constexpr int kRunBlock = 4096;
constexpr int kMaxBookmarks = 255;
// A bookmark keeps at most 14 bytes of its name, and never half a character.
constexpr size_t kBookmarkNameLimit = 15;

inline int16_t Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The two ways a byte reaches the output buffer:
//   Put(b)   puts b as it is (the buffer is flushed first when full); every
//            byte but a form feed widens the line by charWidth.
//   Emit(b)  the same, after an automatic line break when lines break
//            automatically and the line has reached its limit.
void Put(uint8_t b) {
  ExportState &s = State();
  if (s.outFill >= kOutBufferSize) FlushOutput();
  s.outBuffer[s.outFill] = b;
  s.outFill = static_cast<int16_t>(s.outFill + 1);
  if (b != kFormFeed) s.column = Wrap16(s.column + s.charWidth);
}

void Emit(uint8_t b) {
  ExportState &s = State();
  if (Options().lineBreakMode == kLineBreakAuto && s.column >= s.lineLimit) {
    // The automatic break is CR LF (CR for Mac Roman) whatever the line-end
    // style, in both modes; the new line starts at column 0.
    Put(kCarriageReturn);
    if (Options().charSetCode != QMX_CHARSET_MAC_ROMAN) Put(kLineFeed);
    s.column = 0;
  }
  Put(b);
}

// Whether Emit can break a line: when not, a stretch of bytes can go to the
// buffer whole.
bool AutoBreaks() { return Options().lineBreakMode == kLineBreakAuto; }

// Puts n bytes as they are, as n calls of Put would, in as few copies as the
// buffer allows; formFeeds of them do not widen the line. The buffer is
// flushed only when another byte is to go into a full one, as in Put.
void PutStretch(const uint8_t *p, size_t n, size_t formFeeds) {
  ExportState &s = State();
  // The column steps by charWidth a byte, wrapping at 16 bits: the same as
  // one step of widened x charWidth taken modulo 2^16.
  uint32_t widened = static_cast<uint32_t>(n - formFeeds);
  s.column = Wrap16(static_cast<int>(
      static_cast<uint16_t>(static_cast<uint32_t>(static_cast<uint16_t>(s.column)) +
                            widened * static_cast<uint32_t>(static_cast<uint16_t>(s.charWidth)))));
  while (n > 0) {
    if (s.outFill >= kOutBufferSize) FlushOutput();
    size_t room = static_cast<size_t>(kOutBufferSize - s.outFill);
    size_t k = n < room ? n : room;
    std::memcpy(s.outBuffer + s.outFill, p, k);
    s.outFill = static_cast<int16_t>(s.outFill + static_cast<int>(k));
    p += k;
    n -= k;
  }
}

size_t CountFormFeeds(const uint8_t *p, size_t n) {
  size_t count = 0;
  for (size_t k = 0; k < n; ++k) count += p[k] == kFormFeed;
  return count;
}

void EmitString(const char *text) {
  for (; *text; ++text) Emit(static_cast<uint8_t>(*text));
}

// A PalmDOC paragraph ends in a CR (made an LF when the record is written);
// four in a row give three.
void EndPalmParagraph() {
  ExportState &s = State();
  uint16_t *r = s.recentChars;
  if (r[0] == kCarriageReturn && r[1] == kCarriageReturn && r[2] == kCarriageReturn) return;
  r[2] = r[1];
  r[1] = r[0];
  r[0] = kCarriageReturn;
  Emit(kCarriageReturn);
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
    if (c == kTab || c == kCarriageReturn || c == kSpace) break;
    i = Step(i, end, two);
  }
  while (i < end && (CharAt(p, i, &two) & 0xFF) == kSpace) i = Step(i, end, two);
  size_t count = i - start;
  if (int32_t{s.column} + int32_t{s.charWidth} * static_cast<int32_t>(count) > s.lineLimit &&
      Options().lineBreakMode == kLineBreakAuto)
    BreakLine();
  if (AutoBreaks()) {
    for (size_t k = 0; k < count; ++k) Emit(p[start + k]);
  } else {
    PutStretch(p + start, count, CountFormFeeds(p + start, count));
  }
  return i;
}

void WritePlainRun(const uint8_t *p, size_t n) {
  ExportState &s = State();
  if (s.notePrefixPending) {
    WriteNoteMarker();
    Emit(kSpace);
    s.notePrefixPending = 0;
  }
  size_t i = 0;
  while (i < n) {
    bool two = false;
    uint32_t code = CharAt(p, i, &two);
    uint8_t c = code & 0xFF;
    uint8_t h = (code >> 8) & 0xFF;
    if (c == kTab) {
      if (two) {
        Emit(h);
        Emit(c);
      } else {
        Emit(kTab);
      }
      i = Step(i, n, two);
    } else if (c == kCarriageReturn) {
      i = Step(i, n, two);  // line ends inside a run are dropped
    } else {
      i = WriteWord(p, i, n);
      if (two && i < n) i = WriteWord(p, i, n);
    }
  }
}

void WritePalmRun(const uint8_t *p, size_t n) {
  ExportState &s = State();
  if (rec::IsHidden(s.charFormat)) return;
  size_t i = 0;
  bool two = false;
  if (s.docStartPending) {
    s.notePrefixPending = 0;
    // White space before the document's first visible character is dropped.
    while (i < n) {
      uint8_t c = CharAt(p, i, &two) & 0xFF;
      if (c != kTab && c != kLineFeed && c != kCarriageReturn && c != kSpace) {
        s.docStartPending = 0;
        break;
      }
      i = Step(i, n, two);
    }
  }
  if (i >= n) return;
  if (s.notePrefixPending) {
    WriteNoteMarker();
    Emit(kSpace);
    s.notePrefixPending = 0;
  }
  const bool autoBreaks = AutoBreaks();
  while (i < n) {
    uint32_t code = CharAt(p, i, &two);
    if (!autoBreaks && !two && code == p[i] && code != kCarriageReturn) {
      // A stretch of one-byte characters, each its own byte, none a CR:
      // with no automatic break to place, it goes to the buffer whole.
      // Every character is still asked of the character-set library.
      size_t start = i;
      size_t formFeeds = 0;
      do {
        formFeeds += code == kFormFeed;
        ++i;
        if (i >= n) break;
        code = CharAt(p, i, &two);
      } while (!two && code == p[i] && code != kCarriageReturn);
      for (size_t k = (i - start > 3 ? i - 3 : start); k < i; ++k) {
        s.recentChars[2] = s.recentChars[1];
        s.recentChars[1] = s.recentChars[0];
        s.recentChars[0] = p[k];
      }
      PutStretch(p + start, i - start, formFeeds);
      if (i >= n) break;
    }
    // code and two describe the character at i.
    i = Step(i, n, two);
    uint8_t c = code & 0xFF;
    if (c == kCarriageReturn) continue;
    s.recentChars[2] = s.recentChars[1];
    s.recentChars[1] = s.recentChars[0];
    s.recentChars[0] = static_cast<uint16_t>(code);
    if (two) Emit((code >> 8) & 0xFF);
    Emit(c);
  }
}

}  // namespace

bool PalmDocMode() { return Options().palmDocOutput != 0; }

void FlushOutput() {
  ExportState &s = State();
  if (s.outFill <= 0) return;
  // No output file to write to: the command cannot go on.
  if (s.currentOutput == nullptr) FilterFail(PALMDOC_ERR_PARAM);
  SpecWrite(s.currentOutput, s.outBuffer, static_cast<uint16_t>(s.outFill));
  SpecCheck(s.currentOutput);
  s.bytesFlushed += static_cast<uint32_t>(s.outFill);
  if (s.inNote) s.noteBytesFlushed += static_cast<uint32_t>(s.outFill);
  s.outFill = 0;
}

void PutOutputString(const char *text) { EmitString(text); }

// Never broken by an automatic line break, so a CR LF pair stays whole.
void PutRawString(const char *s) {
  for (; *s; ++s) Put(static_cast<uint8_t>(*s));
}

void EndLine() {
  if (PalmDocMode()) {
    EndPalmParagraph();
    return;
  }
  switch (Options().lineEndStyle) {
    case kLineEndCR: Emit(kCarriageReturn); break;
    case kLineEndLF: Emit(kLineFeed); break;
    default: PutRawString("\r\n"); break;
  }
}

void PageBreak() {
  if (PalmDocMode()) {
    EndLine();
    EndLine();
  } else {
    Emit(kFormFeed);
  }
}

void SetCharFormat(const uint8_t *rec) {
  ExportState &s = State();
  std::memcpy(s.charFormat, rec, sizeof s.charFormat);
  uint16_t six = static_cast<uint16_t>(rec::FontSize(rec) * 6);
  s.charWidth = static_cast<int16_t>(FixedRound(FixedRatio(six, 10)));
}

void SetParaFormat(const uint8_t *rec) {
  ExportState &s = State();
  std::memcpy(s.paraFormat, rec, sizeof s.paraFormat);
  if (PalmDocMode() && rec::SpaceBefore(rec) != 0) EndLine();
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
  int16_t right = rec::RightIndent(s.paraFormat);
  if (s.cellIndex <= 0) {
    s.lineLimit = Wrap16(s.pageSetup[rec::kPageWidth] - s.pageSetup[rec::kPageMargin4] - right);
    return;
  }
  int16_t edge = rec::CellRightEdge(s.rowDefinition, s.cellIndex);
  s.lineLimit = Wrap16(edge - right + s.pageSetup[rec::kPageMargin2]);
}

void WriteTextRun(const uint8_t *data, int16_t length, uint32_t *runState) {
  // Two spare zero bytes let a two-byte character at the very end be read
  // whole.
  OwnedHandle block(MemNewHandle(kRunBlock + 2));
  // No memory for the run: the export fails rather than lose its text.
  if (!block) FilterFail(PALMDOC_ERR_MEMORY);
  uint8_t *p = block.Lock();
  // A converter may report more than the block holds: only what fits is used.
  int32_t n = host::StdToChars(Options().charSetCode, data, length < 0 ? 0 : length, runState, p,
                               kRunBlock);
  p[n] = 0;
  p[n + 1] = 0;
  if (PalmDocMode()) WritePalmRun(p, static_cast<size_t>(n));
  else WritePlainRun(p, static_cast<size_t>(n));
}

void WriteNoteMarker() {
  char marker[16];
  int len = std::snprintf(marker, sizeof marker, "[%d]", State().noteCount);
  WriteWord(reinterpret_cast<const uint8_t *>(marker), 0, static_cast<size_t>(len));
}

void SwitchOutput(void *spec) {
  ExportState &s = State();
  if (spec == nullptr) FilterFail(PALMDOC_ERR_PARAM);
  if (s.outFill != 0) FlushOutput();
  s.currentOutput = spec;
}

void AddBookmark(const uint8_t *data, size_t length) {
  ExportState &s = State();
  if (!PalmDocMode()) return;
  if (length < 4 || rec::ExtensionKind(data) != SDM_EXT_MARK ||
      rec::ExtensionSubkind(data) != SDM_EXT_SUBKIND_BOOKMARK || s.bookmarkCount >= kMaxBookmarks)
    return;
  int32_t oldSize = s.bookmarkCount * static_cast<int32_t>(doc::kBookmarkSize);
  MemHandle grown = MemNewHandle(oldSize + static_cast<int32_t>(doc::kBookmarkSize));
  if (grown == nullptr) FilterFail(PALMDOC_ERR_MEMORY);  // rather than lose the bookmark
  uint8_t *table = static_cast<uint8_t *>(MemLockHandle(grown));
  std::memset(table, 0, static_cast<size_t>(oldSize) + doc::kBookmarkSize);
  if (s.bookmarkTable) {
    std::memcpy(table, MemLockHandle(s.bookmarkTable), static_cast<size_t>(oldSize));
    MemUnlockHandle(s.bookmarkTable);
    MemDisposeHandle(s.bookmarkTable);
  }
  uint8_t *record = table + oldSize;
  // The name ends at its terminator or at the end of the delivered data.
  const uint8_t *name = data + rec::kBookmarkNameAt;
  size_t avail = length > rec::kBookmarkNameAt ? length - rec::kBookmarkNameAt : 0;
  size_t nameLen = strnlen(reinterpret_cast<const char *>(name), avail);
  // At most 14 bytes survive, copied without conversion.
  for (size_t i = 0; i < nameLen && i < kBookmarkNameLimit;) {
    bool two = false;
    CharAt(name, i, &two);
    if (two) {
      if (i + 2 < kBookmarkNameLimit && i + 1 < nameLen) {
        record[i] = name[i];
        record[i + 1] = name[i + 1];
      }
      i += 2;
    } else {
      if (i + 1 < kBookmarkNameLimit) record[i] = name[i];
      i += 1;
    }
  }
  uint32_t position = s.bytesFlushed - s.noteBytesFlushed + static_cast<uint32_t>(s.outFill);
  PutBE32(position, record + doc::kBookmarkPositionOffset);
  MemUnlockHandle(grown);
  s.bookmarkTable = grown;
  ++s.bookmarkCount;
}

}  // namespace pd
