/*
 * Shapes lines of text into paragraphs for a sink, by line, by blank lines or by indents.
 * WhiteSpace tells which bytes are blank in the text's character set. In auto mode ParagraphShaper
 * records lines and marks until Decide picks a mode from their lengths, blanks and indents, then
 * replays them through the same methods that later input takes directly. Outside line mode,
 * whether two lines join is settled only at the next line's first text, so a paragraph stays open,
 * its trailing spaces held back, until then. Finish has to come last to let out what is still
 * waiting.
 */
#include "tool/text/paragraphs.h"

#include <strings.h>

#include <memory>

#include "tool/text/charset.h"
#include "tool/text/detect.h"

namespace tool {
namespace {

constexpr size_t kSampleLines = 2000;        // what auto looks at before it chooses
constexpr size_t kSampleBytes = 256 * 1024;  // ... or this much text

// The Unicode spaces (Zs) beside U+0020, in UTF-8.
constexpr const char *kUnicodeSpaces[] = {
    "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};

}  // namespace

WhiteSpace::WhiteSpace() {
  single_[static_cast<unsigned char>(' ')] = single_[static_cast<unsigned char>('\t')] = true;
}

WhiteSpace::WhiteSpace(const std::string &set) : WhiteSpace() {
  bool utf8 = strcasecmp(set.c_str(), "UTF-8") == 0 || strcasecmp(set.c_str(), "UTF8") == 0;
  trailingMulti_ = utf8;  // UTF-8 finds its characters' starts from anywhere
  std::unique_ptr<Converter> to;
  if (!utf8) {
    // With a set iconv does not know, only space and tab count as blank.
    if (!IconvKnows(set)) return;
    to = std::make_unique<Converter>("UTF-8", set);
  }
  for (const char *space : kUnicodeSpaces) {
    std::string form = space;
    if (to) {
      Losses losses;
      form = to->Convert(space, &losses);
      if (losses.total() > 0) continue;  // the set does not hold it
    }
    // The same space may land in either list: U+00A0 is the one byte 0xA0 in Windows-1252 but C2
    // A0 in UTF-8.
    if (form.size() == 1) single_[static_cast<unsigned char>(form[0])] = true;
    else if (!form.empty()) multi_.push_back(form);
  }
}

// The length in bytes of the blank that starts at at, or 0 if there is none; at must lie inside s.
size_t WhiteSpace::At(std::string_view s, size_t at) const {
  auto b = static_cast<unsigned char>(s[at]);
  if (single_[b]) return 1;
  if (b < 0x80) return 0;
  for (const std::string &m : multi_)
    if (s.compare(at, m.size(), m) == 0) return m.size();
  return 0;
}

size_t WhiteSpace::Leading(std::string_view s) const {
  size_t at = 0;
  while (at < s.size()) {
    size_t n = At(s, at);
    if (n == 0) break;
    at += n;
  }
  return at;
}

// The offset just after the last byte that is not blank, 0 when all of s is. In UTF-8, "ab",
// U+00A0 and a space make five bytes: the space takes end to 4, C2 A0 to 2.
size_t WhiteSpace::TextEnd(std::string_view s) const {
  size_t end = s.size();
  while (end > 0) {
    auto b = static_cast<unsigned char>(s[end - 1]);
    if (single_[b]) {
      --end;
      continue;
    }
    bool found = false;
    if (trailingMulti_ && b >= 0x80) {
      for (const std::string &m : multi_) {
        if (end >= m.size() && s.compare(end - m.size(), m.size(), m) == 0) {
          end -= m.size();
          found = true;
          break;
        }
      }
    }
    if (!found) break;
  }
  return end;
}

// Words match exactly, case included; for an unknown one *mode is left as it was.
bool ParseParagraphMode(const std::string &word, ParagraphMode *mode) {
  static const struct {
    const char *name;
    ParagraphMode mode;
  } kModes[] = {{"line", ParagraphMode::kLine},
                {"blank", ParagraphMode::kBlank},
                {"indent", ParagraphMode::kIndent},
                {"auto", ParagraphMode::kAuto}};
  for (const auto &m : kModes) {
    if (word == m.name) {
      *mode = m.mode;
      return true;
    }
  }
  return false;
}

const char *ParagraphModeName(ParagraphMode mode) {
  switch (mode) {
    case ParagraphMode::kLine: return "line";
    case ParagraphMode::kBlank: return "blank";
    case ParagraphMode::kIndent: return "indent";
    case ParagraphMode::kAuto: break;
  }
  return "auto";
}

void ParagraphShaper::Record(Event::Kind kind, std::string_view data) {
  pending_.push_back({kind, std::string(data)});
  // The extra 16 makes line ends, which carry no data, count towards the sample's size too.
  pendingBytes_ += data.size() + 16;
}

void ParagraphShaper::LineText(std::string_view bytes) {
  if (mode_ != ParagraphMode::kAuto) {
    Text(bytes);
    return;
  }
  if (bytes.empty()) return;
  // The line's first bytes alone tell whether it is indented; later parts of the same line do not
  // change it.
  if (sampleLength_ == 0) sampleIndented_ = white_.Leading(bytes) > 0;
  if (!sampleText_) sampleText_ = white_.Leading(bytes) < bytes.size();
  sampleLength_ += bytes.size();
  Record(Event::kText, bytes);
}

void ParagraphShaper::LineEnd() {
  if (mode_ != ParagraphMode::kAuto) {
    End();
    return;
  }
  Record(Event::kEnd, {});
  ++lines_;
  if (!sampleText_) {
    ++blank_;
  } else {
    // Lengths are in bytes and include the indent; everything from 201 up shares the last bucket.
    ++histogram_[sampleLength_ < 201 ? sampleLength_ : 201];
    if (sampleIndented_) ++indented_;
  }
  sampleLength_ = 0;
  sampleText_ = sampleIndented_ = false;
  // Checked only at a line's end, so the sample stops between lines, however long the last one
  // was.
  if (lines_ >= kSampleLines || pendingBytes_ >= kSampleBytes) Decide();
}

void ParagraphShaper::Mark(const std::string &name) {
  if (mode_ == ParagraphMode::kAuto) Record(Event::kMark, name);
  else DoMark(name);
}

// The order matters: Decide replays the sample and may leave a line or paragraph open, End
// finishes a line that had no line end, and Close ends a paragraph still waiting for a line to
// join. Marks left after that have no text to go with and reach the sink outside a paragraph.
void ParagraphShaper::Finish() {
  if (mode_ == ParagraphMode::kAuto) Decide();
  if (inLine_) End();
  if (open_) Close();
  for (const std::string &name : marks_) sink_->Mark(name);
  marks_.clear();
}

// A text is hard-wrapped when nearly all its lines are no longer than some
// width that typewriters and mail use (30 to 100 columns) and many come close
// to it. Then blank lines, if there are a few, or else indented lines, are
// what separates its paragraphs; with neither, every line stays a paragraph.
void ParagraphShaper::Decide() {
  size_t text = lines_ - blank_;
  ParagraphMode chosen = ParagraphMode::kLine;
  if (text >= 8) {
    size_t seen = 0, width = 0;
    // Finds the smallest width that at least 95 % of the lines with text fit in. The last bucket
    // brings seen up to text, so the loop breaks before width reaches 202.
    for (; width < 202; ++width) {
      seen += histogram_[width];
      if (seen * 100 >= text * 95) break;
    }
    size_t near = 0;
    // For a width of 72 this counts lines of 54 bytes and more, and at least 40 % of the lines
    // must be among them.
    for (size_t w = width * 3 / 4; w < 202; ++w) near += histogram_[w];
    bool wrapped = width >= 30 && width <= 100 && near * 10 >= text * 4;
    if (wrapped) {
      wrapWidth_ = width;
      shortLimit_ = width * 3 / 4;
      // With 100 lines of text and 4 blank ones, 400 is at least 104 * 3 = 312, so blank lines
      // separate; only when they are too few are indents tried.
      if (blank_ * 100 >= lines_ * 3) chosen = ParagraphMode::kBlank;
      else if (indented_ * 100 >= text * 3) chosen = ParagraphMode::kIndent;
    }
  }
  // Must be set before Replay: the replayed calls branch on it, and it is never kAuto from here
  // on.
  mode_ = chosen;
  protectShortLines_ = true;
  Replay();
}

void ParagraphShaper::Replay() {
  std::vector<Event> events;
  events.swap(pending_);
  pendingBytes_ = 0;
  for (const Event &e : events) {
    switch (e.kind) {
      case Event::kText: Text(e.data); break;
      case Event::kEnd: End(); break;
      case Event::kMark: DoMark(e.data); break;
    }
  }
}

void ParagraphShaper::Open() {
  sink_->StartParagraph();
  open_ = true;
  // Marks that waited for this paragraph go in ahead of its text.
  for (const std::string &name : marks_) sink_->Mark(name);
  marks_.clear();
}

void ParagraphShaper::Close() {
  // Spaces at a paragraph's end are kept; only a join drops them.
  if (!held_.empty()) sink_->Text(held_);
  held_.clear();
  sink_->EndParagraph();
  open_ = false;
}

void ParagraphShaper::DoMark(const std::string &name) {
  // Before the line's text it is not yet known whether the line joins the open paragraph, so the
  // mark waits for Open. marked_ then makes Settle start a new paragraph, which gives the mark a
  // paragraph start to stand at.
  bool beforeText = mode_ == ParagraphMode::kLine ? !inLine_ : !lineText_;
  if (beforeText) {
    marks_.push_back(name);
    marked_ = true;
  } else {
    // Held spaces came before the mark, so they go out first.
    if (!held_.empty()) sink_->Text(held_);
    held_.clear();
    sink_->Mark(name);
  }
}

void ParagraphShaper::Text(std::string_view bytes) {
  if (mode_ == ParagraphMode::kLine) {
    if (!inLine_) Open();
    inLine_ = true;
    sink_->Text(bytes);
    return;
  }
  inLine_ = true;
  lineLength_ += bytes.size();
  if (!lineText_) {
    size_t first = white_.Leading(bytes);
    if (first == bytes.size()) {
      // A line's white space may come in several calls; it gathers here until text follows or the
      // line ends blank.
      lead_.append(bytes);
      return;
    }
    lead_.append(bytes.substr(0, first));
    bytes.remove_prefix(first);
    lineText_ = true;
    Settle(!lead_.empty());
  }
  size_t end = white_.TextEnd(bytes);
  if (end == 0) {
    // Blank so far, but more text may follow on this line; the next call with text lets it out.
    held_.append(bytes);
    return;
  }
  if (!held_.empty()) sink_->Text(held_);
  held_.assign(bytes.substr(end));
  sink_->Text(bytes.substr(0, end));
}

// Runs once for each line with text, at its first byte that is not blank. boundary_ says that the
// line before left its paragraph open; a join then takes none of the mode's signs of a new
// paragraph.
void ParagraphShaper::Settle(bool startsWithSpace) {
  bool join = boundary_ && !marked_;
  if (join && mode_ == ParagraphMode::kIndent && startsWithSpace) join = false;
  if (join && protectShortLines_ && previousShort_) join = false;
  // Under auto's blank rule an indented line inside a block is verse or a
  // quotation set apart, not a wrapped line.
  if (join && protectShortLines_ && mode_ == ParagraphMode::kBlank && startsWithSpace) join = false;
  if (join) {
    // The spaces around the line break become one: "abc  " followed by "  def" in blank mode,
    // without short-line protection, gives "abc def".
    held_.clear();
    sink_->Text(" ");
  } else {
    if (boundary_) Close();
    Open();
    if (!lead_.empty()) sink_->Text(lead_);
  }
  boundary_ = false;
  lead_.clear();
}

void ParagraphShaper::End() {
  if (mode_ == ParagraphMode::kLine) {
    if (!inLine_) Open();
    Close();
  } else if (!lineText_) {
    // A blank line ends the paragraph before it and stays, empty.
    if (boundary_) Close();
    boundary_ = false;
    Open();
    held_.clear();
    // A line with a mark before its text, such as a heading, stands alone: Settle kept it apart
    // from the line before, and closing here keeps the next one apart.
    Close();
  } else if (marked_) {
    Close();
    boundary_ = false;
  } else {
    boundary_ = true;
    // With a width of 72 the limit is 54, so a line of 40 bytes counts as short, and under
    // protectShortLines_ the next line starts a new paragraph. The length includes the indent.
    previousShort_ = lineLength_ < shortLimit_;
  }
  inLine_ = lineText_ = marked_ = false;
  lead_.clear();
  lineLength_ = 0;
}

}  // namespace tool
