#include "tool/text/byte_decoder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "tool/text/detect.h"

namespace tool {

ByteDecoder::ByteDecoder(const std::string &encoding) : encoding_(encoding) {
  converter_ = std::make_unique<Converter>(encoding, "UTF-8");
  converter_->fallback = "\xEF\xBF\xBD";  // U+FFFD
  // A byte that is not a character of the set (0x81 in Windows-1252) keeps
  // its value as Latin-1, so that no byte is lost.
  converter_->latin1Fallback = true;
  bool singleByte = IsSingleByteSet(encoding) && !ComposesLetters(encoding);
  if (singleByte) {
    table_ = true;
    // The converter keeps a pointer to the record it counts into: one
    // record for the whole probe, reset for each byte.
    auto invalid = std::make_unique<InvalidBytes>();
    converter_->invalid = invalid.get();
    for (int b = 0; b < 256; ++b) {
      *invalid = InvalidBytes{};
      forms_[b] = converter_->Convert(std::string(1, static_cast<char>(b)));
      invalid_[b] = invalid->count > 0;
    }
    converter_->invalid = nullptr;
  }
}

void ByteDecoder::Append(const char *bytes, size_t n, std::string *utf8) {
  if (!table_) {
    InvalidBytes invalid;
    converter_->invalid = account_ ? &invalid : nullptr;
    converter_->Convert(std::string_view(bytes, n), utf8);
    converter_->invalid = nullptr;
    if (account_) account_->Add(invalid, where_);
    return;
  }
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    // ASCII is the same in UTF-8: runs of it are found 8 bytes at a time.
    for (uint64_t v; run + 8 <= n; run += 8) {
      std::memcpy(&v, bytes + run, 8);
      if (v & 0x8080808080808080ull) break;
    }
    while (run < n && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    utf8->append(bytes + i, run - i);
    if (run < n) {
      unsigned char b = static_cast<unsigned char>(bytes[run]);
      if (invalid_[b] && account_) {
        InvalidBytes one;
        one.count = 1;
        one.firstByte = b;
        account_->Add(one, where_);
      }
      *utf8 += forms_[b];
      ++run;
    }
    i = run;
  }
}

size_t ByteDecoder::Complete(const char *bytes, size_t n) const {
  if (table_) return n;
  size_t whole = WholeCharacters(encoding_, std::string_view(bytes, n));
  return whole > 0 ? whole : n;
}

}  // namespace tool
