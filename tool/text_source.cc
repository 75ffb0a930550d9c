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
  std::free(line_);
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
  for (unsigned char c : line) {
    if (c == '\r' || c <= 0x08) continue;
    if (!textStarted_ && (c == ' ' || c == '\t' || c == '\f')) continue;
    textStarted_ = true;
    ++textBytes_;
  }
}

uint64_t TextSource::Capacity() const {
  uint64_t records = pd::doc::kMaxRecords - 1;  // record 0
  records = bookmarks_ < records ? records - bookmarks_ : 0;
  return records * pd::doc::kTextRecordSize;
}

void TextSource::QueueLine(const std::string &raw) {
  bool ascii = utf8_ && IsAscii(raw);
  std::string line = ascii ? raw : toStandard_.Convert(raw, &lost_);
  if (toTarget_ && !IsAscii(line)) toTarget_->Convert(line, &lost_);
  if (limited_) CountText(line);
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
  size_t at = 0;
  for (;;) {
    size_t ff = line.find('\f', at);
    QueueText(line.substr(at, ff == std::string::npos ? std::string::npos : ff - at));
    if (ff == std::string::npos) break;
    Queue(SDM_GET_PAGE_BREAK);
    at = ff + 1;
  }
  Queue(SDM_GET_GROUP_END);
}

int16_t TextSource::Next(uint16_t *code, const uint8_t **data, size_t *length) {
  if (!started_) {
    started_ = true;
    Queue(SDM_GET_GROUP_START, Int16(SDM_GROUP_DOCUMENT));
  }
  while (queue_.empty() && !ended_) {
    errno = 0;
    ssize_t n = getline(&line_, &lineCap_, in_);
    if (n < 0) {
      // Only the end of the input ends the document; anything else (a line
      // that does not fit in memory, a read error) fails the export. The
      // filter hands the code back unchanged.
      if (!std::feof(in_)) {
        readError_ = errno != 0 ? errno : EIO;
        return kReadFailed;
      }
      ended_ = true;
      Queue(SDM_GET_GROUP_END);
      break;
    }
    bytesRead_ += static_cast<uint64_t>(n);
    size_t len = static_cast<size_t>(n);
    if (len && line_[len - 1] == '\n') --len;
    if (len && line_[len - 1] == '\r') --len;
    QueueLine(std::string(line_, len));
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
