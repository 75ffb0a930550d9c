#include "tool/text/detect.h"

#include <iconv.h>
#include <strings.h>
#include <uchardet/uchardet.h>

#include <cctype>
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

namespace {

// One East Asian set's byte structure: which bytes lead a character of two,
// which may follow, and which pairs are the set's common characters.
struct DoubleByteSet {
  const char *name;
  bool (*lead)(unsigned char);
  bool (*trail)(unsigned char);
  bool (*common)(unsigned char lead, unsigned char trail);
  bool singleKana;  // A1..DF are half-width katakana of one byte (CP932)
};

const DoubleByteSet kDoubleByteSets[] = {
    {"SHIFT_JIS",
     [](unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); },
     [](unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; },
     // Punctuation, hiragana and katakana, the first level of kanji.
     [](unsigned char l, unsigned char) { return l <= 0x83 || (l >= 0x88 && l <= 0x98); }, true},
    {"GBK", [](unsigned char b) { return b >= 0x81 && b <= 0xFE; },
     [](unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; },
     // GB2312's symbols and its first level of hanzi.
     [](unsigned char l, unsigned char t) {
       return t >= 0xA1 && ((l >= 0xA1 && l <= 0xA9) || (l >= 0xB0 && l <= 0xD7));
     },
     false},
    {"BIG5", [](unsigned char b) { return b >= 0xA1 && b <= 0xF9; },
     [](unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); },
     // Symbols and the frequent characters.
     [](unsigned char l, unsigned char) { return l >= 0xA1 && l <= 0xC6; }, false},
    {"EUC-KR", [](unsigned char b) { return b >= 0x81 && b <= 0xFE; },
     [](unsigned char b) {
       return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
     },
     // KS X 1001's symbols, jamo and Hangul syllables.
     [](unsigned char l, unsigned char t) {
       return t >= 0xA1 && ((l >= 0xA1 && l <= 0xAC) || (l >= 0xB0 && l <= 0xC8));
     },
     false},
};

// The share of common characters among the set's characters in bytes, in
// thousandths; -1 when the bytes do not fit the set or hold too few.
int CommonShare(const DoubleByteSet &set, std::string_view bytes) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t n = bytes.size(), characters = 0, common = 0;
  for (size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
    } else if (set.singleKana && b >= 0xA1 && b <= 0xDF) {
      // Half-width katakana: rare in text, and what Windows-1252's
      // capitals with accents look like.
      ++characters;
      ++i;
    } else if (set.lead(b) && i + 1 < n && set.trail(p[i + 1])) {
      ++characters;
      common += set.common(b, p[i + 1]);
      i += 2;
    } else if (i + 1 == n && set.lead(b)) {
      break;  // a sample cut inside its last character
    } else {
      return -1;
    }
  }
  if (characters < 2) return -1;
  return static_cast<int>(common * 1000 / characters);
}

}  // namespace

std::string EastAsianSetOf(std::string_view bytes, const std::string &hint) {
  constexpr int kCommonEnough = 800;
  // Korean puts spaces between its words, Chinese and Japanese do not: a
  // Hangul text reads as common hanzi in GBK too.
  bool spaced = false;
  for (size_t i = 1; i + 1 < bytes.size() && !spaced; ++i)
    spaced = bytes[i] == ' ' && static_cast<unsigned char>(bytes[i - 1]) >= 0x80 &&
             static_cast<unsigned char>(bytes[i + 1]) >= 0x80;
  const char *best = nullptr;
  int bestShare = -1;
  for (const DoubleByteSet &set : kDoubleByteSets) {
    int share = CommonShare(set, bytes);
    if (share < kCommonEnough) continue;
    if (spaced && std::strcmp(set.name, "EUC-KR") == 0) share += 1000;
    bool hinted = strcasecmp(IconvName(hint).c_str(), IconvName(set.name).c_str()) == 0 ||
                  (strcasecmp(hint.c_str(), "UHC") == 0 && std::strcmp(set.name, "EUC-KR") == 0);
    if (hinted) return set.name;
    if (share > bestShare) {
      best = set.name;
      bestShare = share;
    }
  }
  return best ? best : "";
}

