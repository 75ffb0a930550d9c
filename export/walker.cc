/*
 * Reads the host's token stream by recursive descent. A walker loops on FetchToken until a group
 * end arrives and passes group starts to Dispatch, which picks the next walker from the table, so
 * the call stack follows the nesting. The walkers share one token buffer, so a token has to be
 * used up before the next fetch overwrites it. Flags in ExportState tell nested walkers what they
 * are inside of, and a nonzero result ends the walker that gets it and those around it.
 */
#include "export/walker.h"

#include <cstring>

#include "entry/filespec.h"
#include "entry/filter_fail.h"
#include "entry/options.h"
#include "export/graphics.h"
#include "export/records.h"
#include "export/scratch.h"
#include "export/state.h"
#include "export/text_builder.h"
#include "support/byteorder.h"

namespace pd {
namespace {

// The values index the rows of kDispatch, so the two must keep the same order; kWalkers is the row
// count.
enum Walker { kTokens, kParagraph, kContainer, kTablePart, kWalkers };

enum class Act : uint8_t {
  kSkip,       // SkipGroup
  // No walker is started, so the group's end ends the walker that met its start. A document
  // opening with a type 0 group thus ends WalkDocument's loop at that group's end.
  kLevel,      // drop the group start and go on at this level
  kParagraph,  // WalkParagraph
  kHeader,
  kFooter,
  kNote,
  kTable,
  kTablePart,
  kGraphic,
  kContainer,
  kTokens,
  kEndLineHeader,  // EndLine, then WalkHeader
  kEndLineFooter,
  kEndLineTable,
  kEndLineGraphic,
};

constexpr int kTypes = 14;  // group types 0..13; any other is skipped

// What each walker does with a group start of each type.
constexpr Act kDispatch[kWalkers][kTypes] = {
    // 0             1                2                    3                    4            5
    // 6                    7                8                9                     10
    // 11               12           13
    /* kTokens */
    {Act::kLevel, Act::kParagraph, Act::kHeader, Act::kFooter, Act::kNote, Act::kNote, Act::kTable,
     Act::kTablePart, Act::kTablePart, Act::kSkip, Act::kSkip, Act::kContainer, Act::kSkip,
     Act::kSkip},
    /* kParagraph */
    {Act::kLevel, Act::kSkip, Act::kEndLineHeader, Act::kEndLineFooter, Act::kNote, Act::kNote,
     Act::kEndLineTable, Act::kSkip, Act::kSkip, Act::kEndLineGraphic, Act::kSkip, Act::kContainer,
     Act::kSkip, Act::kSkip},
    /* kContainer */
    {Act::kSkip, Act::kParagraph, Act::kSkip, Act::kSkip, Act::kSkip, Act::kSkip, Act::kSkip,
     Act::kSkip, Act::kSkip, Act::kSkip, Act::kSkip, Act::kContainer, Act::kSkip, Act::kTokens},
    /* kTablePart */
    {Act::kLevel, Act::kParagraph, Act::kHeader, Act::kFooter, Act::kNote, Act::kNote, Act::kTable,
     Act::kTablePart, Act::kTablePart, Act::kGraphic, Act::kSkip, Act::kContainer, Act::kSkip,
     Act::kSkip},
};

int16_t WalkTokens();
int16_t WalkParagraph();
int16_t WalkContainer();
int16_t WalkTablePart();
int16_t WalkHeader();
int16_t WalkFooter();
int16_t WalkNote();
int16_t WalkTable();

// Needs a group start in the token buffer, whose first two bytes hold the type. In a paragraph,
// type 2 gives kEndLineHeader; types -1 and 14 lie outside the table and give kSkip.
int16_t Dispatch(Walker walker) {
  ExportState &s = State();
  int16_t type = LoadNative<int16_t>(s.tokenBuffer);
  Act act = (type >= 0 && type < kTypes) ? kDispatch[walker][type] : Act::kSkip;
  // Deeper than the walkers go: the export fails rather than lose the text.
  if (act != Act::kLevel && act != Act::kSkip && s.walkDepth >= kMaxWalkDepth)
    return PALMDOC_ERR_PARAM;
  switch (act) {
    case Act::kLevel: return 0;
    case Act::kSkip: return SkipGroup();
    case Act::kParagraph: return WalkParagraph();
    case Act::kHeader: return WalkHeader();
    case Act::kFooter: return WalkFooter();
    case Act::kNote: return WalkNote();
    case Act::kTable: return WalkTable();
    case Act::kTablePart: return WalkTablePart();
    case Act::kGraphic: return WriteGraphic();
    case Act::kContainer: return WalkContainer();
    case Act::kTokens: return WalkTokens();
    // The line end comes before WalkHeader decides whether to skip, so even a skipped header
    // closes the paragraph's current line.
    case Act::kEndLineHeader: EndLine(); return WalkHeader();
    case Act::kEndLineFooter: EndLine(); return WalkFooter();
    case Act::kEndLineTable: EndLine(); return WalkTable();
    case Act::kEndLineGraphic: EndLine(); return WriteGraphic();
  }
  return 0;
}

// Counts the walkers in progress for the nesting bound.
struct Depth {
  // Tied to scope so that every return path lowers the count again. WalkNote, WalkTable and the
  // header and footer walkers hold no Depth of their own: the WalkTokens they call counts for
  // them.
  Depth() { ++State().walkDepth; }
  ~Depth() { --State().walkDepth; }
};

int16_t WalkTokens() {
  Depth depth;
  ExportState &s = State();
  for (;;) {
    if (int16_t r = FetchToken()) return r;
    int16_t r = 0;
    switch (s.tokenCode) {
      case SDM_GET_GROUP_START: r = Dispatch(kTokens); break;
      case SDM_GET_GROUP_END: return 0;
      case SDM_GET_PAGE_BREAK: PageBreak(); break;
      case SDM_GET_PAGE_SETUP: SetPageSetup(s.tokenBuffer); break;
      case SDM_GET_ROW_START: StartRow(s.tokenBuffer); break;
      case SDM_GET_NEXT_CELL: NextCell(); break;
      case SDM_GET_ROW_END: EndRow(); break;
      default: break;  // text and formats outside paragraphs are dropped
    }
    if (r) return r;
  }
}

int16_t WalkParagraph() {
  Depth depth;
  ExportState &s = State();
  s.column = 0;
  // Handed to the character conversion with each run, so its state carries over from run to run
  // and starts afresh with the next paragraph.
  uint32_t runState = 0;
  for (;;) {
    if (int16_t r = FetchToken()) return r;
    int16_t r = 0;
    switch (s.tokenCode) {
      case SDM_GET_GROUP_START: r = Dispatch(kParagraph); break;
      case SDM_GET_GROUP_END:
        EndLine();
        // PalmDOC output shows space after a paragraph as one more line end; EndLine itself holds
        // back a fourth in a row.
        if (PalmDocMode() && rec::SpaceAfter(s.paraFormat) != 0) EndLine();
        return 0;
      case SDM_GET_TEXT_RUN:
        // The length is at most 2048, so the cast to 16 bits loses nothing.
        WriteTextRun(s.tokenBuffer, static_cast<int16_t>(s.tokenLength), &runState);
        break;
      case SDM_GET_CHAR_FORMAT: SetCharFormat(s.tokenBuffer); break;
      case SDM_GET_PAGE_BREAK: PageBreak(); break;
      case SDM_GET_LINE_BREAK: EndLine(); break;
      case SDM_GET_PARA_FORMAT: SetParaFormat(s.tokenBuffer); break;
      case SDM_GET_PAGE_SETUP: SetPageSetup(s.tokenBuffer); break;
      case SDM_GET_ROW_START: StartRow(s.tokenBuffer); break;
      case SDM_GET_NEXT_CELL: NextCell(); break;
      case SDM_GET_ROW_END: EndRow(); break;
      case SDM_GET_EXTENSION: AddBookmark(s.tokenBuffer, s.tokenLength); break;
      default: break;
    }
    if (r) return r;
  }
}

// Walks a group that has no tokens of its own: only its groups count.
int16_t WalkGroupsOnly(Walker walker) {
  Depth depth;
  ExportState &s = State();
  for (;;) {
    if (int16_t r = FetchToken()) return r;
    if (s.tokenCode == SDM_GET_GROUP_END) return 0;
    if (s.tokenCode == SDM_GET_GROUP_START) {
      if (int16_t r = Dispatch(walker)) return r;
    }
  }
}

int16_t WalkContainer() { return WalkGroupsOnly(kContainer); }

int16_t WalkTablePart() {
  if (!State().inTable) {
    SkipGroup();
    return 0;
  }
  return WalkGroupsOnly(kTablePart);
}

int16_t HeaderFooterBody() {
  ExportState &s = State();
  FormatState saved;
  SaveFormat(&saved);
  if (int16_t r = FetchToken()) return r;
  // A header or footer group must open with its placement token, which is consumed here so that
  // WalkTokens starts at the content.
  if (s.tokenCode != SDM_GET_PLACEMENT) FilterFail(PALMDOC_ERR_PARAM);
  s.inHeaderFooter = 1;
  int16_t r = WalkTokens();
  s.inHeaderFooter = 0;
  RestoreFormat(&saved);
  return r;
}

// In PalmDOC mode, once one header has been walked the later ones are skipped; otherwise each
// header outside a note is written where it occurs.
int16_t WalkHeader() {
  ExportState &s = State();
  if (s.inNote) return SkipGroup();
  if (!PalmDocMode()) return HeaderFooterBody();
  if (s.headersWritten != 0) return SkipGroup();
  EndLine();
  int16_t r = HeaderFooterBody();
  EndLine();
  ++s.headersWritten;
  return r;
}

int16_t WalkFooter() {
  if (State().inNote || PalmDocMode()) return SkipGroup();
  return HeaderFooterBody();
}

int16_t WalkNote() {
  ExportState &s = State();
  if (s.inHeaderFooter || s.inNote) {
    SkipGroup();
    return 0;
  }
  FormatState saved;
  SaveFormat(&saved);
  // Raised before the marker is written because WriteNoteMarker prints noteCount: from 4 it
  // becomes 5, and "[5]" goes into the main text. notePrefixPending then has the marker repeated
  // before the note's own text.
  ++s.noteCount;
  s.column = 0;
  s.notePrefixPending = 1;
  WriteNoteMarker();
  SwitchOutput(s.notesFile);
  // Set only after SwitchOutput has flushed the main text, and cleared only after the switch back
  // has flushed the note, so noteBytesFlushed counts note bytes alone. AddBookmark subtracts it:
  // with 130 bytes flushed, 30 of them from notes, a bookmark lies at 100 plus what is buffered.
  s.inNote = 1;
  if (PalmDocMode()) EndLine();
  int16_t r = WalkTokens();
  SwitchOutput(s.mainOutput);
  RestoreFormat(&saved);
  s.inNote = 0;
  return r;
}

int16_t WalkTable() {
  ExportState &s = State();
  if (s.inTable || s.inHeaderFooter || s.inNote) {
    SkipGroup();
    return 0;
  }
  FormatState saved;
  SaveFormat(&saved);
  // Lets WalkTablePart walk the parts, which it skips outside a table, and makes a table nested in
  // this one be skipped.
  s.inTable = 1;
  int16_t r = WalkTokens();
  s.inTable = 0;
  RestoreFormat(&saved);
  return r;
}

}  // namespace

int16_t WalkDocument() {
  State().walkDepth = 0;
  return WalkTokens();
}

}  // namespace pd
