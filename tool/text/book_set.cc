#include "tool/text/book_set.h"

#include <strings.h>

#include <cctype>
#include <cstdio>

#include "tool/text/charset.h"
#include "tool/text/detect.h"
#include "tool/text/utf8.h"

namespace tool {
namespace {

// The name in capitals without '-' and '_': "Shift_JIS" and "SHIFT-JIS" are
// one set.
std::string Folded(const std::string &name) {
  std::string n;
  for (char c : name)
    if (c != '-' && c != '_')
      n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return n;
}

}  // namespace

const std::vector<std::string> &AutoBookSets() {
  static const std::vector<std::string> kSets = {
      "WINDOWS-1252", "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1253", "WINDOWS-1254",
      "WINDOWS-1257", "WINDOWS-1255", "WINDOWS-1256", "KOI8-R",       "ISO-8859-3",
      "ISO-8859-4",   "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-16"};
  return kSets;
}

const std::vector<std::string> &MultiByteBookSets() {
  static const std::vector<std::string> kSets = {"UTF-8",   "SHIFT_JIS", "GBK",
                                                 "GB18030", "BIG5",      "EUC-KR"};
  return kSets;
}

bool IsMultiByteBookSet(const std::string &name) {
  static const char *const kSets[] = {"UTF8",    "SHIFTJIS", "SJIS",  "CP932", "GBK",  "CP936",
                                      "GB18030", "BIG5",     "CP950", "EUCKR", "CP949"};
  std::string folded = Folded(name);
  for (const char *s : kSets)
    if (folded == s) return true;
  return false;
}

bool IsBookSet(const std::string &name) {
  return IsMultiByteBookSet(name) || IsSingleByteAsciiSet(name);
}

BookSetChooser::BookSetChooser() : seen_(0x110000, false) {}

void BookSetChooser::Feed(std::string_view utf8) {
  if (utf8::IsAscii(utf8)) return;
  const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
  const unsigned char *end = p + utf8.size();
  while (p < end) {
    unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // The text is valid UTF-8 (the line reader sees to it); a cut-off
    // sequence at the end is left alone.
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (static_cast<size_t>(end - p) < n) break;
    char32_t c = n == 2 ? lead & 0x1Fu : n == 3 ? lead & 0x0Fu : lead & 0x07u;
    for (size_t i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3Fu);
    p += n;
    if (c >= seen_.size() || seen_[c]) continue;
    seen_[c] = true;
    distinct_.push_back(c);
  }
}

std::string BookSetChooser::Choose() const { return ChooseFrom(AutoBookSets(), "UTF-8"); }

std::string BookSetChooser::ChooseFrom(const std::vector<std::string> &sets,
                                       const std::string &otherwise) const {
  if (distinct_.empty()) return sets.front();
  std::string all;
  for (char32_t c : distinct_) utf8::Append(c, &all);
  for (const std::string &set : sets) {
    if (!IconvKnows(set)) continue;  // a build whose iconv lacks it
    Losses losses;
    Converter("UTF-8", set).Convert(all, &losses);
    if (losses.total() == 0) return set;
  }
  return otherwise;
}

std::string BookSetChooser::WhyNoneHolds(const std::vector<std::string> &sets) const {
  std::string all;
  for (char32_t c : distinct_) utf8::Append(c, &all);
  std::string closest;
  size_t fewest = std::string::npos;
  for (const std::string &set : sets) {
    if (!IconvKnows(set)) continue;
    Losses losses;
    Converter("UTF-8", set).Convert(all, &losses);
    if (losses.total() < fewest) {
      fewest = losses.total();
      closest = set;
    }
  }
  if (closest.empty() || fewest == 0) return "";
  constexpr size_t kNamed = 3;
  Converter to("UTF-8", closest);
  std::vector<std::string> named, forms;
  bool allHaveForms = true;
  for (char32_t c : distinct_) {
    std::string one;
    utf8::Append(c, &one);
    Losses losses;
    std::string form = to.Convert(one, &losses);
    if (losses.total() == 0) continue;
    allHaveForms &= losses.transliterated > 0;
    if (named.size() == kNamed) continue;
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    named.push_back(std::string(code) + " '" + one + "'");
    forms.push_back("'" + Converter(closest, "UTF-8").Convert(form) + "'");
  }
  auto list = [](const std::vector<std::string> &items, size_t more) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
      out += (i == 0 ? "" : i + 1 == items.size() && more == 0 ? " and " : ", ") + items[i];
    if (more > 0) out += " and " + std::to_string(more) + " more";
    return out;
  };
  std::string why = "no single-byte set holds " + list(named, fewest - named.size());
  if (allHaveForms)
    why += "; " + closest + " would write " + (fewest == 1 ? "it as " : "them as ") +
           list(forms, 0) + (fewest > forms.size() ? ", ..." : "");
  return why;
}

const std::vector<std::string> &WindowsTextSets() {
  static const std::vector<std::string> kSets = [] {
    std::vector<std::string> sets;
    for (const std::string &set : AutoBookSets())
      if (set.rfind("WINDOWS-", 0) == 0) sets.push_back(set);
    return sets;
  }();
  return kSets;
}

namespace {

constexpr std::string_view kReadsBack = "reads back as ";

// Decodes as the import's writers do: U+FFFD for a character cut short, a
// byte the set lacks as Latin-1.
std::string Decoded(Converter *from, std::string_view bytes) {
  std::string out;
  from->Convert(bytes, &out);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string ReadBackWarning(std::string_view sample, bool whole, const std::string &bookSet) {
  SetGuess guess = GuessTextSet(sample);
  if (strcasecmp(guess.name.c_str(), bookSet.c_str()) == 0) return "";
  Converter written(bookSet, "UTF-8"), read(guess.name, "UTF-8");
  for (Converter *c : {&written, &read}) {
    c->fallback = "\xEF\xBF\xBD";
    c->latin1Fallback = true;
  }
  if (Decoded(&written, sample) == Decoded(&read, sample)) return "";  // another name, or ASCII
  // Word by word (no byte of a character of any book set after its first
  // is a space, a tab or a line end): how many read differently.
  size_t differ = 0;
  std::string first;
  for (size_t at = 0; at < sample.size();) {
    while (at < sample.size() && IsBlank(sample[at])) ++at;
    size_t end = at;
    bool high = false;
    while (end < sample.size() && !IsBlank(sample[end]))
      high |= static_cast<unsigned char>(sample[end++]) >= 0x80;
    if (high) {
      std::string_view word = sample.substr(at, end - at);
      std::string as = Decoded(&written, word), is = Decoded(&read, word);
      if (as != is && differ++ == 0) {
        constexpr size_t kShown = 60;
        first = QuotedText(std::string(as, 0, utf8::CutOnBoundary(as, kShown))) + " as " +
                QuotedText(std::string(is, 0, utf8::CutOnBoundary(is, kShown)));
      }
    }
    at = end;
  }
  return std::string(kReadsBack) + guess.name + ", not " + bookSet + ": " + std::to_string(differ) +
         (differ == 1 ? " word" : " words") +
         (whole ? "" : " of its first " + std::to_string(sample.size() >> 10) + " KB") +
         " would read differently (the first: " + first + "); import with --encoding " + bookSet;
}

bool IsReadBackWarning(std::string_view message) {
  return message.find(kReadsBack) != std::string_view::npos &&
         message.find("; import with --encoding ") != std::string_view::npos;
}

}  // namespace tool
