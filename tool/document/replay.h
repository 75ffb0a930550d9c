// A built document handed to the import's writers: the builder's tokens
// (what the export's filter reads) turned into those the filter's import
// gives, so that a book the tool reads itself is written by the same
// writers as a PalmDOC database the filter reads.
//
// What becomes what:
//   paragraph          a paragraph start, its characters, a 13, its end
//   line break         a 13 inside the paragraph
//   page break         a form feed (12) in a paragraph of its own
//   bookmark           a bookmark token (kind 9) and its end (kind 10)
//   note               "[n]" where it is referenced; its text, after
//                      "[n] ", in paragraphs at the end of the document,
//                      an empty line before each note
//                      (for a writer of notes: a kExtNote where it is
//                      referenced, its paragraphs in the record)
//   anchor, link       nothing, the link's text kept (for a writer of
//                      links: kExtAnchor, kExtLinkStart, kExtLinkEnd)
//   table              a paragraph a row, a tab between its cells
//   graphic            the filter's placeholder line ("  [--- BMP  Graphic
//                      Goes Here  ---]"), a paragraph of its own, as a
//                      database exported and imported again gives it (a
//                      reader gives a graphic only when --images asks for
//                      placeholders; an alt text is text of its own)
//   hidden text        left out
// Every byte of the text is a character token of its own, as the filter's
// import gives a book's bytes; the writers decode them in the builder's set.
#ifndef TOOL_DOCUMENT_REPLAY_H_
#define TOOL_DOCUMENT_REPLAY_H_

#include <cstdint>

#include "palmdoc/document_model.h"

namespace tool {

// Extension kinds of the tool's own, never the filter's: the builder
// writes the last three (anchors and links, for an import) and the replay
// hands all four to a writer that takes them. Each extension token's data
// is the kind, a subkind of 0 and the record's length (three 16-bit words,
// as a bookmark's), its record after them.
enum ToolExtension : uint16_t {
  kExtNote = 0x7401,       // record: the note's paragraphs (bytes of the book), each ended by a 13
  kExtAnchor = 0x7402,     // record: the anchor's name (UTF-8)
  kExtLinkStart = 0x7403,  // record: the name of the anchor it leads to (UTF-8)
  kExtLinkEnd = 0x7404,    // no record
  kExtHeading = 0x7405,    // at a paragraph's start: it is a heading; record: its level, "1" to "4"
};

// What the writer takes besides the filter's tokens.
struct ReplayOptions {
  bool structured = false;  // notes, anchors and links as the extensions above
};

// Reads source to its end and hands sink the import's tokens. 0, or the
// source's failure.
int16_t ReplayDocument(sdm::TokenSource *source, sdm::TokenSink *sink, ReplayOptions options = {});

}  // namespace tool

#endif  // TOOL_DOCUMENT_REPLAY_H_
