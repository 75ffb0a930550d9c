// Conversions between character sets on the C library's iconv, with an
// account of every character that could not be carried over exactly.
#ifndef TOOL_TEXT_CHARSET_H_
#define TOOL_TEXT_CHARSET_H_

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The iconv name a set's label is converted with. A few labels mean, in
// every browser and on Windows, another table than glibc gives them, and
// texts labelled so were written with that table: Shift_JIS is Windows-31J
// (CP932: 0x5C is '\\', 0x7E '~', where glibc's SHIFT_JIS reads the JIS
// Roman yen sign and overline), EUC-KR is Unified Hangul (CP949, a superset),
// GB2312 is GBK (a superset). Other labels are iconv's own.
std::string IconvName(const std::string &label);
// iconv_open(to, from) on the two labels' iconv names; a "//TRANSLIT"
// ending of `to` is kept.
iconv_t OpenIconv(const std::string &to, const std::string &from);

// What a conversion could not keep as it was.
struct Losses {
  size_t transliterated = 0;  // written in another form ("Ł" as "L", "€" as "EUR")
  size_t replaced = 0;        // written as the fallback
  // The first of them: its offset in the converted input, the character
  // and what became of it.
  size_t firstOffset = std::string::npos;
  std::string firstCharacter, firstForm;

  size_t total() const { return transliterated + replaced; }
  void Add(const Losses &other);
};

// The warning for losses in a conversion to `set`: "3 characters have no
// form in WINDOWS-1252: 2 transliterated, 1 became '?' (the first: ...)".
// Every message of the tool about characters it could not keep says "no
// form in", so that a page can count such results.
std::string DescribeLosses(const Losses &losses, const std::string &set);

// UTF-8 text as a message shows it: in quotes, each control character in
// it (C0, DEL, C1: invisible, or moving the cursor) as "U+0080"; a text
// that is one control character alone as "U+0080", without quotes.
std::string QuotedText(const std::string &utf8);

// The bytes a decoding met that are not valid in its source set (kept as
// the Latin-1 characters of their values, or cut short at the end).
struct InvalidBytes {
  size_t count = 0;
  // The first of them: its value and what it was in ("the text", "the
  // title").
  unsigned char firstByte = 0;
  std::string firstWhere;

  // Adds other, met in `where`.
  void Add(const InvalidBytes &other, const std::string &where);
};

// The warning for bytes not valid in `set`: "3 bytes are not valid BIG5,
// kept as the Latin-1 characters of their values (the first: 0xFF, in the
// text); --encoding gives the book's set". option names the option that
// gives the set.
std::string DescribeInvalid(const InvalidBytes &invalid, const std::string &set,
                            const std::string &option);

// The longest beginning of bytes (in `set`) that ends between two
// characters: all of it for a single-byte set, less a character it cuts
// short otherwise.
size_t WholeCharacters(const std::string &set, std::string_view bytes);

class Converter {
 public:
  // from and to are iconv names ("WINDOWS-1252", "UTF-8", "CP1251", ...).
  // Throws std::runtime_error when iconv does not know them.
  Converter(const std::string &from, const std::string &to);
  ~Converter();
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;

  // Converts in, appending to *out. A character with no form in the target
  // set becomes its transliteration where iconv has one (as iconv(1) does in
  // the user's UTF-8 locale), else `fallback`; for a byte that is not valid
  // in the source set, the byte taken as Latin-1 when latin1Fallback is set,
  // so nothing is lost. *losses, if given, accounts for what was not exact.
  void Convert(std::string_view in, std::string *out, Losses *losses = nullptr);
  std::string Convert(std::string_view in, Losses *losses = nullptr) {
    std::string out;
    Convert(in, &out, losses);
    return out;
  }

  bool latin1Fallback = false;
  std::string fallback = "?";
  // When set, the bytes not valid in the source set are counted here.
  InvalidBytes *invalid = nullptr;

 private:
  struct Run;
  // Bytes of the character at p (a UTF-8 sequence, else one byte).
  size_t CharacterLength(const char *p, size_t left) const;
  // As much as iconv converts exactly, then the character it stopped at;
  // true when the input is done.
  bool ConvertExactly(Run *run);
  // The character of `one` bytes at the run's position in another form;
  // false when it has none.
  bool Transliterate(Run *run, size_t one);
  void GiveUp(Run *run, size_t one);
  // n bytes at the run's position are not valid in the source set.
  void NoteInvalid(const Run *run, size_t n);
  static void Flush(iconv_t cd, std::string *out);
#if defined(__EMSCRIPTEN__)
  void ConvertOneAtATime(Run *run);
#endif

  iconv_t exact_;
  iconv_t translit_;
  bool fromUtf8_;  // a character may take several bytes
  // From UTF-8 into an East Asian set: the characters iconv writes in it
  // without a word that read back as others (CP932 writes U+2212 MINUS
  // SIGN as the bytes of U+FF0D): counted as transliterated. Null for
  // other targets.
  const std::vector<bool> *oneWay_ = nullptr;
  std::string target_;
  void CountOneWay(std::string_view in, Losses *losses) const;
#if defined(__EMSCRIPTEN__)
  bool legacyTarget_ = false;  // not a Unicode form: see Convert
  bool asciiKept_ = false;     // from UTF-8, and ASCII is the same in the target
#endif
};

}  // namespace tool

#endif  // TOOL_TEXT_CHARSET_H_
