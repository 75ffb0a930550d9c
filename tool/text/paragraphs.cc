#include "tool/text/paragraphs.h"

namespace tool {
namespace {

constexpr size_t kSampleLines = 2000;        // what auto looks at before it chooses
constexpr size_t kSampleBytes = 256 * 1024;  // ... or this much text
constexpr std::string_view kWhite = " \t";

}  // namespace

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
  pendingBytes_ += data.size() + 16;
}

void ParagraphShaper::LineText(std::string_view bytes) {
  if (mode_ != ParagraphMode::kAuto) {
    Text(bytes);
    return;
  }
  if (bytes.empty()) return;
  if (sampleLength_ == 0) sampleIndented_ = bytes[0] == ' ' || bytes[0] == '\t';
  if (!sampleText_) sampleText_ = bytes.find_first_not_of(kWhite) != std::string_view::npos;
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
    ++histogram_[sampleLength_ < 201 ? sampleLength_ : 201];
    if (sampleIndented_) ++indented_;
  }
  sampleLength_ = 0;
  sampleText_ = sampleIndented_ = false;
  if (lines_ >= kSampleLines || pendingBytes_ >= kSampleBytes) Decide();
}

void ParagraphShaper::Mark(const std::string &name) {
  if (mode_ == ParagraphMode::kAuto) Record(Event::kMark, name);
  else DoMark(name);
}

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
    for (; width < 202; ++width) {
      seen += histogram_[width];
      if (seen * 100 >= text * 95) break;
    }
    size_t near = 0;
    for (size_t w = width * 3 / 4; w < 202; ++w) near += histogram_[w];
    bool wrapped = width >= 30 && width <= 100 && near * 10 >= text * 4;
    if (wrapped) {
      wrapWidth_ = width;
      shortLimit_ = width * 3 / 4;
      if (blank_ * 100 >= lines_ * 3) chosen = ParagraphMode::kBlank;
      else if (indented_ * 100 >= text * 3) chosen = ParagraphMode::kIndent;
    }
  }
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
  for (const std::string &name : marks_) sink_->Mark(name);
  marks_.clear();
}

void ParagraphShaper::Close() {
  if (!held_.empty()) sink_->Text(held_);
  held_.clear();
  sink_->EndParagraph();
  open_ = false;
}

void ParagraphShaper::DoMark(const std::string &name) {
  bool beforeText = mode_ == ParagraphMode::kLine ? !inLine_ : !lineText_;
  if (beforeText) {
    marks_.push_back(name);
    marked_ = true;
  } else {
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
    size_t first = bytes.find_first_not_of(kWhite);
    if (first == std::string_view::npos) {
      lead_.append(bytes);
      return;
    }
    lead_.append(bytes.substr(0, first));
    bytes.remove_prefix(first);
    lineText_ = true;
    Settle(!lead_.empty());
  }
  size_t last = bytes.find_last_not_of(kWhite);
  if (last == std::string_view::npos) {
    held_.append(bytes);
    return;
  }
  if (!held_.empty()) sink_->Text(held_);
  held_.assign(bytes.substr(last + 1));
  sink_->Text(bytes.substr(0, last + 1));
}

void ParagraphShaper::Settle(bool startsWithSpace) {
  bool join = boundary_ && !marked_;
  if (join && mode_ == ParagraphMode::kIndent && startsWithSpace) join = false;
  if (join && protectShortLines_ && previousShort_) join = false;
  // Under auto's blank rule an indented line inside a block is verse or a
  // quotation set apart, not a wrapped line.
  if (join && protectShortLines_ && mode_ == ParagraphMode::kBlank && startsWithSpace) join = false;
  if (join) {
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
    Close();
  } else if (marked_) {
    Close();
    boundary_ = false;
  } else {
    boundary_ = true;
    previousShort_ = lineLength_ < shortLimit_;
  }
  inLine_ = lineText_ = marked_ = false;
  lead_.clear();
  lineLength_ = 0;
}

}  // namespace tool
