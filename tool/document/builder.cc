#include "tool/document/builder.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "palmdoc/hostlib.h"
#include "tool/document/records.h"
#include "tool/document/replay.h"
#include "tool/text/utf8.h"

namespace tool {

bool ParseImageMode(const char *word, ImageMode *mode) {
  if (std::strcmp(word, "alt") == 0) *mode = ImageMode::kAlt;
  else if (std::strcmp(word, "placeholder") == 0) *mode = ImageMode::kPlaceholder;
  else if (std::strcmp(word, "none") == 0) *mode = ImageMode::kNone;
  else return false;
  return true;
}
namespace {
constexpr int16_t kLineWidth = 10800;  // twips between the margins of the filter's page
}  // namespace

DocumentBuilder::DocumentBuilder(const std::string &bookSet)
    : toBook_("UTF-8", bookSet), bookSet_(bookSet), multiByte_(IsMultiByteBookSet(bookSet)) {
  Begin(SDM_GROUP_DOCUMENT);
}

void DocumentBuilder::Begin(int16_t group) {
  Flush();
  tokens_.Add(SDM_GET_GROUP_START, &group, sizeof group);
}

void DocumentBuilder::Add(uint16_t code, std::vector<uint8_t> data) {
  Flush();
  tokens_.Add(code, data.data(), data.size());
}

void DocumentBuilder::End() {
  Flush();
  tokens_.Add(SDM_GET_GROUP_END, nullptr, 0);
}

// The character format: 12 points (the line-width model's character
// width), hidden or not.
void DocumentBuilder::Format() {
  std::string format = CharFormatRecord(hidden_);
  Add(SDM_GET_CHAR_FORMAT, std::vector<uint8_t>(format.begin(), format.end()));
  formatSent_ = true;
  pendingFormat_ = false;
}

void DocumentBuilder::StartParagraph() {
  EndParagraph();
  Begin(SDM_GROUP_PARAGRAPH);
  paragraph_ = true;
  spaceArmed_ = spaceDue_ && note_ == 0 && !table_;
  if (spaceArmed_) spaceDue_ = false;
  if (!formatSent_ || pendingFormat_) Format();
  if (note_ == 0 && !table_) {
    // The heading first: the writers make the paragraph's element of it.
    if (heading_ > 0) ToolExtension(kExtHeading, std::to_string(heading_));
    for (const std::string &name : pendingMarks_) Mark(name);
    pendingMarks_.clear();
    for (const std::string &name : pendingAnchors_) ToolExtension(kExtAnchor, name);
    pendingAnchors_.clear();
  }
  heading_ = 0;
}

void DocumentBuilder::EndParagraph() {
  if (!paragraph_) return;
  if (note_ == 0) EndLink();
  if (spaceArmed_) spaceDue_ = true;  // an empty paragraph: the next one has the space
  spaceArmed_ = false;
  End();
  paragraph_ = false;
}

void DocumentBuilder::Separate() {
  if (spacing_ && note_ == 0 && !table_) spaceDue_ = true;
}

void DocumentBuilder::Text(std::string_view utf8) {
  if (utf8.empty() || full_) return;
  if (survey_) survey_->Feed(utf8);
  if (!paragraph_) StartParagraph();
  converted_.clear();
  if (utf8::IsAscii(utf8)) converted_.assign(utf8);
  else toBook_.Convert(utf8, &converted_, &losses_);
  // Runs of at most a token's buffer; control bytes, which the database
  // would count, are not text.
  converted_.erase(
      std::remove_if(converted_.begin(), converted_.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }),
      converted_.end());
  // Every byte counts against the limit: hidden text and notes too.
  if (limit_ > 0 && allBytes_ + converted_.size() > limit_) {
    full_ = true;
    return;
  }
  allBytes_ += converted_.size();
  if (spaceArmed_ && !converted_.empty() && !hidden_) {
    // Space before the paragraph's text: in a database, a line end first.
    std::vector<uint8_t> format(SDM_PARA_FORMAT_SIZE, 0);
    uint16_t before = 240;  // twips: a 12-point line
    std::memcpy(&format[SDM_PARA_FORMAT_SPACE_BEFORE], &before, sizeof before);
    Add(SDM_GET_PARA_FORMAT, std::move(format));
    spaceArmed_ = false;
  }
  // Adjacent text goes into one run, up to what a token carries.
  for (size_t at = 0; at < converted_.size();) {
    size_t n = std::min(SDM_TOKEN_BUFFER_SIZE - run_.size(), converted_.size() - at);
    run_.append(converted_, at, n);
    at += n;
    if (run_.size() == SDM_TOKEN_BUFFER_SIZE) Flush();
  }
  if (!hidden_ && note_ == 0) textBytes_ += converted_.size();
}

void DocumentBuilder::Flush() {
  if (run_.empty()) return;
  tokens_.Add(SDM_GET_TEXT_RUN, run_.data(), run_.size());
  run_.clear();
}

void DocumentBuilder::LineBreak() {
  if (paragraph_) Add(SDM_GET_LINE_BREAK);
}

void DocumentBuilder::PageBreak() {
  EndParagraph();
  if (note_ == 0 && !table_) Add(SDM_GET_PAGE_BREAK);
}

