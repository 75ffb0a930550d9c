// The import's HTML writer: one page, a <p> a paragraph, the bookmarks as
// its table of contents; a book's notes at the end of the page, each
// reference a link to its note and each note a link back; anchors and the
// links to them.
#ifndef TOOL_WRITERS_HTML_H_
#define TOOL_WRITERS_HTML_H_

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tool/writers/paragraph_writer.h"

namespace tool {

// A complete HTML page: the body is written to a scratch file as it comes,
// then the head and a table of contents of the bookmarks go out first.
class HtmlRenderer : public ParagraphRenderer {
 public:
  HtmlRenderer(FILE *out, const std::string &encoding, const std::string &title,
               const std::string &language = "", const std::string &css = "");
  ~HtmlRenderer() override;
  bool Finish() override;

 protected:
  // The <p> (or a heading's element) is written before what comes next in
  // the paragraph: a heading's extension names the element first.
  void StartParagraph() override { startDue_ = true; }
  void EndParagraph() override {
    WriteBody(CloseLink() + "</" + element_ + ">\n");
    element_ = "p";
  }
  void Bookmark(const std::string &name) override;
  void Inline(uint16_t kind, const std::string &record) override;
  void Text(const char *bytes, size_t n) override;
  void LineEnd() override { lineEnds_++; }
  // A shaped paragraph's <p> is written with its first text: a blank line
  // makes none.
  void StartShapedParagraph() override { pendingP_ = true; }
  void EndShapedParagraph() override;

 private:
  void WriteBody(const std::string &s);
  void OpenPending();
  std::string CloseLink();
  std::string IdOf(const std::string &anchor);
  bool pendingP_ = false, openP_ = false, link_ = false;
  // The open or pending paragraph's element: "p", or a heading's ("h2").
  std::string element_ = "p";
  bool startDue_ = false;
  std::map<std::string, std::string> ids_;  // an anchor's name, its id
  std::set<std::string> placed_;            // the anchors given an element
  std::string notes_;                       // the notes' list items
  size_t noteCount_ = 0;
  FILE *body_;
  std::string title_, language_, css_;
  std::vector<std::string> marks_;
  int lineEnds_ = 0;
  std::string utf8_;
};

std::string HtmlEscape(const std::string &s);
// A note's record (document/replay.h) as its paragraphs, UTF-8.
std::vector<std::string> NoteParagraphs(const std::string &record, ByteDecoder *decoder);

}  // namespace tool

#endif  // TOOL_WRITERS_HTML_H_
