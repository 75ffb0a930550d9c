// The document `palmdoc export` hands to the filter, read from a text file
// as the filter asks for it: one paragraph per line, a form feed as a page
// break, a 12-point character format, and optionally a bookmark before every
// line that matches a pattern.
#ifndef TOOL_TEXT_SOURCE_H_
#define TOOL_TEXT_SOURCE_H_

#include <regex.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/sdm/document_model.h"
#include "tool/charset.h"

namespace tool {

class TextSource : public sdm::TokenSource {
 public:
  static constexpr int16_t kReadFailed = 0x7E10;  // reading the input failed (readError)
  static constexpr int16_t kTooLong = 0x7E11;     // more text than one database holds

  // in stays owned by the caller. encoding names the input's character set.
  TextSource(FILE *in, const std::string &encoding);
  ~TextSource() override;
  // Counts, among the lost characters, those the output's character set
  // (an iconv name; empty: Windows-1252 itself) cannot hold either.
  void SetTargetCharset(const std::string &name);
  // Puts a bookmark before every line matching pattern (POSIX extended
  // regular expression); false with *error when it does not compile.
  bool SetBookmarkPattern(const std::string &pattern, std::string *error);

  int16_t Next(uint16_t *code, const uint8_t **data, size_t *length) override;

  // Stops the document with kTooLong as soon as its text cannot fit one
  // PalmDOC database with the bookmarks found so far.
  void LimitToOneDatabase() { limited_ = true; }

  uint64_t bytesRead() const { return bytesRead_; }
  // The system's error number of a failed read.
  int readError() const { return readError_; }
  // Bytes of text the database will hold, bookmarks found.
  uint64_t textBytes() const { return textBytes_; }
  size_t bookmarks() const { return bookmarks_; }
  size_t lostCharacters() const { return lost_; }

 private:
  struct Token {
    uint16_t code;
    std::string data;
  };
  // One piece of a line: the paragraph's start when it is the first, its
  // end when it is the last.
  void QueuePiece(const std::string &raw, bool first, bool last);
  void StartParagraph(const std::string &raw, const std::string &line);
  // The next piece of the input (a line without its line end, or a part of
  // a longer one); false at the end of the input or on a read error.
  bool ReadPiece(std::string *piece, bool *lineEnded);
  size_t CutPoint(const char *p, size_t n) const;
  void Queue(uint16_t code, std::string data = {});
  void QueueText(const std::string &text);
  void CountText(const std::string &line);
  uint64_t Capacity() const;

  FILE *in_;
  Converter toStandard_;
  std::unique_ptr<Converter> toTarget_;  // only to count what the target loses
  bool utf8_;
  regex_t pattern_;
  bool hasPattern_ = false;
  std::deque<Token> queue_;
  Token current_;
  bool started_ = false, ended_ = false, formatSent_ = false;
  uint64_t bytesRead_ = 0;
  int readError_ = 0;
  bool limited_ = false;
  bool textStarted_ = false;  // past the white space that opens the document
  uint64_t textBytes_ = 0;
  size_t bookmarks_ = 0;
  size_t lost_ = 0;
  static constexpr size_t kPiece = 64 * 1024;
  std::string buffer_;  // read and not yet taken, from bufferPos_
  size_t bufferPos_ = 0;
  bool inputEnded_ = false;
  bool inLine_ = false;  // a piece of a line was queued, its end not yet
  std::string piece_;
};

}  // namespace tool

#endif  // TOOL_TEXT_SOURCE_H_
