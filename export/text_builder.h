// Text building: turns the tokens that carry text or layout into output
// bytes in the chosen platform's conventions, through one 2048-byte buffer
// flushed to the current output file. Failures end the command through the
// export's FilterFail.
//
// Line breaking is a width model: every byte adds charWidth (six tenths of
// the font size, in twips) to column, and with "LBRA" a line is broken when
// column reaches lineLimit (from the page, the right indent and the table
// cell).
#ifndef EXPORT_TEXT_BUILDER_H_
#define EXPORT_TEXT_BUILDER_H_

#include <cstddef>
#include <cstdint>

namespace pd {

void FlushOutput();
void PutOutputString(const char *text);
// The bytes of s as they are, with no automatic line break among them.
void PutRawString(const char *s);
void EndLine();
void PageBreak();
void SetCharFormat(const uint8_t *record);
void SetParaFormat(const uint8_t *record);
void SetPageSetup(const uint8_t *record);
void StartRow(const uint8_t *record);
void NextCell();
void EndRow();
void UpdateLineLimit();
void WriteTextRun(const uint8_t *data, int16_t length, uint32_t *runState);
void WriteNoteMarker();
// Flushes what is buffered and makes spec the output (-50 for none).
void SwitchOutput(void *spec);
// Token 1600 in a paragraph: collects a PalmDOC bookmark.
void AddBookmark(const uint8_t *data, size_t length);

// Whether the export writes a PalmDOC database.
bool PalmDocMode();

}  // namespace pd

#endif  // EXPORT_TEXT_BUILDER_H_
