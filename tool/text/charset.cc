#include "tool/text/charset.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tool/text/detect.h"

namespace tool {

void Losses::Add(const Losses &other) {
  if (firstOffset == std::string::npos && other.firstOffset != std::string::npos) {
    firstOffset = other.firstOffset;
    firstCharacter = other.firstCharacter;
    firstForm = other.firstForm;
  }
  transliterated += other.transliterated;
  replaced += other.replaced;
}

void InvalidBytes::Add(const InvalidBytes &other, const std::string &where) {
  if (other.count == 0) return;
  if (count == 0) {
    firstByte = other.firstByte;
    firstWhere = where;
  }
  count += other.count;
}

namespace {

// Whether s is whole UTF-8 (no stray, cut or overlong sequence).
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80                ? 1
               : c >= 0xC2 && c < 0xE0 ? 2
               : c >= 0xE0 && c < 0xF0 ? 3
               : c >= 0xF0 && c < 0xF5 ? 4
                                       : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A character as a message shows it: itself when it is UTF-8 (a control
// character by its code), else its bytes in hex (an invalid byte would
// show as nothing, or garble the line).
std::string Shown(const std::string &bytes) {
  if (!bytes.empty() && IsUtf8(bytes)) return QuotedText(bytes);
  if (bytes.empty()) return "a character";
  std::string out = "the byte" + std::string(bytes.size() > 1 ? "s" : "");
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    out += " 0x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

std::string QuotedText(const std::string &utf8) {
  std::string out;
  size_t controls = 0, characters = 0;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned code = c;
    size_t n = 1;
    // C1 is U+0080..U+009F: 0xC2 then 0x80..0x9F.
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      code = static_cast<unsigned char>(utf8[i + 1]);
      n = 2;
    } else if (c >= 0x80) {
      code = 0xA0;  // any other character: shown as it is
      n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    }
    ++characters;
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "U+%04X", code);
      out += hex;
      ++controls;
    } else {
      out.append(utf8, i, n);
    }
    i += n;
  }
  if (characters == 1 && controls == 1) return out;
  return "'" + out + "'";
}

std::string IconvName(const std::string &label) {
  std::string folded;
  for (char c : label)
    if (std::isalnum(static_cast<unsigned char>(c)))
      folded.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  static const struct {
    const char *label, *name;
  } kNames[] = {
      {"SHIFTJIS", "CP932"}, {"SJIS", "CP932"},   {"MSKANJI", "CP932"},    {"CSSHIFTJIS", "CP932"},
      {"XSJIS", "CP932"},    {"MS932", "CP932"},  {"WINDOWS31J", "CP932"}, {"EUCKR", "CP949"},
      {"CSEUCKR", "CP949"},  {"KOREAN", "CP949"}, {"KSC5601", "CP949"},    {"KSC56011987", "CP949"},
      {"GB2312", "GBK"},     {"CSGB2312", "GBK"}, {"EUCCN", "GBK"},        {"CHINESE", "GBK"},
  };
  for (const auto &n : kNames)
    if (folded == n.label) return n.name;
  return label;
}

iconv_t OpenIconv(const std::string &to, const std::string &from) {
  static const std::string kTranslit = "//TRANSLIT";
  bool translit = to.size() > kTranslit.size() &&
                  to.compare(to.size() - kTranslit.size(), kTranslit.size(), kTranslit) == 0;
  std::string target = translit ? to.substr(0, to.size() - kTranslit.size()) : to;
  const std::string suffix = translit ? kTranslit : "";
  iconv_t cd = iconv_open((IconvName(target) + suffix).c_str(), IconvName(from).c_str());
  // A C library without the table a label means (the browser's has no
  // CP932) converts with the one it knows by the label.
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open((target + suffix).c_str(), from.c_str());
  return cd;
}

std::string DescribeLosses(const Losses &l, const std::string &set) {
  std::string s = std::to_string(l.total()) +
                  (l.total() == 1 ? " character has" : " characters have") + " no form in " + set;
  std::string parts;
  if (l.transliterated) parts = std::to_string(l.transliterated) + " transliterated";
  if (l.replaced) parts += (parts.empty() ? "" : ", ") + std::to_string(l.replaced) + " became '?'";
  return s + ": " + parts + " (the first: " + Shown(l.firstCharacter) + " as '" + l.firstForm +
         "')";
}

