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
//                      "[n] ", in paragraphs at the end of the document
//   table              a paragraph a row, a tab between its cells
//   graphic            nothing (a reader puts an image's alt text or a
//                      placeholder's words in the text itself)
//   hidden text        left out
// Every byte of the text is a character token of its own, as the filter's
// import gives a book's bytes; the writers decode them in the builder's set.
#ifndef TOOL_DOCUMENT_REPLAY_H_
#define TOOL_DOCUMENT_REPLAY_H_

#include <cstdint>

#include "palmdoc/document_model.h"

namespace tool {

// Reads source to its end and hands sink the import's tokens. 0, or the
// source's failure.
int16_t ReplayDocument(sdm::TokenSource *source, sdm::TokenSink *sink);

}  // namespace tool

#endif  // TOOL_DOCUMENT_REPLAY_H_
