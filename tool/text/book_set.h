// Which character set a PalmDOC book's text is written in. The format does
// not record it: a reader guesses, or is told. The export chooses, from the
// text, the first set of a fixed list that holds every character of it:
//
//   WINDOWS-1252  Western European (the set PalmDOC readers assume)
//   WINDOWS-1250  Central European (Polish, Czech, Slovak, Hungarian, ...)
//   WINDOWS-1251  Cyrillic
//   WINDOWS-1253  Greek
//   WINDOWS-1254  Turkish
//   WINDOWS-1257  Baltic
//   WINDOWS-1255  Hebrew
//   WINDOWS-1256  Arabic
//   KOI8-R        Cyrillic, with the box-drawing characters
//   ISO-8859-3, -4, -10, -13, -14, -16   Maltese and Esperanto, Northern
//                 European, Nordic, Baltic, Celtic, Romanian (ș, ț)
//   UTF-8         everything else (Chinese, Japanese, Korean, mixed scripts)
//
// The single-byte sets come first because every PalmDOC reader can show
// them; UTF-8 books are read by the newer ones. Shift_JIS, GBK, GB18030,
// Big5 and EUC-KR are books of several bytes a character too, written when
// asked for by name.
#ifndef TOOL_TEXT_BOOK_SET_H_
#define TOOL_TEXT_BOOK_SET_H_

#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The single-byte sets the choice tries, in order; UTF-8 comes after them.
const std::vector<std::string> &AutoBookSets();
// The Windows sets among them, in the same order: what a win plain text is
// written in when no set is named.
const std::vector<std::string> &WindowsTextSets();

// The multi-byte sets a book may be written in, each by its usual name:
// UTF-8, then the East Asian sets (the sets a user may choose besides
// AutoBookSets).
const std::vector<std::string> &MultiByteBookSets();

// Whether a book may be written in name: a single-byte set that keeps ASCII
// as it is, UTF-8, or one of the East Asian sets above (whose bytes after
// the first of a character are never a space, a tab or a line end, so that
// lines and paragraphs are found as in any other set).
bool IsBookSet(const std::string &name);
// Whether name is one of the multi-byte book sets (UTF-8 among them).
bool IsMultiByteBookSet(const std::string &name);

// Collects the characters of a text, then names the set for its book.
class BookSetChooser {
 public:
  BookSetChooser();
  // A piece of the text, UTF-8.
  void Feed(std::string_view utf8);
  // The first of AutoBookSets that holds every character fed, else UTF-8.
  std::string Choose() const;
  // The first of sets that holds every character fed, else otherwise.
  std::string ChooseFrom(const std::vector<std::string> &sets, const std::string &otherwise) const;
  // Why no set of `sets` holds the text: the first characters the closest
  // of them (the one that lacks fewest) lacks, and what it would write for
  // them when it has a form for each:
  //   no single-byte set holds U+0141 'Ł' and U+00F3 'ó'; WINDOWS-1251
  //   would write them as 'L' and 'o'
  std::string WhyNoneHolds(const std::vector<std::string> &sets) const;

 private:
  std::vector<bool> seen_;  // by code point
  std::vector<char32_t> distinct_;
};

// What an import, which guesses a book's set from the beginning of its
// text as `palmdoc import` does, makes of a book written in bookSet whose
// text begins with `sample` (all of it when whole): "" when it reads the
// text as written, else a warning that says how it reads and what to do:
//   reads back as UTF-8, not WINDOWS-1252: 1 word would read differently
//   (the first: 'CafÃ©' as 'Café'); import with --encoding WINDOWS-1252
std::string ReadBackWarning(std::string_view sample, bool whole, const std::string &bookSet);
// Whether message is such a warning.
bool IsReadBackWarning(std::string_view message);

}  // namespace tool

#endif  // TOOL_TEXT_BOOK_SET_H_