std::string DescribeInvalid(const InvalidBytes &invalid, const std::string &set,
                            const std::string &option) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", invalid.firstByte);
  bool one = invalid.count == 1;
  return std::to_string(invalid.count) + (one ? " byte is" : " bytes are") + " not valid " + set +
         ", kept as the Latin-1 character" + (one ? " of its value" : "s of their values") +
         " (the first: " + hex + ", in " +
         (invalid.firstWhere.empty() ? "the text" : invalid.firstWhere) + "); " + option +
         " gives the book's set";
}

size_t WholeCharacters(const std::string &set, std::string_view bytes) {
  constexpr size_t kLongestCharacter = 4;  // UTF-8 and GB18030
  if (bytes.empty()) return 0;
  iconv_t cd = OpenIconv("UTF-8", set);
  if (cd == reinterpret_cast<iconv_t>(-1)) return bytes.size();
  std::string out(bytes.size() * 4 + 16, '\0');
  char *src = const_cast<char *>(bytes.data()), *dst = out.data();
  size_t left = bytes.size(), room = out.size();
  size_t whole = bytes.size();
  while (left > 0) {
    size_t r = iconv(cd, &src, &left, &dst, &room);
    if (r != static_cast<size_t>(-1)) break;
    // The input ends inside a character, unless what is left is longer than
    // any character of our sets: glibc's UTF-8 decoder still takes 0xF8..0xFD
    // to open sequences of five and six bytes, which no text holds.
    if (errno == EINVAL && left <= kLongestCharacter) {
      whole = static_cast<size_t>(src - bytes.data());
      break;
    }
    if (errno != EILSEQ && errno != EINVAL) break;
    ++src;  // a byte that is not of the set: a character of its own
    --left;
  }
  iconv_close(cd);
  return whole;
}

#if defined(__EMSCRIPTEN__)
namespace {
bool IsUnicodeName(const std::string &name) {
  std::string n;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)))
      n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return n.rfind("UTF", 0) == 0 || n.rfind("UCS", 0) == 0 || n == "WCHART";
}
}  // namespace
#endif

namespace {

// Whether name (an iconv name) is a set of two bytes a character whose
// encoder maps some characters one way.
bool MapsOneWay(const std::string &name) {
  for (const char *set : {"CP932", "CP949", "GBK", "CP936", "BIG5", "CP950"})
    if (strcasecmp(name.c_str(), set) == 0) return true;
  return false;
}

// The characters of the Basic Multilingual Plane that iconv writes in set
// and reads back as others, found once a set (a few milliseconds).
const std::vector<bool> &OneWayCharacters(const std::string &set) {
  static std::mutex lock;
  static std::map<std::string, std::vector<bool>> known;
  std::lock_guard<std::mutex> hold(lock);
  auto found = known.find(set);
  if (found != known.end()) return found->second;
  std::vector<bool> &oneWay = known[set];
  oneWay.assign(0x10000, false);
  iconv_t to = OpenIconv(set, "UTF-32LE"), back = OpenIconv("UTF-32LE", set);
  if (to != reinterpret_cast<iconv_t>(-1) && back != reinterpret_cast<iconv_t>(-1)) {
    for (char32_t c = 0x80; c < 0x10000; ++c) {
      if (c >= 0xD800 && c < 0xE000) continue;
      char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF), 0, 0};
      char bytes[16], again[16];
      char *src = in, *dst = bytes;
      size_t left = 4, room = sizeof bytes;
      iconv(to, nullptr, nullptr, nullptr, nullptr);
      if (iconv(to, &src, &left, &dst, &room) == static_cast<size_t>(-1)) continue;
      size_t n = static_cast<size_t>(dst - bytes);
      src = bytes;
      dst = again;
      left = n;
      room = sizeof again;
      iconv(back, nullptr, nullptr, nullptr, nullptr);
      bool same = iconv(back, &src, &left, &dst, &room) != static_cast<size_t>(-1) &&
                  dst - again == 4 && std::memcmp(again, in, 4) == 0;
      oneWay[c] = !same;
    }
  }
  if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);
  if (back != reinterpret_cast<iconv_t>(-1)) iconv_close(back);
  return oneWay;
}

}  // namespace

