/*
 * Formats each token as it arrives and writes it straight out with a newline, so nothing waits for
 * a final call.
 */
#include "tool/writers/tokens.h"

#include <cstdio>
#include <string>

#include "tool/writers/writers.h"

namespace tool {

void TokenRenderer::Put(int32_t code, const uint8_t *data, size_t dataLength, const uint8_t *record,
                        size_t recordLength) {
  sdm::Token t;
  t.code = code;
  // Null data or record leaves that field empty, whatever its length says.
  if (data) t.data.assign(data, data + dataLength);
  if (record) t.record.assign(record, record + recordLength);
  std::string line = sdm::FormatToken(t);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), out_);
}

Writer MakeTokenWriter(const WriterSettings &settings) {
  return {std::make_unique<TokenRenderer>(settings.out), nullptr};
}

}  // namespace tool
