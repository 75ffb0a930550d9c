#include "tool/readers/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "palmdoc/format.h"
#include "palmdoc/hostlib.h"
#include "tool/document/records.h"
#include "tool/text/detect.h"
#include "tool/text/utf8.h"

namespace tool {

namespace {
constexpr size_t kMaxRun = SDM_TOKEN_BUFFER_SIZE;  // what one token carries

std::string Int16(int16_t v) { return std::string(reinterpret_cast<const char *>(&v), 2); }
}  // namespace

TextSource::TextSource(FILE *in, const TextSettings &settings)
    : settings_(settings),
      reader_(in, settings.inputEncoding),
      shaper_(settings.paragraphs, this, WhiteSpace(settings.feedSet)) {}

TextSource::~TextSource() = default;

bool TextSource::Start(std::string *error) {
  try {
    toFeed_ = std::make_unique<Converter>("UTF-8", settings_.feedSet);
    if (!settings_.filterSet.empty()) {
      toFilter_ = std::make_unique<Converter>(settings_.feedSet, settings_.filterSet);
      fromFeed_ = std::make_unique<Converter>(settings_.feedSet, "UTF-8");
    }
  } catch (const std::exception &e) {
    *error = e.what();
    return false;
  }
  multiByteFeed_ = !IsSingleByteSet(settings_.feedSet);
  if (!reader_.Start()) {
    if (reader_.readError() == 0)
      *error = "unknown character set '" + settings_.inputEncoding + "'";
    return false;
  }
  return true;
}

void TextSource::Queue(uint16_t code, std::string_view data) {
  if (head_ == size_) head_ = size_ = 0;  // all handed out: start over
  if (size_ == queue_.size()) queue_.emplace_back();
  Token &t = queue_[size_++];
  t.code = code;
  t.data.assign(data);
}

// Text runs of at most 2048 bytes, cut after a space where one is near, so
// that no word is split between two runs. The space is looked for in the
// second half of the run only: a line without spaces costs no more than any
// other (a search back to the line's start made it quadratic).
void TextSource::QueueText(std::string_view text) {
  size_t at = 0;
  while (text.size() - at > kMaxRun) {
    const char *half = text.data() + at + kMaxRun / 2;
    const void *space = memrchr(half, ' ', kMaxRun / 2);
    size_t cut = space ? static_cast<size_t>(static_cast<const char *>(space) - text.data()) + 1
                       : at + kMaxRun;
    Queue(SDM_GET_TEXT_RUN, text.substr(at, cut - at));
    at = cut;
  }
  if (at < text.size()) Queue(SDM_GET_TEXT_RUN, text.substr(at));
}

// The bytes of the text that a database keeps: all but CR, and none of the
// white space before the document's first visible character. Never more than
// the database will hold, so a limit on it is never wrong.
void TextSource::CountText(std::string_view text) {
  size_t i = 0;
  for (; !textStarted_ && i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == ' ' || c == '\t' || c == '\f') continue;
    textStarted_ = true;
    ++textBytes_;
  }
  // Past the start, eight bytes at a time: a word with no byte below 0x0E
  // (nearly every word of a text) is kept whole; only others are looked at
  // byte by byte. (x - 0x0E0E..) & ~x & 0x8080.. is nonzero exactly when
  // some byte of x is below 0x0E.
  uint64_t kept = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    if (((x - 0x0E0E0E0E0E0E0E0Eull) & ~x & 0x8080808080808080ull) == 0) {
      kept += 8;
      continue;
    }
    for (size_t k = 0; k < 8; ++k) kept += text[i + k] != '\r';
  }
  for (; i < text.size(); ++i) kept += text[i] != '\r';
  textBytes_ += kept;
}

uint64_t TextSource::Capacity() const {
  uint64_t records = pd::doc::kMaxRecords - 1;  // record 0
  records = bookmarks_ < records ? records - bookmarks_ : 0;
  return records * pd::doc::kTextRecordSize;
}

void TextSource::Inexact(const LineReader::Piece &piece, size_t charsBefore,
                         const std::string &character, const std::string &set) {
  problem_ = "line " + std::to_string(piece.line) + ", column " +
             std::to_string(piece.column + charsBefore) + ": '" + character + "' has no form in " +
             set + " (without --strict it is transliterated)";
}