bool HasByteWindows1252Lacks(std::string_view bytes) {
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return true;
  }
  return false;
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
  SetGuess::How how = detector.tooShort() ? SetGuess::kShort : SetGuess::kDetected;
  if (std::string east = EastAsianRescue(sample, found, detector.tooShort()); !east.empty())
    return {east, how};
  if (found.empty()) return {"WINDOWS-1252", SetGuess::kFallback};
  return {found, how};
}

namespace {
// Whether c is a letter of the scripts the single-byte sets hold (Latin
// beyond ASCII, Greek, Cyrillic, Hebrew, Arabic), not a symbol.
bool IsLetter(char32_t c) {
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x52F) ||
         (c >= 0x5D0 && c <= 0x5EA) || (c >= 0x620 && c <= 0x64A) || (c >= 0x1E00 && c <= 0x1EFF);
}

// Whether c is a capital of Latin-1, Greek or Cyrillic.
bool IsCapital(char32_t c) {
  return (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x386 && c <= 0x3AB && c != 0x390) ||
         (c >= 0x400 && c <= 0x42F);
}

// The share of a single-byte set's reading of bytes, from 0x80 up, that
// is letters as a text has them, in thousandths (1000 when the set lacks
// none of them): a symbol is none, nor a capital right after a small
// letter ("ΔγΊΓΚ"), which a word of a real text does not have but a few
// characters of Chinese read in a Greek set do.
int LetterShare(std::string_view bytes, const std::string &set) {
  iconv_t cd = OpenIconv("UTF-32LE", set);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 1000;
  size_t high = 0, letters = 0;
  bool afterSmall = false;  // the character before was a small letter
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80) {
      afterSmall = std::islower(static_cast<unsigned char>(c)) != 0;
      continue;
    }
    char in = c, out[16];
    char *src = &in, *dst = out;
    size_t left = 1, room = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    ++high;
    if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || dst - out < 4) {
      afterSmall = false;
      continue;
    }
    auto *u = reinterpret_cast<unsigned char *>(out);
    char32_t ch = u[0] | u[1] << 8 | u[2] << 16 | static_cast<char32_t>(u[3]) << 24;
    bool letter = IsLetter(ch), capital = IsCapital(ch);
    letters += letter && !(capital && afterSmall);
    afterSmall = letter && !capital;
  }
  iconv_close(cd);
  return high ? static_cast<int>(letters * 1000 / high) : 1000;
}
}  // namespace

std::string EastAsianRescue(std::string_view bytes, const std::string &found, bool tooShort) {
  bool western = found.empty() || strcasecmp(found.c_str(), "WINDOWS-1252") == 0;
  bool single = !found.empty() && IsSingleByteSet(found);
  if (!western && !single) return "";
  if (western && !tooShort && !HasByteWindows1252Lacks(bytes)) return "";
  bytes = bytes.substr(0, 64 * 1024);
  // A short text in another single-byte set stands when its reading is
  // letters: a few characters of Chinese read as Arabic or Greek are
  // symbols as much as letters (´؛أك²»¾).
  if (!western && (!tooShort || LetterShare(bytes, found) >= 800)) return "";
  return EastAsianSetOf(bytes, found);
}

std::string NameSet(const SetGuess &text, std::string_view name) {
  if (text.how != SetGuess::kAscii || utf8::IsAscii(name)) return text.name;
  size_t valid = 0;
  return utf8::Validate(name.data(), name.size(), &valid) == utf8::Check::kValid ? "UTF-8"
                                                                                 : text.name;
}

bool IconvWrites(const std::string &name) {
  iconv_t cd = OpenIconv(name, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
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

bool ComposesLetters(const std::string &name) {
  std::string folded;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)))
      folded.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return folded == "CP1258" || folded == "WINDOWS1258" || folded.rfind("TCVN", 0) == 0;
}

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
