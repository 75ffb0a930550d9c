#include "tool/text_source.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "palmdoc/format.h"
#include "palmdoc/hostlib.h"

namespace tool {

namespace {
constexpr size_t kMaxRun = SDM_TOKEN_BUFFER_SIZE;  // what one token carries
constexpr uint16_t kTwelvePoint = 240;             // in twentieths of a point
constexpr int16_t kMarkKind = SDM_EXT_MARK;

std::string Int16(int16_t v) { return std::string(reinterpret_cast<const char *>(&v), 2); }

bool IsAscii(const std::string &s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}
}  // namespace

TextSource::TextSource(FILE *in, const std::string &encoding)
    : in_(in), toStandard_(encoding, "WINDOWS-1252"), utf8_(encoding == "UTF-8") {}

TextSource::~TextSource() {
  if (hasPattern_) regfree(&pattern_);
}

void TextSource::SetTargetCharset(const std::string &name) {
  if (!name.empty()) toTarget_ = std::make_unique<Converter>("WINDOWS-1252", name);
}

bool TextSource::SetBookmarkPattern(const std::string &pattern, std::string *error) {
  int rc = regcomp(&pattern_, pattern.c_str(), REG_EXTENDED | REG_NOSUB);
  if (rc != 0) {
    char msg[256];
    regerror(rc, &pattern_, msg, sizeof msg);
    *error = msg;
    return false;
  }
  hasPattern_ = true;
  return true;
}

void TextSource::Queue(uint16_t code, std::string data) {
  queue_.push_back({code, std::move(data)});
}

// Text runs of at most 2048 bytes, cut after a space where one is near, so
// that no word is split between two runs. The space is looked for in the
// second half of the run only: a line without spaces costs no more than any
// other (a search back to the line's start made it quadratic).
void TextSource::QueueText(const std::string &text) {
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

// The bytes of a line that a database keeps: all but CR and 00..08, and
// none of the white space before the document's first visible character.
// Never more than the database will hold, so a limit on it is never wrong.
void TextSource::CountText(const std::string &line) {
  size_t i = 0;
  for (; !textStarted_ && i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\r' || c <= 0x08 || c == ' ' || c == '\t' || c == '\f') continue;
    textStarted_ = true;
    ++textBytes_;
  }
  // Past the start, eight bytes at a time: a word with no byte below 0x0E
  // (nearly every word of a text) is kept whole; only others are looked at
  // byte by byte. (x - 0x0E0E..) & ~x & 0x8080.. is nonzero exactly when
  // some byte of x is below 0x0E.
  auto keep = [](unsigned char c) { return static_cast<uint64_t>(c > 0x08 && c != '\r'); };
  uint64_t kept = 0;
  for (; i + 8 <= line.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, line.data() + i, 8);
    if (((x - 0x0E0E0E0E0E0E0E0Eull) & ~x & 0x8080808080808080ull) == 0) {
      kept += 8;
      continue;
    }
    for (size_t k = 0; k < 8; ++k) kept += keep(static_cast<unsigned char>(line[i + k]));
  }
  for (; i < line.size(); ++i) kept += keep(static_cast<unsigned char>(line[i]));
  textBytes_ += kept;
}

uint64_t TextSource::Capacity() const {
  uint64_t records = pd::doc::kMaxRecords - 1;  // record 0
  records = bookmarks_ < records ? records - bookmarks_ : 0;
  return records * pd::doc::kTextRecordSize;
}

void TextSource::QueuePiece(const std::string &raw, bool first, bool last) {
  bool ascii = utf8_ && IsAscii(raw);
  std::string line = ascii ? raw : toStandard_.Convert(raw, &lost_);
  if (toTarget_ && !IsAscii(line)) toTarget_->Convert(line, &lost_);
  if (limited_) CountText(line);
  if (first) StartParagraph(raw, line);
  size_t at = 0;
  for (;;) {
    size_t ff = line.find('\f', at);
    QueueText(line.substr(at, ff == std::string::npos ? std::string::npos : ff - at));
    if (ff == std::string::npos) break;
    Queue(SDM_GET_PAGE_BREAK);
    at = ff + 1;
  }
  if (last) Queue(SDM_GET_GROUP_END);
}

void TextSource::StartParagraph(const std::string &raw, const std::string &line) {
  Queue(SDM_GET_GROUP_START, Int16(SDM_GROUP_PARAGRAPH));
  if (!formatSent_) {
    // A 12-point font gives the line-width model its character width.
    std::string format(SDM_CHAR_FORMAT_SIZE, '\0');
    std::memcpy(&format[SDM_CHAR_FORMAT_FONT_SIZE], &kTwelvePoint, sizeof kTwelvePoint);
    Queue(SDM_GET_CHAR_FORMAT, format);
    formatSent_ = true;
  }
  if (hasPattern_ && regexec(&pattern_, raw.c_str(), 0, nullptr, 0) == 0) {
    std::string mark(SDM_EXT_HEADER_SIZE + SDM_MARK_RECORD_SIZE, '\0');
    uint16_t header[3] = {static_cast<uint16_t>(kMarkKind), SDM_EXT_SUBKIND_BOOKMARK,
                          SDM_MARK_RECORD_SIZE};
    static_assert(sizeof header == SDM_EXT_HEADER_SIZE, "kind, subkind, length");
    std::memcpy(&mark[0], header, sizeof header);
    // The name is the line's text, without leading white space.
    size_t start = line.find_first_not_of(" \t");
    std::string name = start == std::string::npos ? "" : line.substr(start, 255);
    std::memcpy(&mark[SDM_EXT_HEADER_SIZE + SDM_MARK_NAME_OFFSET], name.data(), name.size());
    Queue(SDM_GET_EXTENSION, mark);
    ++bookmarks_;
  }
}

// Where to cut a piece of a line that goes on: after a byte that is never
// part of a longer character (below 0x80 in UTF-8, below 0x40 in the
// single- and double-byte sets), looked for near the end of the piece.
size_t TextSource::CutPoint(const char *p, size_t n) const {
  unsigned char limit = utf8_ ? 0x80 : 0x40;
  for (size_t back = 0; back < 256 && back < n; ++back)
    if (static_cast<unsigned char>(p[n - 1 - back]) < limit) return n - back;
  return n;
}

bool TextSource::ReadPiece(std::string *piece, bool *lineEnded) {
  for (;;) {
    const char *start = buffer_.data() + bufferPos_;
    size_t have = buffer_.size() - bufferPos_;
    const void *nl = std::memchr(start, '\n', have);
    size_t take = 0;
    if (nl != nullptr) {
      take = static_cast<size_t>(static_cast<const char *>(nl) - start) + 1;
      *lineEnded = true;
    } else if (have >= kPiece || (inputEnded_ && have > 0)) {
      take = inputEnded_ && have < kPiece ? have : CutPoint(start, kPiece);
      *lineEnded = inputEnded_ && take == have;
    } else if (inputEnded_) {
      return false;  // nothing left
    }
    if (take > 0) {
      size_t len = take;
      if (*lineEnded && len && start[len - 1] == '\n') --len;
      if (*lineEnded && len && start[len - 1] == '\r') --len;
      piece->assign(start, len);
      bufferPos_ += take;
      bytesRead_ += take;
      return true;
    }
    // Keep what is left, read more after it.
    buffer_.erase(0, bufferPos_);
    bufferPos_ = 0;
    size_t old = buffer_.size();
    buffer_.resize(old + kPiece);
    errno = 0;
    size_t got = std::fread(&buffer_[old], 1, kPiece, in_);
    buffer_.resize(old + got);
    if (got == 0) {
      if (std::ferror(in_)) {
        readError_ = errno != 0 ? errno : EIO;
        return false;
      }
      inputEnded_ = true;
    }
  }
}

int16_t TextSource::Next(uint16_t *code, const uint8_t **data, size_t *length) {
  if (!started_) {
    started_ = true;
    Queue(SDM_GET_GROUP_START, Int16(SDM_GROUP_DOCUMENT));
  }
  while (queue_.empty() && !ended_) {
    // The input is read in pieces of at most 64 KB, a long line in several:
    // memory stays the same whatever the lines are like.
    bool lineEnded = false;
    if (!ReadPiece(&piece_, &lineEnded)) {
      // Only the end of the input ends the document; a read error fails the
      // export (the filter hands the code back unchanged).
      if (readError_ != 0) return kReadFailed;
      ended_ = true;
      if (inLine_) Queue(SDM_GET_GROUP_END);
      Queue(SDM_GET_GROUP_END);
      break;
    }
    QueuePiece(piece_, !inLine_, lineEnded);
    inLine_ = !lineEnded;
    if (limited_ && textBytes_ > Capacity()) return kTooLong;
  }
  if (queue_.empty()) return sdm::kExhausted;
  current_ = std::move(queue_.front());
  queue_.pop_front();
  *code = current_.code;
  *data = reinterpret_cast<const uint8_t *>(current_.data.data());
  *length = current_.data.size();
  return 0;
}

}  // namespace tool
