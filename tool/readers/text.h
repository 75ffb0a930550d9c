// The document `palmdoc export` hands to the filter, read from a text file
// as the filter asks for it: paragraphs (a line each, or joined again by a
// paragraph rule), a form feed as a page break, a 12-point character format,
// and a bookmark before every line that matches a pattern. The text is read
// through a LineReader (any character set, any line ends) and converted to
// the set the filter is to write.
#ifndef TOOL_READERS_TEXT_H_
#define TOOL_READERS_TEXT_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "palmdoc/document_model.h"
#include "tool/text/bookmarks.h"
#include "tool/text/charset.h"
#include "tool/text/line_reader.h"
#include "tool/text/paragraphs.h"

namespace tool {

struct TextSettings {
  std::string inputEncoding = "auto";  // or an iconv name
  // The set the filter is handed its text in: a PalmDOC book's own set (the
  // filter copies it as it is), else the filter's standard Windows-1252.
  std::string feedSet = "WINDOWS-1252";
  // For plain text: the set the filter converts into, to count what that
  // loses too ("" when it copies the text as it is).
  std::string filterSet;
  ParagraphMode paragraphs = ParagraphMode::kLine;
  bool strict = false;  // a character without an exact form fails the export
};

class TextSource : public sdm::TokenSource, private ParagraphSink {
 public:
  // The codes Next answers to stop the export (the filter hands them back).
  static constexpr int16_t kReadFailed = 0x7E10;  // reading the input failed (readError)
  static constexpr int16_t kTooLong = 0x7E11;     // more text than one database holds
  static constexpr int16_t kBadText = 0x7E12;     // the input is not in its set (problem)
  static constexpr int16_t kInexact = 0x7E13;     // strict, and a character had no form (problem)

  static constexpr size_t kMaxBookmarks = 255;      // what the format keeps
  static constexpr size_t kBookmarkNameBytes = 14;  // what the filter keeps of a name

  // in stays owned by the caller.
  TextSource(FILE *in, const TextSettings &settings);
  ~TextSource() override;
  // Opens the conversions and settles the input's set. False with *error
  // (a sentence), or with readError() set when reading failed.
  bool Start(std::string *error);
  BookmarkPatterns &patterns() { return patterns_; }
  const BookmarkPatterns &patterns() const { return patterns_; }

  int16_t Next(uint16_t *code, const uint8_t **data, size_t *length) override;

  // Stops the document with kTooLong as soon as its text cannot fit one
  // PalmDOC database with the bookmarks found so far.
  void LimitToOneDatabase() { limited_ = true; }

  // The document's last token has been handed out.
  bool finished() const { return ended_ && head_ == size_; }
  const LineReader &reader() const { return reader_; }
  const ParagraphShaper &shaper() const { return shaper_; }
  uint64_t bytesRead() const { return reader_.bytesRead(); }
  int readError() const { return readError_ ? readError_ : reader_.readError(); }
  const std::string &problem() const { return problem_; }
  // Bytes of text the database will hold, bookmarks kept and dropped.
  uint64_t textBytes() const { return textBytes_; }
  size_t bookmarks() const { return bookmarks_; }
  size_t droppedBookmarks() const { return droppedBookmarks_; }
  // Characters the book's set could not hold exactly; and, for plain text,
  // those the filter's set then could not hold.
  const Losses &losses() const { return losses_; }
  // Blank lines a database does not keep: those before the first text, and
  // those past two in a row (the export writes at most three line ends in a
  // row, none before the text). Counted as the filter will write them.
  size_t leadingBlankLines() const { return leadingBlank_; }
  size_t extraBlankLines() const { return extraBlank_; }
  // Spaces and tabs before the first visible character (a centred title's
  // indent), which a database does not keep either.
  size_t leadingSpaces() const { return leadingSpaces_; }
  const Losses &filterLosses() const { return filterLosses_; }

 private:
  struct Token {
    uint16_t code;
    std::string data;
  };
  // ParagraphSink: what the shaper settles becomes tokens.
  void StartParagraph() override;
  void Mark(const std::string &name) override;
  void Text(std::string_view bytes) override;
  void EndParagraph() override;

  // One piece of a line, converted and handed to the shaper; false when
  // strict and a character had no form.
  bool TakePiece(const LineReader::Piece &piece);
  void Queue(uint16_t code, std::string_view data = {});
  void QueueText(std::string_view text);
  void CountText(std::string_view text);
  uint64_t Capacity() const;
  // The message for strict: where the first inexact character is, what it is.
  void Inexact(const LineReader::Piece &piece, size_t charsBefore, const std::string &character,
               const std::string &set);

  TextSettings settings_;
  LineReader reader_;
  ParagraphShaper shaper_;
  BookmarkPatterns patterns_;
  std::unique_ptr<Converter> toFeed_;
  std::unique_ptr<Converter> toFilter_;  // only to count what the filter loses
  std::unique_ptr<Converter> fromFeed_;  // to name such a character
  // Tokens [head_, size_) wait to be handed out; a token's storage is
  // used again once all are out, so a document costs no allocation a token.
  // What Next hands out stays valid until the next call.
  std::vector<Token> queue_;
  size_t head_ = 0, size_ = 0;
  bool started_ = false, ended_ = false, formatSent_ = false;
  int readError_ = 0;
  bool limited_ = false;
  bool multiByteFeed_ = false;  // the feed set has characters of several bytes
  int endsInRow_ = 3;           // paragraph ends since the last text (none yet: as if three)
  bool visibleSeen_ = false;    // a character other than white space has been queued
  size_t leadingBlank_ = 0, extraBlank_ = 0, leadingSpaces_ = 0;
  void CountParagraphEnd();
  bool textStarted_ = false;  // past the white space that opens the document
  uint64_t textBytes_ = 0;
  size_t bookmarks_ = 0, droppedBookmarks_ = 0;
  Losses losses_, filterLosses_;
  std::string problem_;
  std::string converted_, name_;
};

}  // namespace tool

#endif  // TOOL_READERS_TEXT_H_
