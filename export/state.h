// The export job's state, one instance for the loaded library, and the two
// primitives every walker reads the document with.
#ifndef EXPORT_STATE_H_
#define EXPORT_STATE_H_

#include <cstdint>

#include "palmdoc/hostlib.h"
#include "support/memory.h"

namespace pd {

constexpr int kOutBufferSize = 2048;

struct FormatState {
  uint8_t charFormat[SDM_CHAR_FORMAT_SIZE];
  int16_t charWidth;
  uint8_t paraFormat[SDM_PARA_FORMAT_SIZE];
  int16_t lineLimit;
  int16_t column;
};

struct ExportState {
  intptr_t documentContext;
  uint8_t tokenBuffer[SDM_TOKEN_BUFFER_SIZE];
  uint16_t tokenCode;    // the token FetchToken delivered last
  uint32_t tokenLength;  // its data length, at most 2048
  uint32_t tokenDirty;   // bytes of tokenBuffer below 450 that may be nonzero
  MemHandle currentOutput;
  MemHandle mainOutput;
  MemHandle notesFile;
  MemHandle targetFile;
  MemHandle textScratch;
  int16_t noteCount;
  uint16_t notePrefixPending;
  uint8_t charFormat[SDM_CHAR_FORMAT_SIZE];
  uint8_t paraFormat[SDM_PARA_FORMAT_SIZE];
  int16_t pageSetup[8];
  uint8_t rowDefinition[SDM_ROW_DEFINITION_SIZE];
  int16_t cellIndex;
  int16_t charWidth;
  int16_t column;
  int16_t lineLimit;
  uint8_t outBuffer[kOutBufferSize];
  int16_t outFill;
  uint32_t bytesFlushed;
  uint32_t noteBytesFlushed;
  uint16_t inTable;
  uint16_t inHeaderFooter;
  uint16_t inNote;
  uint16_t docStartPending;
  uint16_t recentChars[3];  // newest first
  int16_t headersWritten;
  int16_t bookmarkCount;
  MemHandle bookmarkTable;
  int walkDepth;  // walkers active, for the nesting bound
  bool open;      // between ExportOpen and ExportClose
};

// The one instance, for the life of the library.
extern ExportState gExportState;
inline ExportState &State() { return gExportState; }

// Fetches the next token into tokenBuffer (tokenCode, tokenLength). Bytes of
// the buffer past the delivered data, up to the largest record the export
// reads, are zero, so a record token that delivers fewer bytes than its
// record's size reads as zeros there. 0, or the document model's failure.
int16_t FetchToken();
// Drops the tokens of the current group up to and including its group end,
// however deeply nested (no recursion). 0 or a fetch failure.
int16_t SkipGroup();
void SaveFormat(FormatState *f);
void RestoreFormat(const FormatState *f);

}  // namespace pd

#endif  // EXPORT_STATE_H_
