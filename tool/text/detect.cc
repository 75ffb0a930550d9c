#include "tool/text/detect.h"

#include <iconv.h>
#include <strings.h>
#include <uchardet/uchardet.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tool/text/charset.h"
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

namespace {

// The unit of `bytes` bytes at p, low byte first when little.
uint32_t Unit(const unsigned char *p, size_t bytes, bool little) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v = (v << 8) | p[little ? bytes - 1 - i : i];
  return v;
}

bool LooksLikeUtf32(std::string_view head, bool little) {
  const auto *p = reinterpret_cast<const unsigned char *>(head.data());
  size_t units = head.size() / 4, bmp = 0, ascii = 0;
  if (units < 2) return false;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = Unit(p + 4 * i, 4, little);
    bool control =
        (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || (c >= 0x7F && c < 0xA0);
    if (c == 0 || control || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    bmp += c < 0x10000;
    ascii += c < 0x80;
  }
  return bmp * 10 >= units * 9 && ascii * 10 >= units;
}

bool LooksLikeUtf16(std::string_view head, bool little) {
  const auto *p = reinterpret_cast<const unsigned char *>(head.data());
  size_t units = head.size() / 2, zeroHigh = 0, zeroLow = 0;
  if (units < 2) return false;
  if (units < 8) return false;  // too few to tell
  bool highSurrogate = false;
  for (size_t i = 0; i < units; ++i) {
    const unsigned char *u = p + 2 * i;
    unsigned char high = little ? u[1] : u[0], low = little ? u[0] : u[1];
    zeroHigh += high == 0;
    zeroLow += low == 0;
    uint32_t c = Unit(u, 2, little);
    bool isLow = c >= 0xDC00 && c < 0xE000;
    // NUL, controls other than tab and line ends, surrogates out of pairs:
    // not text.
    bool control =
        (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || (c >= 0x7F && c < 0xA0);
    if (c == 0 || control || isLow != highSurrogate) return false;
    highSurrogate = c >= 0xD800 && c < 0xDC00;
  }
  // Spaces and line ends alone are more than one unit in ten of a text;
  // a NUL low byte is a character U+xx00, rare in any script.
  return zeroHigh * 10 >= units && zeroLow * 50 <= units && zeroLow * 10 <= zeroHigh;
}

// The Windows set of the script an ISO-8859 or Mac set is for.
std::string WindowsSetFor(const std::string &found) {
  static const struct {
    const char *iso, *windows;
  } kScripts[] = {{"ISO-8859-1", "WINDOWS-1252"},  {"ISO-8859-15", "WINDOWS-1252"},
                  {"ISO-8859-2", "WINDOWS-1250"},  {"ISO-8859-16", "WINDOWS-1250"},
                  {"ISO-8859-5", "WINDOWS-1251"},  {"ISO-8859-7", "WINDOWS-1253"},
                  {"ISO-8859-9", "WINDOWS-1254"},  {"ISO-8859-4", "WINDOWS-1257"},
                  {"ISO-8859-13", "WINDOWS-1257"}, {"ISO-8859-8", "WINDOWS-1255"},
                  {"ISO-8859-6", "WINDOWS-1256"},  {"MAC-CYRILLIC", "WINDOWS-1251"},
                  {"MACCYRILLIC", "WINDOWS-1251"}};
  for (const auto &s : kScripts)
    if (strcasecmp(found.c_str(), s.iso) == 0) return s.windows;
  if (strncasecmp(found.c_str(), "MAC", 3) == 0) return "WINDOWS-1252";
  return "";
}

// Windows-1252's punctuation and symbols from 0x80 up: what a mostly-English
// text has beyond ASCII (quotes, dashes, bullets, ellipses, no-break spaces,
// the euro, copyright and degree signs, guillemets, the section sign).
bool IsTypographic1252(unsigned char b) {
  switch (b) {
    case 0x80:
    case 0x82:
    case 0x84:
    case 0x85:
    case 0x86:
    case 0x87:
    case 0x89:
    case 0x8B:
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97:
    case 0x99:
    case 0x9B:
    case 0xA0:
    case 0xA2:
    case 0xA3:
    case 0xA5:
    case 0xA7:
    case 0xA9:
    case 0xAB:
    case 0xAE:
    case 0xB0:
    case 0xB1:
    case 0xB6:
    case 0xB7:
    case 0xBB: return true;
    default: return false;
  }
}

}  // namespace

std::string WideFormByNuls(std::string_view head) {
  if (head.size() > 64 * 1024) head = head.substr(0, 64 * 1024);
  if (head.find('\0') == std::string_view::npos) return "";
  // UTF-32 first: its NUL high halves look like UTF-16's too.
  if (LooksLikeUtf32(head, true)) return "UTF-32LE";
  if (LooksLikeUtf32(head, false)) return "UTF-32BE";
  if (LooksLikeUtf16(head, true)) return "UTF-16LE";
  if (LooksLikeUtf16(head, false)) return "UTF-16BE";
  return "";
}

std::string CorrectGuess(const std::string &found, size_t fed, size_t high, size_t c1,
                         size_t typographic) {
  bool mostlyAscii = high * 20 < fed;
  // Quotes, dashes and bullets alone (a list, a page of English): the
  // Western set, whose letters such a text does not use.
  if (typographic * 10 >= high * 9 || (mostlyAscii && typographic * 2 >= high))
    return "WINDOWS-1252";
  if (c1 > 0) {
    std::string windows = WindowsSetFor(found);
    if (!windows.empty()) return windows;
  }
  if (strcasecmp(found.c_str(), "ISO-8859-1") == 0) return "WINDOWS-1252";
  // A text that is nearly all ASCII with a few accents gets a Mac set now
  // and then; such a text is Windows-1252 far more often (a real Mac or
  // Cyrillic text has many more such bytes).
  if (strncasecmp(found.c_str(), "MAC", 3) == 0 && mostlyAscii) return "WINDOWS-1252";
  return found;
}

CharsetDetector::CharsetDetector() : detector_(uchardet_new()) {}

CharsetDetector::~CharsetDetector() { uchardet_delete(detector_); }

void CharsetDetector::Feed(const char *data, size_t n) {
  constexpr size_t kBlock = 4096;
  for (size_t at = 0; at < n && !ended_ && !full(); at += kBlock) {
    size_t len = n - at < kBlock ? n - at : kBlock;
    size_t high = 0, c1 = 0, typographic = 0;
    for (size_t i = 0; i < len; ++i) {
      auto b = static_cast<unsigned char>(data[at + i]);
      if (b < 0x80) continue;
      ++high;
      c1 += b < 0xA0;
      typographic += IsTypographic1252(b);
    }
    if (high == 0) continue;
    uchardet_handle_data(detector_, data + at, len);
    fed_ += len;
    high_ += high;
    c1_ += c1;
    typographic_ += typographic;
  }
}

std::string CharsetDetector::Result() {
  if (!ended_) {
    uchardet_data_end(detector_);
    ended_ = true;
  }
  const char *found = uchardet_get_charset(detector_);
  if (found == nullptr || *found == '\0' || strcasecmp(found, "ASCII") == 0) return "";
  std::string name = CorrectGuess(found, fed_, high_, c1_, typographic_);
  if (strcasecmp(name.c_str(), "UTF-8") == 0) return "";  // the bytes are not UTF-8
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
  iconv_t cd = OpenIconv("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

namespace {
// One byte converted alone, from a fresh state: iconv's answer, with the
// bytes it wrote in out (*written of them).
size_t ConvertAlone(iconv_t cd, char in, char (&out)[8], ptrdiff_t *written) {
  char *src = &in;
  size_t left = 1;
  char *dst = out;
  size_t room = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t r = iconv(cd, &src, &left, &dst, &room);
  if (r != static_cast<size_t>(-1)) iconv(cd, nullptr, nullptr, &dst, &room);
  *written = dst - out;
  return r;
}

// Whether byte b stays itself, alone, in UTF-8.
bool StaysItself(iconv_t cd, int b) {
  char out[8];
  ptrdiff_t n = 0;
  size_t r = ConvertAlone(cd, static_cast<char>(b), out, &n);
  return r != static_cast<size_t>(-1) && n == 1 && out[0] == static_cast<char>(b);
}

// Converts each of the 256 bytes alone: false when one begins a sequence,
// or (ascii) when an ASCII byte does not stay itself.
bool ProbeBytes(const std::string &name, bool ascii) {
  iconv_t cd = OpenIconv("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool single = true;
  for (int b = 0; b < 256 && single; ++b) {
    char out[8];
    ptrdiff_t n = 0;
    size_t r = ConvertAlone(cd, static_cast<char>(b), out, &n);
    if (r == static_cast<size_t>(-1) && errno == EINVAL) single = false;  // begins a sequence
    // ASCII must stay itself: not so in UTF-16, UTF-7 or EBCDIC sets.
    if (ascii && b < 0x80 && !StaysItself(cd, b)) single = false;
  }
  iconv_close(cd);
  return single;
}
}  // namespace

bool IsSingleByteSet(const std::string &name) { return ProbeBytes(name, false); }

bool IsSingleByteAsciiSet(const std::string &name) { return ProbeBytes(name, true); }

bool KeepsAscii(const std::string &name) {
  iconv_t cd = OpenIconv("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool kept = true;
  for (int b = 1; b < 0x80 && kept; ++b) kept = StaysItself(cd, b);
  iconv_close(cd);
  return kept;
}

}  // namespace tool
