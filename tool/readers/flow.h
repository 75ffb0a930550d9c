// What the FB2, DOCX and ODT readers share on the way to the builder: the
// text of a paragraph with its white space collapsed (or kept, as a word
// processor's runs give it), hidden text, notes, images, and headings,
// whose text is gathered first so that the bookmark set where a heading
// starts is named by it.
#ifndef TOOL_READERS_FLOW_H_
#define TOOL_READERS_FLOW_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/document/builder.h"
#include "tool/readers/html_walker.h"

namespace tool {

class Flow {
 public:
  // collapse: runs of white space are one space, none at a paragraph's
  // start (XML text as HTML reads it); else text is told as it comes.
  Flow(DocumentBuilder *out, bool collapse) : out_(out), collapse_(collapse) {}

  void Text(std::string_view text);
  // A list item's bullet or number: text at the paragraph's start after
  // which no space is due.
  void Prefix(const std::string &text);
  // Text told as it is, in a flow that collapses white space (spaces and
  // tabs a document counts out).
  void Verbatim(const std::string &text);
  void LineBreak();
  void EndLine();   // the paragraph ends (in a heading: a line break)
  void EndBlock();  // and space is due before the next block
  void PageBreak();
  void PushHidden();
  void PopHidden();
  // The note's text where it is referenced.
  void Note(const NoteText &note);
  void Image(DocumentBuilder::ImageKind kind, const std::string &alt, ImageMode mode);

  // A heading: a paragraph whose text is held until EndHeading, which sets
  // the bookmark (when bookmark) named by its visible text, then tells it.
  // A heading longer than kHeldHeading is told from there on as it comes.
  void StartHeading(bool bookmark);
  void EndHeading();
  bool inHeading() const { return heading_; }

  DocumentBuilder *out() { return out_; }

 private:
  void Emit(std::function<void()> step);
  void Release();

  static constexpr size_t kHeldHeading = 64 * 1024;
  DocumentBuilder *out_;
  bool collapse_;
  bool space_ = false, started_ = false, breakDue_ = false;
  int hidden_ = 0;
  bool heading_ = false, holding_ = false, bookmark_ = false;
  std::string name_;
  std::vector<std::function<void()>> held_;
  size_t heldBytes_ = 0;
};

// A note's text gathered paragraph by paragraph, its white space
// collapsed (or kept).
class NoteGatherer {
 public:
  explicit NoteGatherer(bool collapse) : collapse_(collapse) {}
  void Text(std::string_view text);
  void EndParagraph();
  // The note, its last paragraph ended.
  NoteText Take();
  size_t bytes() const { return bytes_; }

 private:
  bool collapse_;
  NoteText note_;
  std::string paragraph_;
  bool space_ = false;
  size_t bytes_ = 0;
};

// White space collapsed into out: runs of blanks are one space, none at
// the start; *space tells whether a blank is due before the next text.
void CollapseInto(std::string_view text, std::string *out, bool *space);

}  // namespace tool

#endif  // TOOL_READERS_FLOW_H_
