// Tokens kept in an unnamed scratch file instead of memory, then handed out
// in order: a built document costs the same memory whatever its size.
#ifndef TOOL_DOCUMENT_TOKEN_SPOOL_H_
#define TOOL_DOCUMENT_TOKEN_SPOOL_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "palmdoc/document_model.h"

namespace tool {

class TokenSpool : public sdm::TokenSource {
 public:
  static constexpr int16_t kSpoolFailed = 0x7E14;  // the scratch file failed (writing or reading)

  TokenSpool();
  ~TokenSpool() override;
  TokenSpool(const TokenSpool &) = delete;
  TokenSpool &operator=(const TokenSpool &) = delete;

  void Add(uint16_t code, const void *data, size_t length);
  // Ends the writing: Next starts from the first token.
  void Rewind();
  bool failed() const { return failed_; }

  int16_t Next(uint16_t *code, const uint8_t **data, size_t *length) override;

 private:
  void Write(const void *p, size_t n);
  FILE *file_;
  bool failed_ = false, reading_ = false;
  std::vector<uint8_t> buffer_;  // writes gathered; the token read
  std::vector<uint8_t> data_;
};

}  // namespace tool

#endif  // TOOL_DOCUMENT_TOKEN_SPOOL_H_
