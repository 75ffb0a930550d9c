// What the tool's own readers of Palm e-book kinds share: the shape of a
// reader (a row of the table of kinds names one), what it reports, and the
// pieces most of them use (the choice of a book's set, a bounded zlib
// inflation, a plain text with bookmarks at byte offsets described to a
// builder).
//
// A reader describes the book to a DocumentBuilder in UTF-8, as the
// export's readers describe their inputs: an import hands that document to
// its writers (book_import.h), an export to the filter (book_export.h).
#ifndef TOOL_DATABASE_BOOK_READER_H_
#define TOOL_DATABASE_BOOK_READER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/database/palm_file.h"
#include "tool/document/builder.h"
#include "tool/text/charset.h"

namespace tool {

// The most text a reader takes from one database: more than any Palm book
// holds, and the bound on what a damaged or hostile database can make it
// inflate.
constexpr uint64_t kLargestBookText = uint64_t{128} << 20;

struct BookSettings {
  // The set of the book's bytes where its format does not say: "auto"
  // guesses it from the text, as for a PalmDOC database.
  std::string encoding = "auto";
  // The option that names it, for the messages ("--encoding").
  std::string option = "--encoding";
  // --images. The kinds' images carry no alt text: alt and placeholder
  // both give the filter's placeholder (BookImage), none nothing.
  ImageMode images = ImageMode::kAlt;
};

struct BookRead {
  std::string title;                // UTF-8: the book's own title, else "" (the database's name)
  std::string set;                  // the set its bytes were read in ("" when they carry Unicode)
  std::string language;             // a BCP 47 tag where the kind says, else "" (its set's)
  std::vector<std::string> notes;   // said to the user: a guessed set, ...
  std::vector<std::string> damage;  // what could not be read, each said once
  uint32_t damagedRecords = 0;      // records lost to damage
  std::string error;                // why the book cannot be read at all
  InvalidBytes invalid;             // bytes not valid in set (or in UTF-16), kept as Latin-1
};

// The warning for result's invalid bytes ("" when none), in one wording
// for the import and the export of every kind.
std::string InvalidBytesWarning(const BookRead &result, const BookSettings &settings);

struct DatabaseReader {
  // Describes db's book to out. False with result->error when nothing of
  // it can be read (a DRM-protected book, an unknown version); damage that
  // loses part of it goes to result->damage, and the rest is described.
  bool (*read)(const PalmFile &db, const BookSettings &settings, DocumentBuilder *out,
               BookRead *result);
  // Why db's book cannot be read at all, when its first record tells
  // (a DRM-protected book), else "": what identify says of it without
  // reading the text. Null for a kind whose records always can be read.
  std::string (*refusal)(const PalmFile &db) = nullptr;
};

// The readers of the kinds (one file each).
extern const DatabaseReader kZtxtReader;
extern const DatabaseReader kEreaderReader;
extern const DatabaseReader kHaodooReader;
extern const DatabaseReader kTealDocReader;

// The set of bytes whose format names none: the one settings give, else
// guessed from sample, with a note in result saying so.
std::string ChooseBookSet(const BookSettings &settings, std::string_view sample, BookRead *result);

// An image of the book where it stands, as settings.images says.
void BookImage(const BookSettings &settings, DocumentBuilder::ImageKind kind, DocumentBuilder *out);

// A text's words with single spaces between them (a title, a heading, a
// link's text): line ends and tabs are spaces, none at either end.
std::string Collapse(std::string_view text);

// Bytes of set as UTF-8 (as the writers decode a PalmDOC book's); those
// not valid in it counted into *invalid, if given, as bytes of `where`.
std::string ToUtf8(const std::string &set, std::string_view bytes, InvalidBytes *invalid = nullptr,
                   const char *where = "the text");

// A bookmark, or a note, at a byte offset of a text.
struct TextMark {
  uint64_t offset;
  std::string name;   // UTF-8
  bool note = false;  // a note whose text is name
};

// Describes a plain text (bytes of set) to out: a paragraph a line (LF or
// CR LF; a lone CR too), a form feed a page break, each mark before the
// text at its offset (marks in any order; one past the end at the end), a
// note where it is referenced.
void DescribePlainText(std::string_view bytes, const std::string &set, std::vector<TextMark> marks,
                       DocumentBuilder *out, InvalidBytes *invalid = nullptr);

// Inflates a zlib stream given in pieces (records), keeping at most limit
// bytes of output: past it, or at damage, it stops with a problem. (A
// reader checks that zlib loads first: Zlib in zlib.h.)
class BoundedInflater {
 public:
  explicit BoundedInflater(uint64_t limit);
  ~BoundedInflater();
  BoundedInflater(const BoundedInflater &) = delete;
  BoundedInflater &operator=(const BoundedInflater &) = delete;
  // Inflates the next piece onto *out. False with *problem when the
  // stream is damaged or would make more than the limit.
  bool Add(std::string_view piece, std::string *out, std::string *problem);
  bool ended() const { return ended_; }

 private:
  struct State;
  State *state_;
  uint64_t limit_, produced_ = 0;
  bool ended_ = false, failed_ = false;
};

// zlib's compression of bytes as one stream, into *pieces: each piece of
// pieceSize bytes flushed (Z_FULL_FLUSH) so that it can be inflated alone,
// or one piece when pieceSize is 0. False with *error when zlib is missing.
bool DeflatePieces(std::string_view bytes, size_t pieceSize, std::vector<std::string> *pieces,
                   std::string *error);

// Big-endian fields of a record.
inline uint32_t Be16(std::string_view r, size_t at) {
  return at + 2 <= r.size() ? (static_cast<uint32_t>(static_cast<uint8_t>(r[at])) << 8) |
                                  static_cast<uint8_t>(r[at + 1])
                            : 0;
}
inline uint32_t Be32(std::string_view r, size_t at) {
  return at + 4 <= r.size() ? (Be16(r, at) << 16) | Be16(r, at + 2) : 0;
}

}  // namespace tool

#endif  // TOOL_DATABASE_BOOK_READER_H_
