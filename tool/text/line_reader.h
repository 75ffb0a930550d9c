// The lines of a text file as UTF-8, whatever the file's character set:
// the set is found (byte-order mark, UTF-16 or UTF-32 by their NUL bytes,
// UTF-8, else uchardet) or given, the
// bytes are converted before they are split, LF, CR LF and a lone CR each
// end a line, and the control bytes 00..08, which a PalmDOC text cannot
// carry without shifting its bookmarks, are taken out and counted.
//
// Memory stays bounded: the input is read in blocks, and a line longer than
// a piece comes in several pieces.
#ifndef TOOL_TEXT_LINE_READER_H_
#define TOOL_TEXT_LINE_READER_H_

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace tool {

class CharsetDetector;

class LineReader {
 public:
  static constexpr size_t kPiece = 64 * 1024;  // the most a piece holds

  struct Piece {
    std::string_view text;  // UTF-8 without the line end; valid until Next
    bool first = true;      // begins a line
    bool last = true;       // the line ends after it
    uint64_t line = 0;      // from 1
    uint64_t column = 0;    // of the piece's first character, from 1
  };
  enum class Status { kPiece, kEnd, kReadError, kBadText };

  // in stays the caller's. encoding: "auto" or a name iconv knows.
  LineReader(FILE *in, std::string encoding);
  ~LineReader();
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;

  // Settles the character set (for "auto", by reading ahead: a regular file
  // is read through once and then from its start again; other input up to
  // a megabyte, kept for the conversion). False when reading failed, or for
  // a set iconv does not know (readError() is then 0).
  bool Start();
  Status Next(Piece *piece);

  // Given before Start: when "auto" finds the input to be UTF-8 by reading
  // all of it (a regular file, or any input of up to a megabyte), see is
  // handed every byte of it, in order, in pieces that end between
  // characters, and wholeTextSeen() answers true. The text Next gives is
  // then those bytes without their line ends and control bytes: a caller
  // that needs only the characters beyond ASCII has them all. Otherwise see
  // may have been given the beginning of the input; it is to be forgotten.
  void WatchUtf8(std::function<void(std::string_view)> see) { see_ = std::move(see); }
  bool wholeTextSeen() const { return wholeSeen_; }

  // The set in use, and how it was chosen.
  const std::string &encoding() const { return encoding_; }
  // kShort: detected from too little text to be sure.
  enum class Source { kGiven, kByteOrderMark, kUtf8, kDetected, kShort, kFallback };
  Source source() const { return source_; }

  // For kBadText: where and what ("line 3, column 5: byte 0xE9 is not valid
  // UTF-8").
  const std::string &badText() const { return badText_; }
  // The set was to be found, and the input looks like no text at all (many
  // control bytes: a picture, an archive, a program): Next answers
  // kBadText at once.
  bool notText() const { return notText_; }
  int readError() const { return readError_; }
  uint64_t bytesRead() const { return bytesRead_; }  // input bytes converted so far
  size_t controlsRemoved() const { return controls_; }
  // After kEnd: the text's last line had no line end.
  bool lastLineUnended() const { return lastLineUnended_; }

 private:
  bool Detect();
  bool ReadRaw(size_t want);  // appends to raw_; false on a read error
  // Reads and converts one more block; false when nothing more will come.
  bool Fill();
  void Convert(bool atEnd);
  void RemoveControls(size_t from);
  void NoteBadBytes(const char *p, size_t n, bool cutShort);

  FILE *in_;
  std::string encoding_;
  Source source_ = Source::kGiven;
  bool utf8_ = false;
  void Hand(std::string_view text, size_t skip, bool last, Piece *piece);
  bool LooksLikeNoText();
  bool Utf8ToTheEnd(size_t valid, CharsetDetector *detector, bool *isUtf8);
  void Guess(CharsetDetector *detector);
  void MakeTable();
  void ConvertByTable(const char *src, size_t left);
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
  // A set of one byte a character is read through a table of each byte's
  // form, made by converting it alone: iconv's stream would join a letter
  // and the combining mark after it into one precomposed character (CP1255,
  // CP1258), which is not the text the file holds.
  bool table_ = false;
  std::string forms_[256];
  bool valid_[256] = {};
  bool asciiKept_ = true;

  std::string raw_;  // read, not yet converted, from rawPos_
  size_t rawPos_ = 0;
  bool inputEnded_ = false;
  bool documentStarted_ = false;  // a leading U+FEFF has been dealt with

  std::string text_;  // converted, not yet handed out, from pos_
  size_t pos_ = 0;
  bool badPending_ = false;  // conversion stopped at bad bytes after text_
  std::string badWhat_;

  uint64_t line_ = 1, column_ = 1;
  bool inLine_ = false;
  uint64_t bytesRead_ = 0;
  size_t controls_ = 0;
  bool lastLineUnended_ = false;
  int readError_ = 0;
  std::string badText_;
  bool notText_ = false;  // the input looked like no text at all
  std::function<void(std::string_view)> see_;
  bool wholeSeen_ = false;
};

// What a message says of a set the reader guessed (detected, or the
// fallback when nothing could be told): empty for a set given, told by a
// byte-order mark or by being UTF-8.
std::string ReadAsNote(const std::string &encoding, LineReader::Source how);

}  // namespace tool

#endif  // TOOL_TEXT_LINE_READER_H_