bool TextSource::TakePiece(const LineReader::Piece &piece) {
  if (piece.first && !patterns_.empty() && patterns_.Match(piece.text, &name_)) {
    if (bookmarks_ < kMaxBookmarks) {
      std::string mark = BookmarkName(toFeed_->Convert(name_));
      // A name cut inside a character of a multi-byte set loses that character.
      if (multiByteFeed_) mark.resize(WholeCharacters(settings_.feedSet, mark));
      shaper_.Mark(mark);
      ++bookmarks_;
    } else {
      ++droppedBookmarks_;
    }
  }
  std::string_view text = piece.text;
  if (!utf8::IsAscii(text)) {
    Losses l;
    converted_.clear();
    toFeed_->Convert(text, &converted_, &l);
    if (l.total() > 0) {
      if (settings_.strict) {
        Inexact(piece, utf8::Count(piece.text.substr(0, l.firstOffset)), l.firstCharacter,
                settings_.feedSet);
        return false;
      }
      losses_.Add(l);
    }
    text = converted_;
    if (toFilter_ && !utf8::IsAscii(text)) {
      Losses f;
      toFilter_->Convert(text, &f);
      if (f.total() > 0) {
        // The character as the user wrote it, not in the feed set.
        // (Its bytes as they came when it has no form there either.)
        if (std::string shown = fromFeed_->Convert(f.firstCharacter); !shown.empty())
          f.firstCharacter = shown;
        if (settings_.strict) {
          // The feed set has a byte a character: the offset is the column.
          Inexact(piece, f.firstOffset, f.firstCharacter, settings_.filterSet);
          return false;
        }
        filterLosses_.Add(f);
      }
    }
  }
  if (limited_) CountText(text);
  shaper_.LineText(text);
  if (piece.last) shaper_.LineEnd();
  return true;
}

void TextSource::StartParagraph() {
  Queue(SDM_GET_GROUP_START, Int16(SDM_GROUP_PARAGRAPH));
  if (!formatSent_) {
    Queue(SDM_GET_CHAR_FORMAT, CharFormatRecord());
    formatSent_ = true;
  }
}

void TextSource::Mark(const std::string &name) { Queue(SDM_GET_EXTENSION, BookmarkRecord(name)); }

void TextSource::Text(std::string_view bytes) {
  size_t at = 0;
  for (;;) {
    size_t ff = bytes.find('\f', at);
    std::string_view run =
        bytes.substr(at, ff == std::string_view::npos ? std::string_view::npos : ff - at);
    if (!visibleSeen_) {
      size_t blanks = std::min(run.size(), run.find_first_not_of(" \t\r"));
      for (char c : run.substr(0, blanks)) leadingSpaces_ += c != '\r';
      run.remove_prefix(blanks);
    }
    if (run.find_first_not_of('\r') != std::string_view::npos) {
      endsInRow_ = 0;
      visibleSeen_ = true;
    }
    QueueText(bytes.substr(at, ff == std::string_view::npos ? std::string_view::npos : ff - at));
    if (ff == std::string_view::npos) break;
    Queue(SDM_GET_PAGE_BREAK);
    // A page break in a database is two line ends.
    CountParagraphEnd();
    CountParagraphEnd();
    at = ff + 1;
  }
}

void TextSource::CountParagraphEnd() {
  if (endsInRow_ < 3) {
    ++endsInRow_;
    return;
  }
  if (visibleSeen_) ++extraBlank_;
  else ++leadingBlank_;
}

void TextSource::EndParagraph() {
  CountParagraphEnd();
  Queue(SDM_GET_GROUP_END);
}

int16_t TextSource::Next(uint16_t *code, const uint8_t **data, size_t *length) {
  if (!started_) {
    started_ = true;
    Queue(SDM_GET_GROUP_START, Int16(SDM_GROUP_DOCUMENT));
  }
  while (head_ == size_ && !ended_) {
    LineReader::Piece piece;
    switch (reader_.Next(&piece)) {
      case LineReader::Status::kPiece:
        if (!TakePiece(piece)) return kInexact;
        break;
      case LineReader::Status::kEnd:
        // Only the end of the input ends the document.
        shaper_.Finish();
        Queue(SDM_GET_GROUP_END);
        ended_ = true;
        break;
      case LineReader::Status::kReadError: return kReadFailed;
      case LineReader::Status::kBadText: problem_ = reader_.badText(); return kBadText;
    }
    if (limited_ && textBytes_ > Capacity()) return kTooLong;
  }
  if (head_ == size_) return sdm::kExhausted;
  const Token &t = queue_[head_++];
  *code = t.code;
  *data = reinterpret_cast<const uint8_t *>(t.data.data());
  *length = t.data.size();
  return 0;
}

}  // namespace tool