Converter::Converter(const std::string &from, const std::string &to)
    : fromUtf8_(from == "UTF-8" || from == "utf-8" || from == "UTF8") {
  exact_ = OpenIconv(to, from);
#if defined(__EMSCRIPTEN__)
  // The browser's C library has no transliteration: a character with no
  // exact form becomes the fallback (see Convert).
  translit_ = OpenIconv(to, from);
  legacyTarget_ = !IsUnicodeName(to);
#else
  translit_ = OpenIconv(to + "//TRANSLIT", from);
#endif
  if (exact_ == reinterpret_cast<iconv_t>(-1) || translit_ == reinterpret_cast<iconv_t>(-1)) {
    if (exact_ != reinterpret_cast<iconv_t>(-1)) iconv_close(exact_);
    if (translit_ != reinterpret_cast<iconv_t>(-1)) iconv_close(translit_);
    bool knowsFrom = IconvKnows(from);
    throw std::runtime_error("unknown character set '" + (knowsFrom ? to : from) + "'");
  }
  if (fromUtf8_ && MapsOneWay(IconvName(to))) {
    target_ = to;
    oneWay_ = &OneWayCharacters(IconvName(to));
  }
#if defined(__EMSCRIPTEN__)
  if (legacyTarget_) {
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
    char *in = ascii.data(), buf[256], *o = buf;
    size_t left = ascii.size(), room = sizeof buf;
    asciiKept_ = fromUtf8_ && iconv(exact_, &in, &left, &o, &room) == 0 && left == 0 &&
                 std::string(buf, static_cast<size_t>(o - buf)) == ascii;
  }
#endif
}

Converter::~Converter() {
  iconv_close(exact_);
  iconv_close(translit_);
}

namespace {

void AppendLatin1AsUtf8(unsigned char c, std::string *out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}
}  // namespace

size_t Converter::CharacterLength(const char *p, size_t left) const {
  size_t one = 1;
  if (fromUtf8_ && static_cast<unsigned char>(*p) >= 0xC0) {
    unsigned char lead = static_cast<unsigned char>(*p);
    one = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  }
  return one < left ? one : left;
}

// The state of one Convert call: where it is in the input, and the output.
struct Converter::Run {
  std::string_view in;
  char *src;
  size_t left;
  std::string *out;
  Losses *losses;

  size_t offset() const { return static_cast<size_t>(src - in.data()); }
  void Skip(size_t n) {
    src += n;
    left -= n;
  }
  // One character at src, `one` bytes long, was written as `form`.
  void Note(bool transliterated, size_t one, const std::string &form) const {
    if (!losses) return;
    if (transliterated) ++losses->transliterated;
    else ++losses->replaced;
    if (losses->firstOffset == std::string::npos) {
      losses->firstOffset = offset();
      losses->firstCharacter.assign(src, one);
      losses->firstForm = form;
    }
  }
};

void Converter::Convert(std::string_view in, std::string *out, Losses *losses) {
  Run run{in, const_cast<char *>(in.data()), in.size(), out, losses};
  iconv(exact_, nullptr, nullptr, nullptr, nullptr);
  while (run.left > 0) {
#if defined(__EMSCRIPTEN__)
    if (legacyTarget_) {
      ConvertOneAtATime(&run);
      continue;
    }
#endif
    if (ConvertExactly(&run)) break;
  }
  Flush(exact_, out);
  if (oneWay_ && losses) CountOneWay(in, losses);
}

void Converter::CountOneWay(std::string_view in, Losses *losses) const {
  const auto *p = reinterpret_cast<const unsigned char *>(in.data());
  size_t n = in.size();
  for (size_t i = 0; i < n;) {
    unsigned char lead = p[i];
    size_t len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if ((len == 2 || len == 3) && i + len <= n) {
      char32_t c = len == 2 ? (lead & 0x1Fu) << 6 | (p[i + 1] & 0x3Fu)
                            : (lead & 0x0Fu) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
      if ((*oneWay_)[c]) {
        ++losses->transliterated;
        if (losses->firstOffset == std::string::npos) {
          // What a reader of the book will see instead.
          std::string one(in.substr(i, len)), bytes, seen;
          losses->firstOffset = i;
          losses->firstCharacter = one;
          Converter there("UTF-8", target_), back(target_, "UTF-8");
          there.Convert(one, &bytes);
          back.Convert(bytes, &seen);
          losses->firstForm = seen;
        }
      }
    }
    i += len;
  }
}

