// The import's token writer: the filter's tokens one a line, as the
// document-model stand-in prints them.
#ifndef TOOL_WRITERS_TOKENS_H_
#define TOOL_WRITERS_TOKENS_H_

#include <cstdint>
#include <cstdio>

#include "palmdoc/document_model.h"

namespace tool {

// One token a line, in the stand-in's readable form.
class TokenRenderer : public sdm::TokenSink {
 public:
  explicit TokenRenderer(FILE *out) : out_(out) {}
  void Put(int32_t code, const uint8_t *data, size_t dataLength, const uint8_t *record,
           size_t recordLength) override;

 private:
  FILE *out_;
};

}  // namespace tool

#endif  // TOOL_WRITERS_TOKENS_H_
