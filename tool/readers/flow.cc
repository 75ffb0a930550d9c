/*
 * Turns a reader's stream of text, breaks, notes and images into builder calls, working out
 * between pieces whether a space is due. Steps passed to Emit run at once, or wait in held_ while
 * a heading is gathered; Release then sets the bookmark and replays them in order. space_ and
 * started_ carry the white space state between calls, so blanks split over two pieces still give
 * one space. NoteGatherer collects paragraphs into the NoteText that Flow::Note takes.
 */
#include "tool/readers/flow.h"

#include <utility>

namespace tool {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void CollapseInto(std::string_view text, std::string *out, bool *space) {
  for (char c : text) {
    if (IsBlank(c)) {
      *space = true;
      continue;
    }
    // A blank is written only once text follows it: "a  b " gives "a b" and leaves *space true for
    // the next call.
    if (*space && !out->empty()) out->push_back(' ');
    *space = false;
    out->push_back(c);
  }
}

void Flow::Emit(std::function<void()> step) {
  if (holding_) {
    held_.push_back(std::move(step));
    // Text adds to heldBytes_ before it emits, so the piece that passes the limit is already
    // queued and is replayed in its place.
    if (heldBytes_ > kHeldHeading) Release();
  } else {
    step();
  }
}

void Flow::Text(std::string_view text) {
  std::string told;
  if (collapse_) {
    // told starts empty, so CollapseInto drops a leading blank; lead remembers it, and "a" then "
    // b" gives "a b".
    bool lead = !text.empty() && IsBlank(text[0]);
    bool trailing = false;
    CollapseInto(text, &told, &trailing);
    if ((space_ || lead) && started_ && !told.empty()) told.insert(0, " ");
    // A piece of blanks alone tells nothing but keeps the space due.
    space_ = told.empty() ? (space_ || lead) : trailing;
  } else {
    told.assign(text);
  }
  if (told.empty()) return;
  if (breakDue_) {
    Emit([this] { out_->LineBreak(); });
    if (holding_ && hidden_ == 0) name_ += ' ';
    breakDue_ = false;
  }
  if (holding_ && hidden_ == 0) name_ += told;
  heldBytes_ += told.size();
  Emit([this, told] { out_->Text(told); });
  started_ = true;
}

void Flow::Prefix(const std::string &text) {
  Emit([this, text] { out_->Text(text); });
  space_ = started_ = false;
}

void Flow::Verbatim(const std::string &text) {
  if (text.empty()) return;
  if (space_ && started_) Emit([this] { out_->Text(" "); });
  if (holding_ && hidden_ == 0) name_ += text;
  Emit([this, text] { out_->Text(text); });
  space_ = false;
  started_ = true;
}

void Flow::LineBreak() {
  if (holding_) {
    // The break waits for the next Text, so breaks at a heading's start or end vanish and several
    // in a row give one.
    breakDue_ = breakDue_ || started_;
  } else {
    out_->LineBreak();
  }
  space_ = started_ = false;
}

void Flow::EndLine() {
  if (heading_) {
    LineBreak();
    return;
  }
  out_->EndParagraph();
  space_ = started_ = breakDue_ = false;
}

void Flow::EndBlock() {
  if (heading_) {
    LineBreak();
    return;
  }
  out_->EndParagraph();
  out_->Separate();
  space_ = started_ = breakDue_ = false;
}

void Flow::PageBreak() {
  // The calls below bypass Emit and would overtake steps still held.
  if (heading_) EndHeading();
  out_->PageBreak();
  out_->Separate();
  space_ = started_ = breakDue_ = false;
}

void Flow::PushHidden() {
  if (hidden_ == 0 && space_ && started_) {
    // The space before hidden text is visible text.
    Emit([this] { out_->Text(" "); });
    if (holding_) name_ += ' ';
    space_ = false;
  }
  ++hidden_;
  Emit([this] { out_->SetHidden(true); });
}

void Flow::PopHidden() {
  // Hidden spans nest: text shows again only when the outermost one closes.
  if (hidden_ > 0) --hidden_;
  bool on = hidden_ > 0;
  Emit([this, on] { out_->SetHidden(on); });
}

void Flow::Note(const NoteText &note) {
  Emit([this, note] {
    out_->StartNote();
    for (const std::string &p : note.paragraphs) {
      out_->StartParagraph();
      out_->Text(p);
      out_->EndParagraph();
    }
    out_->EndNote();
  });
  started_ = true;  // the reference's number is text: a space after it is kept
}

void Flow::Image(DocumentBuilder::ImageKind kind, const std::string &alt, ImageMode mode) {
  if (mode == ImageMode::kNone) return;
  if (mode == ImageMode::kAlt) {
    Text(alt);
    return;
  }
  Emit([this, kind, alt] { out_->Image(kind, alt); });
  started_ = true;
}

void Flow::StartHeading(bool bookmark) {
  if (heading_) EndHeading();
  // Must run before heading_ is set, or it would only ask for a line break.
  EndBlock();
  heading_ = holding_ = true;
  bookmark_ = bookmark;
  name_.clear();
  held_.clear();
  heldBytes_ = 0;
}

void Flow::Release() {
  holding_ = false;
  std::string name = name_;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // The bookmark goes before the replayed text; a heading with no visible text gets none.
  if (bookmark_ && !name.empty()) out_->Bookmark(name);
  std::vector<std::function<void()>> held = std::move(held_);
  held_.clear();
  for (auto &step : held) step();
}

void Flow::EndHeading() {
  if (!heading_) return;
  if (holding_) Release();
  heading_ = false;
  EndBlock();
}

void NoteGatherer::Text(std::string_view text) {
  size_t before = paragraph_.size();
  if (collapse_) CollapseInto(text, &paragraph_, &space_);
  else paragraph_.append(text);
  // Counts what was kept after collapsing, not the input's length.
  bytes_ += paragraph_.size() - before;
}

void NoteGatherer::EndParagraph() {
  if (!paragraph_.empty()) note_.paragraphs.push_back(std::move(paragraph_));
  paragraph_.clear();
  space_ = false;
}

NoteText NoteGatherer::Take() {
  // Text whose paragraph was not ended still goes into the note.
  EndParagraph();
  NoteText note = std::move(note_);
  note_ = NoteText();
  bytes_ = 0;
  return note;
}

}  // namespace tool