void DocumentBuilder::Bookmark(std::string_view utf8Name) {
  if (note_ > 0 || table_) return;  // bookmarks are kept from the main text
  if (bookmarks_ >= markLimit_) {
    ++dropped_;
    return;
  }
  if (survey_) survey_->Feed(utf8Name);
  std::string name = BookmarkName(toBook_.Convert(utf8Name), nameBytes_);
  if (multiByte_) name.resize(WholeCharacters(bookSet_, name));  // not cut inside a character
  ++bookmarks_;
  // Outside a paragraph it waits for the next one to start.
  if (paragraph_) Mark(name);
  else pendingMarks_.push_back(name);
}

void DocumentBuilder::Mark(const std::string &name) {
  std::string mark = BookmarkRecord(name);
  Add(SDM_GET_EXTENSION, std::vector<uint8_t>(mark.begin(), mark.end()));
}

void DocumentBuilder::StartNote() {
  if (!paragraph_) StartParagraph();
  Begin(SDM_GROUP_NOTE);
  ++note_;
  paragraph_ = false;
}

void DocumentBuilder::EndNote() {
  if (note_ == 0) return;
  EndParagraph();
  End();
  --note_;
  paragraph_ = true;  // back in the paragraph that holds the reference
}

void DocumentBuilder::StartTable(size_t columns) {
  EndParagraph();
  if (table_) return;
  Begin(SDM_GROUP_TABLE);
  table_ = true;
  columns_ = std::clamp<size_t>(columns, 1, SDM_ROW_CELL_COUNT);
}

void DocumentBuilder::StartRow() {
  if (!table_) return;
  EndParagraph();
  // Cells of equal width across the line.
  std::vector<uint8_t> row(SDM_ROW_DEFINITION_SIZE, 0);
  int16_t count = static_cast<int16_t>(columns_);
  std::memcpy(&row[0], &count, sizeof count);
  for (size_t k = 0; k < columns_; ++k) {
    int16_t right =
        static_cast<int16_t>(kLineWidth * static_cast<int>(k + 1) / static_cast<int>(columns_));
    std::memcpy(&row[SDM_ROW_FIRST_CELL + SDM_ROW_CELL_SIZE * k], &right, sizeof right);
  }
  Add(SDM_GET_ROW_START, std::move(row));
}

void DocumentBuilder::NextCell() {
  if (!table_) return;
  EndParagraph();
  Add(SDM_GET_NEXT_CELL);
}

void DocumentBuilder::EndRow() {
  if (!table_) return;
  EndParagraph();
  Add(SDM_GET_ROW_END);
}

void DocumentBuilder::EndTable() {
  if (!table_) return;
  EndParagraph();
  End();
  table_ = false;
}

void DocumentBuilder::Image(ImageKind kind, std::string_view alt) {
  if (!paragraph_) StartParagraph();
  spaceArmed_ = false;  // the placeholder brings its own line ends
  Begin(SDM_GROUP_GRAPHIC);
  int16_t value = kind;
  Add(SDM_GET_GRAPHIC_INFO,
      std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&value),
                           reinterpret_cast<uint8_t *>(&value) + sizeof value));
  End();
  if (alt.empty()) return;
  // The alt text as a paragraph of its own, after the placeholder's line.
  EndParagraph();
  Text(alt);
  EndParagraph();
}

void DocumentBuilder::ToolExtension(uint16_t kind, std::string_view record) {
  record = record.substr(0, 0xFFFF);  // the length the header can give
  std::vector<uint8_t> data(6 + record.size());
  uint16_t header[3] = {kind, 0, static_cast<uint16_t>(record.size())};
  std::memcpy(data.data(), header, sizeof header);
  if (!record.empty()) std::memcpy(data.data() + sizeof header, record.data(), record.size());
  Add(SDM_GET_EXTENSION, std::move(data));
}

void DocumentBuilder::Anchor(std::string_view utf8Name) {
  if (!links_ || note_ > 0 || table_ || utf8Name.empty()) return;
  if (paragraph_) ToolExtension(kExtAnchor, utf8Name);
  else pendingAnchors_.emplace_back(utf8Name);  // at the next paragraph's start
}

void DocumentBuilder::Heading(int level) {
  if (links_ && note_ == 0 && !table_) heading_ = std::clamp(level, 1, 4);
}

void DocumentBuilder::StartLink(std::string_view utf8Anchor) {
  if (!links_ || note_ > 0 || table_ || utf8Anchor.empty()) return;
  EndLink();
  if (!paragraph_) StartParagraph();
  ToolExtension(kExtLinkStart, utf8Anchor);
  link_ = true;
}

void DocumentBuilder::EndLink() {
  if (!link_) return;
  link_ = false;
  if (paragraph_) ToolExtension(kExtLinkEnd, {});
}

void DocumentBuilder::SetHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  if (paragraph_) Format();
  else pendingFormat_ = true;
}

void DocumentBuilder::Finish() {
  while (note_ > 0) EndNote();
  EndParagraph();
  EndTable();
  if (!pendingMarks_.empty() || !pendingAnchors_.empty()) {
    StartParagraph();  // marks after the last text: at its end
    EndParagraph();
  }
  End();
  tokens_.Rewind();
}

DocumentBuilder::ImageKind DocumentBuilder::KindOf(std::string_view nameOrType) {
  std::string s(nameOrType);
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto has = [&](const char *tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
  };
  if (has(".bmp") || has("/bmp") || has("/x-ms-bmp")) return kBmp;
  if (has(".wmf") || has("/wmf") || has("/x-wmf")) return kWmf;
  if (has(".pict") || has(".pct") || has("/pict")) return kPict;
  if (has(".wpg")) return kWpg;
  return kUnknownImage;
}

}  // namespace tool