// A decoder with state may hold a character back until it knows what
// follows (glibc's CP1255 and CP1258 wait for a combining mark, ISO-2022
// for a shift back): the end of a conversion is said to iconv, and what it
// still held is written.
void Converter::Flush(iconv_t cd, std::string *out) {
  char buf[64];
  char *dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out->append(buf, static_cast<size_t>(dst - buf));
}

bool Converter::ConvertExactly(Run *run) {
  char buf[4096];
  char *dst = buf;
  size_t room = sizeof buf;
  size_t r = iconv(exact_, &run->src, &run->left, &dst, &room);
  run->out->append(buf, static_cast<size_t>(dst - buf));
  if (r != static_cast<size_t>(-1)) return true;
  if (errno == E2BIG) return false;
  if (errno == EINVAL && run->left > 0) {
    // An incomplete sequence at the end of the input.
    run->Note(false, run->left, fallback);
    *run->out += fallback;
    return true;
  }
  // EILSEQ: this character has no exact form, or the input is invalid.
  size_t one = CharacterLength(run->src, run->left);
  if (!Transliterate(run, one)) GiveUp(run, one);
  return false;
}

bool Converter::Transliterate(Run *run, size_t one) {
  char *tsrc = run->src;
  size_t tleft = one;
  char tbuf[64];
  char *tdst = tbuf;
  size_t troom = sizeof tbuf;
  iconv(translit_, nullptr, nullptr, nullptr, nullptr);
  size_t t = iconv(translit_, &tsrc, &tleft, &tdst, &troom);
  std::string translit(tbuf, static_cast<size_t>(tdst - tbuf));
  if (t != static_cast<size_t>(-1)) Flush(translit_, &translit);
  if (t == static_cast<size_t>(-1) || tleft != 0 || translit.empty() || translit == "?")
    return false;
  run->Note(true, one, translit);
  *run->out += translit;
  run->Skip(one);
  return true;
}

void Converter::NoteInvalid(const Run *run, size_t n) {
  if (invalid->count == 0) invalid->firstByte = static_cast<unsigned char>(*run->src);
  invalid->count += n;
}

// The character at src has no form in the target set, or is not valid in
// the source set: its byte as Latin-1 when that is asked for, else the
// fallback, accounted for.
void Converter::GiveUp(Run *run, size_t one) {
  if (latin1Fallback) {
    if (invalid) NoteInvalid(run, 1);
    AppendLatin1AsUtf8(static_cast<unsigned char>(*run->src), run->out);
    run->Skip(1);
    return;
  }
  run->Note(false, one, fallback);
  *run->out += fallback;
  run->Skip(one);
}

#if defined(__EMSCRIPTEN__)
// This iconv writes "*" for a character the target set cannot hold and only
// counts it, and forgets the count when a later character fails. So ASCII
// goes across as it is (the target keeps it) and any other character alone,
// and every outcome is known.
void Converter::ConvertOneAtATime(Run *run) {
  size_t ascii = 0;
  while (asciiKept_ && ascii < run->left && static_cast<unsigned char>(run->src[ascii]) < 0x80)
    ++ascii;
  if (ascii > 0) {
    run->out->append(run->src, ascii);
    run->Skip(ascii);
    return;
  }
  size_t one = CharacterLength(run->src, run->left);
  char buf[64];
  char *dst = buf, *csrc = run->src;
  size_t room = sizeof buf, cleft = one;
  size_t r = iconv(exact_, &csrc, &cleft, &dst, &room);
  if (r == 0 && cleft == 0) {
    run->out->append(buf, static_cast<size_t>(dst - buf));
    run->Skip(one);
    return;
  }
  iconv(exact_, nullptr, nullptr, nullptr, nullptr);
  GiveUp(run, one);
}
#endif

}  // namespace tool
