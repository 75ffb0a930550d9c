// The document a structured input (Markdown, HTML, EPUB) makes, as the
// filter's export reads it: the front ends describe headings, paragraphs,
// notes, tables, images and hidden text; the builder turns them into the
// document model's tokens, with the text converted from UTF-8 into the
// book's set, and keeps them in a scratch file until the filter asks (the
// front ends parse a whole document first).
//
// What becomes what:
//   heading            a paragraph of its own, with a bookmark named by it
//                      (down to the chosen level)
//   paragraph          a paragraph group; a line break token inside it
//   page break         a page-break token
//   note               a note group where it is referenced
//   table              a table group: a row token, each cell's paragraphs,
//                      a next-cell token between cells, a row-end token
//   image              a graphic group of its kind, then its alt text
//   hidden text        a character format with the hidden attribute
//   space between      a paragraph format with space before, on the
//   blocks             paragraph after a block's end (Separate): in a
//                      database, the blank line the filter writes for it
#ifndef TOOL_DOCUMENT_BUILDER_H_
#define TOOL_DOCUMENT_BUILDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "palmdoc/document_model.h"
#include "tool/document/records.h"
#include "tool/document/token_spool.h"
#include "tool/text/book_set.h"
#include "tool/text/charset.h"

namespace tool {

// What an image gives: the filter's placeholder and its alt text on a line
// of its own, the alt text alone where the image stands, or nothing.
enum class ImageMode { kPlaceholder, kAlt, kNone };
// --images' word ("alt", "placeholder", "none") as a mode; false for
// another word.
bool ParseImageMode(const char *word, ImageMode *mode);

class DocumentBuilder {
 public:
  // What a graphic group names (the filter's placeholder kinds).
  enum ImageKind : int16_t { kUnknownImage = 0, kPict = 1, kWpg = 2, kBmp = 3, kWmf = 4 };

  // bookSet: the set the text is converted to (the filter copies it).
  explicit DocumentBuilder(const std::string &bookSet);
  // Every text and bookmark name goes to chooser too (to choose a book's
  // set from the whole document).
  void Survey(BookSetChooser *chooser) { survey_ = chooser; }

  // With spacing, the paragraph after each Separate starts with a paragraph
  // format that has space before it (outside notes and tables).
  void SetSpacing(bool on) { spacing_ = on; }
  // The most text (in the book's set) the document may hold; past it the
  // builder is full() and keeps no more. 0: no limit.
  void SetTextLimit(uint64_t bytes) { limit_ = bytes; }
  // A document for the import's writers rather than for a database: every
  // bookmark kept, each with its whole name (up to what a bookmark token
  // carries), not cut to what the filter keeps.
  void KeepWholeBookmarks() {
    markLimit_ = SIZE_MAX;
    nameBytes_ = kBookmarkTokenNameBytes;
  }

  // Anchors and links go into the document (as the tool's extensions,
  // document/replay.h): for the import's writers, never for the filter.
  void KeepLinks() { links_ = true; }

  void StartParagraph();             // ends an open one first
  void EndParagraph();               // nothing when none is open
  void Text(std::string_view utf8);  // starts a paragraph when none is open
  void LineBreak();
  void PageBreak();
  // The end of a block (a paragraph, a heading, a list): space before the
  // next paragraph.
  void Separate();
  // A bookmark where the next text goes: in the open paragraph, else at the
  // start of the next one.
  void Bookmark(std::string_view utf8Name);
  void StartNote();  // inside a paragraph (one is started)
  void EndNote();
  void StartTable(size_t columns);
  void StartRow();
  void NextCell();
  void EndRow();
  void EndTable();
  void Image(ImageKind kind, std::string_view alt);
  // A place a link leads to, in the open paragraph or at the start of the
  // next; a link around the text up to EndLink (inside one paragraph: the
  // paragraph's end ends it), to an anchor the document has. Nothing in a
  // note or a table, or without KeepLinks.
  void Anchor(std::string_view utf8Name);
  // The paragraph started next is a heading of level 1 to 4 (for the
  // import's writers, with KeepLinks; outside notes and tables).
  void Heading(int level);
  void StartLink(std::string_view utf8Anchor);
  void EndLink();
  void SetHidden(bool hidden);
  // Ends what is open; the document is complete.
  void Finish();

  bool inTable() const { return table_; }
  bool full() const { return full_; }
  // After Finish: the document (kept in a scratch file, not in memory).
  sdm::TokenSource *source() { return &tokens_; }
  // After a reading of source() to its end: the next starts at the first
  // token again.
  void Reread() { tokens_.Rewind(); }
  bool failed() const { return tokens_.failed(); }
  const Losses &losses() const { return losses_; }
  size_t bookmarks() const { return bookmarks_; }
  size_t droppedBookmarks() const { return dropped_; }
  uint64_t textBytes() const { return textBytes_; }

  // An image's kind from its file name or media type.
  static ImageKind KindOf(std::string_view nameOrType);

 private:
  void Format();
  // Every token goes out through these: the text run being gathered first.
  void Begin(int16_t group);
  void Add(uint16_t code, std::vector<uint8_t> data = {});
  void End();
  void Flush();
  void Mark(const std::string &name);  // the bookmark token

  Converter toBook_;
  std::string bookSet_;
  bool multiByte_ = false;
  BookSetChooser *survey_ = nullptr;
  TokenSpool tokens_;
  std::string converted_, run_;
  std::vector<std::string> pendingMarks_, pendingAnchors_;
  void ToolExtension(uint16_t kind, std::string_view record);
  bool paragraph_ = false, table_ = false, hidden_ = false;
  bool links_ = false, link_ = false;
  int heading_ = 0;  // the level of the heading the next paragraph is
  bool spacing_ = false, spaceDue_ = false, spaceArmed_ = false, full_ = false;
  uint64_t limit_ = 0, allBytes_ = 0;
  bool formatSent_ = false, pendingFormat_ = false;  // a format goes inside a paragraph
  int note_ = 0;
  size_t columns_ = 1;
  size_t bookmarks_ = 0, dropped_ = 0;
  size_t markLimit_ = kMaxBookmarks, nameBytes_ = kBookmarkNameBytes;
  uint64_t textBytes_ = 0;
  Losses losses_;
};

}  // namespace tool

#endif  // TOOL_DOCUMENT_BUILDER_H_
