#include "tool/text/charset.h"

#include <cctype>
#include <cerrno>
#include <stdexcept>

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

Converter::Converter(const std::string &from, const std::string &to)
    : fromUtf8_(from == "UTF-8" || from == "utf-8" || from == "UTF8") {
  exact_ = iconv_open(to.c_str(), from.c_str());
#if defined(__EMSCRIPTEN__)
  // The browser's C library has no transliteration: a character with no
  // exact form becomes the fallback (see Convert).
  translit_ = iconv_open(to.c_str(), from.c_str());
  legacyTarget_ = !IsUnicodeName(to);
#else
  translit_ = iconv_open((to + "//TRANSLIT").c_str(), from.c_str());
#endif
  if (exact_ == reinterpret_cast<iconv_t>(-1) || translit_ == reinterpret_cast<iconv_t>(-1)) {
    if (exact_ != reinterpret_cast<iconv_t>(-1)) iconv_close(exact_);
    if (translit_ != reinterpret_cast<iconv_t>(-1)) iconv_close(translit_);
    bool knowsFrom = iconv_open("UTF-8", from.c_str()) != reinterpret_cast<iconv_t>(-1);
    throw std::runtime_error("unknown character set '" + (knowsFrom ? to : from) + "'");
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

void Converter::Convert(std::string_view in, std::string *out, Losses *losses) {
  char buf[4096];
  char *src = const_cast<char *>(in.data());
  size_t left = in.size();
  auto note = [&](bool transliterated, size_t one, const std::string &form) {
    if (!losses) return;
    if (transliterated) ++losses->transliterated;
    else ++losses->replaced;
    if (losses->firstOffset == std::string::npos) {
      losses->firstOffset = static_cast<size_t>(src - in.data());
      losses->firstCharacter.assign(src, one);
      losses->firstForm = form;
    }
  };
  // The character at src has no form in the target set, or is not valid in
  // the source set: its byte as Latin-1 when that is asked for, else the
  // fallback, accounted for.
  auto giveUp = [&](size_t one) {
    if (latin1Fallback) {
      AppendLatin1AsUtf8(static_cast<unsigned char>(*src), out);
      ++src;
      --left;
      return;
    }
    note(false, one, fallback);
    *out += fallback;
    src += one;
    left -= one;
  };
  iconv(exact_, nullptr, nullptr, nullptr, nullptr);
  while (left > 0) {
    char *dst = buf;
    size_t room = sizeof buf;
#if defined(__EMSCRIPTEN__)
    if (legacyTarget_) {
      // This iconv writes "*" for a character the target set cannot hold
      // and only counts it, and forgets the count when a later character
      // fails. So ASCII goes across as it is (the target keeps it) and any
      // other character alone, and every outcome is known.
      size_t run = 0;
      while (asciiKept_ && run < left && static_cast<unsigned char>(src[run]) < 0x80) ++run;
      if (run > 0) {
        out->append(src, run);
        src += run;
        left -= run;
        continue;
      }
      size_t one = CharacterLength(src, left);
      char *csrc = src;
      size_t cleft = one;
      size_t r = iconv(exact_, &csrc, &cleft, &dst, &room);
      if (r == 0 && cleft == 0) {
        out->append(buf, static_cast<size_t>(dst - buf));
        src += one;
        left -= one;
        continue;
      }
      iconv(exact_, nullptr, nullptr, nullptr, nullptr);
      giveUp(one);
      continue;
    }
#endif
    size_t r = iconv(exact_, &src, &left, &dst, &room);
    out->append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && left > 0) {
      // An incomplete sequence at the end of the input.
      note(false, left, fallback);
      *out += fallback;
      break;
    }
    // EILSEQ: this character has no exact form, or the input is invalid.
    // Try a transliteration of the one character.
    size_t one = CharacterLength(src, left);
    char *tsrc = src;
    size_t tleft = one;
    char tbuf[64];
    char *tdst = tbuf;
    size_t troom = sizeof tbuf;
    iconv(translit_, nullptr, nullptr, nullptr, nullptr);
    size_t t = iconv(translit_, &tsrc, &tleft, &tdst, &troom);
    std::string translit(tbuf, static_cast<size_t>(tdst - tbuf));
    if (t != static_cast<size_t>(-1) && tleft == 0 && !translit.empty() && translit != "?") {
      note(true, one, translit);
      *out += translit;
      src += one;
      left -= one;
      continue;
    }
    giveUp(one);
  }
}

}  // namespace tool
