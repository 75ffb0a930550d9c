#include "tool/text/detect.h"

#include <iconv.h>
#include <strings.h>
#include <uchardet/uchardet.h>

#include <cerrno>
#include <cstring>

#include "tool/text/utf8.h"

namespace tool {

std::string ByteOrderMark(std::string_view head, size_t *length) {
  static const struct {
    const char *bytes;
    size_t length;
    const char *name;
  } kMarks[] = {
      // UTF-32LE before UTF-16LE: its mark begins with the other's.
      {"\xFF\xFE\x00\x00", 4, "UTF-32LE"}, {"\x00\x00\xFE\xFF", 4, "UTF-32BE"},
      {"\xEF\xBB\xBF", 3, "UTF-8"},        {"\xFF\xFE", 2, "UTF-16LE"},
      {"\xFE\xFF", 2, "UTF-16BE"},
  };
  for (const auto &m : kMarks) {
    if (head.size() >= m.length && std::memcmp(head.data(), m.bytes, m.length) == 0) {
      *length = m.length;
      return m.name;
    }
  }
  *length = 0;
  return "";
}

CharsetDetector::CharsetDetector() : detector_(uchardet_new()) {}

CharsetDetector::~CharsetDetector() { uchardet_delete(detector_); }

void CharsetDetector::Feed(const char *data, size_t n) {
  constexpr size_t kBlock = 4096;
  for (size_t at = 0; at < n && !ended_ && !full(); at += kBlock) {
    size_t len = n - at < kBlock ? n - at : kBlock;
    size_t high = 0;
    for (size_t i = 0; i < len; ++i) high += static_cast<unsigned char>(data[at + i]) >= 0x80;
    if (high == 0) continue;
    uchardet_handle_data(detector_, data + at, len);
    fed_ += len;
    high_ += high;
  }
}

std::string CharsetDetector::Result() {
  if (!ended_) {
    uchardet_data_end(detector_);
    ended_ = true;
  }
  const char *found = uchardet_get_charset(detector_);
  if (found == nullptr || *found == '\0' || strcasecmp(found, "ASCII") == 0) return "";
  std::string name = found;
  if (strcasecmp(found, "ISO-8859-1") == 0) name = "WINDOWS-1252";
  // A text that is nearly all ASCII with a few typographic quotes or
  // accents gets a Mac set now and then; such a text is Windows-1252 far
  // more often (a real Mac or Cyrillic text has many more such bytes).
  if (strncasecmp(found, "MAC", 3) == 0 && high_ * 20 < fed_) name = "WINDOWS-1252";
  return IconvKnows(name) ? name : "";
}

SetGuess GuessTextSet(std::string_view sample) {
  if (utf8::IsAscii(sample)) return {"WINDOWS-1252", SetGuess::kAscii};
  size_t valid = 0;
  utf8::Check check = utf8::Validate(sample.data(), sample.size(), &valid);
  // A sample cut off inside a character is still UTF-8.
  if (check == utf8::Check::kValid ||
      (check == utf8::Check::kIncomplete && sample.size() - valid < 4))
    return {"UTF-8", SetGuess::kUtf8};
  CharsetDetector detector;
  detector.Feed(sample.data(), sample.size());
  std::string found = detector.Result();
  if (found.empty() || found == "UTF-8") return {"WINDOWS-1252", SetGuess::kFallback};
  return {found, SetGuess::kDetected};
}

bool IconvKnows(const std::string &name) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

namespace {
// Converts each of the 256 bytes alone: false when one begins a sequence,
// or (ascii) when an ASCII byte does not stay itself.
bool ProbeBytes(const std::string &name, bool ascii) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool single = true;
  for (int b = 0; b < 256 && single; ++b) {
    char in = static_cast<char>(b);
    char *src = &in;
    size_t left = 1;
    char out[8];
    char *dst = out;
    size_t room = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &src, &left, &dst, &room);
    if (r == static_cast<size_t>(-1) && errno == EINVAL) single = false;  // begins a sequence
    // ASCII must stay itself: not so in UTF-16, UTF-7 or EBCDIC sets.
    if (ascii && b < 0x80 && (r == static_cast<size_t>(-1) || dst - out != 1 || out[0] != in))
      single = false;
  }
  iconv_close(cd);
  return single;
}
}  // namespace

bool IsSingleByteSet(const std::string &name) { return ProbeBytes(name, false); }

bool IsSingleByteAsciiSet(const std::string &name) { return ProbeBytes(name, true); }

}  // namespace tool
