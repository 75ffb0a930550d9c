// Which character set a text is in: a byte-order mark, UTF-8 validity, and
// otherwise uchardet's statistical guess.
#ifndef TOOL_TEXT_DETECT_H_
#define TOOL_TEXT_DETECT_H_

#include <cstddef>
#include <string>
#include <string_view>

struct uchardet;

namespace tool {

// The Unicode form a byte-order mark at the start of head names ("UTF-8",
// "UTF-16LE", "UTF-32BE", ...) and the mark's length; "" and 0 without one.
std::string ByteOrderMark(std::string_view head, size_t *length);

// UTF-16 or UTF-32 without a byte-order mark, told by where its NUL bytes
// are: the high bytes of Latin, Greek or Cyrillic text in UTF-16 are NUL
// for every ASCII character (spaces, digits, punctuation, line ends), the
// others almost never; UTF-32 has two or three NULs in every four bytes.
// "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", or "" for anything else.
std::string WideFormByNuls(std::string_view head);

// Feeds text to uchardet and says what it found.
class CharsetDetector {
 public:
  CharsetDetector();
  ~CharsetDetector();
  CharsetDetector(const CharsetDetector &) = delete;
  CharsetDetector &operator=(const CharsetDetector &) = delete;

  // Feeds the parts of data that say something: blocks with bytes from 0x80
  // up (ASCII is the same in every set it guesses between), until it has
  // seen enough (uchardet's time grows with what it is fed, and on some
  // texts it is slow). full() tells when more would not change the guess.
  void Feed(const char *data, size_t n);
  bool full() const { return fed_ >= kEnough; }
  static constexpr size_t kEnough = 64 * 1024;
  // The set as iconv names it, or "" when the text gave no answer (plain
  // ASCII, too little text) or one iconv does not know. uchardet's answer
  // is corrected towards the sets writers use:
  //  - a text whose bytes from 0x80 up are nearly all (90 %) Windows-1252's
  //    typographic characters (quotes, dashes, bullets, ellipses, no-break
  //    spaces, symbols), or mostly so in a mostly-ASCII text (under 5 % of
  //    its bytes from 0x80 up), is WINDOWS-1252, whatever uchardet says;
  //  - bytes 0x80..0x9F, which no ISO-8859 set prints, turn an ISO-8859-x
  //    or Mac answer into the Windows set of the same script;
  //  - ISO-8859-1 is answered as WINDOWS-1252, which holds the same letters.
  std::string Result();
  // Whether what was fed has too few bytes from 0x80 up for uchardet's
  // answer to be more than a guess.
  bool tooShort() const { return high_ < kFewHigh; }
  static constexpr size_t kFewHigh = 64;

 private:
  ::uchardet *detector_;
  bool ended_ = false;
  size_t fed_ = 0, high_ = 0;  // bytes fed, and those from 0x80 up
  size_t c1_ = 0;              // bytes 0x80..0x9F
  size_t typographic_ = 0;     // bytes that are punctuation or symbols in Windows-1252
};

// What Result makes of uchardet's answer, from the counts above (a function
// of its own so that each rule can be tried alone).
std::string CorrectGuess(const std::string &found, size_t fed, size_t high, size_t c1,
                         size_t typographic);

// The East Asian set of two bytes a character (SHIFT_JIS, GBK, BIG5 and
// EUC-KR, labels that IconvName reads as browsers do)
// whose structure bytes clearly have: every byte from 0x80 up is part of a
// character of the set, there are at least two such characters, and nearly
// all of them are among the set's common ones (kana and the first level of
// kanji, the first levels of hanzi and of Big5, the Hangul syllables) rather
// than its rare ones, as in any real text of the language. Between sets that
// fit alike, `hint` (uchardet's answer) decides, else the order above.
// "" when none fits.
std::string EastAsianSetOf(std::string_view bytes, const std::string &hint = "");

// The East Asian set to read bytes in over uchardet's answer `found`
// ("" for none): when the answer is Windows-1252 (or none) and there is
// too little text to tell, or a byte Windows-1252 lacks; when it is
// another single-byte set, only for too little text whose reading in it
// is not mostly letters. "" to keep the answer.
std::string EastAsianRescue(std::string_view bytes, const std::string &found, bool tooShort);

// Whether bytes hold one that Windows-1252 has no character for (0x81,
// 0x8D, 0x8F, 0x90, 0x9D): then the text is not in it.
bool HasByteWindows1252Lacks(std::string_view bytes);

// The set of a PalmDOC book's text (the format does not say), from a sample
// of it: ASCII and UTF-8 as they are, else uchardet's guess, else the
// format's usual Windows-1252.
struct SetGuess {
  // kShort: detected from too little text to be sure.
  enum How { kAscii, kUtf8, kDetected, kShort, kFallback, kGiven };
  std::string name;
  How how;
};
SetGuess GuessTextSet(std::string_view sample);

// The set a database's name is read in: the text's, unless the text is
// ASCII and its set was not given (every set reads it alike, so it says
// nothing of the name's) and the name is UTF-8: then UTF-8.
std::string NameSet(const SetGuess &text, std::string_view name);

// Whether iconv converts between name and UTF-8; whether it converts
// UTF-8 into name.
bool IconvKnows(const std::string &name);
bool IconvWrites(const std::string &name);

// Whether name is a set with one byte per character (no byte begins a
// longer sequence); and such a set that also keeps ASCII as it is (what a
// PalmDOC text and the filter's platforms can hold).
bool IsSingleByteSet(const std::string &name);
// Whether name's decoder joins a letter and the combining mark after it
// into the precomposed letter, as Vietnamese is written in Unicode (CP1258,
// TCVN): such a set is decoded as a stream. Other single-byte sets are
// decoded a byte at a time, since glibc's CP1255 joins a Hebrew letter and
// its point into a presentation form no Hebrew text is written in.
bool ComposesLetters(const std::string &name);
bool IsSingleByteAsciiSet(const std::string &name);

// Whether each ASCII byte alone reads as itself in name, single- or
// multi-byte (EUC-JP does; UTF-16, UTF-32 and EBCDIC do not, nor Shift_JIS,
// whose 0x5C and 0x7E are the yen sign and the overline).
bool KeepsAscii(const std::string &name);

}  // namespace tool

#endif  // TOOL_TEXT_DETECT_H_
