// The bytes of a book's text or its names, in the book's set, as UTF-8: what
// the import's writers, `info` and the import's title decode them with.
#ifndef TOOL_TEXT_BYTE_DECODER_H_
#define TOOL_TEXT_BYTE_DECODER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "tool/text/charset.h"

namespace tool {

// Turns the file's bytes (in `encoding`) into UTF-8. Single-byte sets go
// through a table of the 256 byte values; others through iconv.
class ByteDecoder {
 public:
  explicit ByteDecoder(const std::string &encoding);
  // The bytes not valid in the set (each kept as the Latin-1 character of
  // its value) are counted into *account from here on, as bytes of
  // `where`.
  void CountInvalid(InvalidBytes *account, std::string where = "the text") {
    account_ = account;
    where_ = std::move(where);
  }
  void Append(const char *bytes, size_t n, std::string *utf8);
  // The longest beginning of bytes[0..n) that ends between two characters
  // (n for a single-byte set, and when no such beginning is found).
  size_t Complete(const char *bytes, size_t n) const;
  const std::string &encoding() const { return encoding_; }
  // Each byte is a character of its own, and 10 comes out as 10.
  bool KeepsLineFeedByte() const { return table_ && forms_[size_t{'\n'}] == "\n"; }
  void Append(const std::string &bytes, std::string *utf8) {
    Append(bytes.data(), bytes.size(), utf8);
  }

 private:
  std::string encoding_;
  bool table_ = false;
  std::string forms_[256];
  bool invalid_[256] = {};  // table_: the byte is not valid in the set
  InvalidBytes *account_ = nullptr;
  std::string where_;
  std::unique_ptr<Converter> converter_;
};

}  // namespace tool

#endif  // TOOL_TEXT_BYTE_DECODER_H_
