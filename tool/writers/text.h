// The import's plain-text writer: the book as UTF-8 with LF line ends.
#ifndef TOOL_WRITERS_TEXT_H_
#define TOOL_WRITERS_TEXT_H_

#include <string>

#include "tool/writers/paragraph_writer.h"

namespace tool {

// The text as UTF-8, gathered into blocks of 64 KB, one write a block.
class TextRenderer : public ParagraphRenderer {
 public:
  using ParagraphRenderer::ParagraphRenderer;
  bool Finish() override;

 protected:
  void Text(const char *bytes, size_t n) override;
  void LineEnd() override;

 private:
  static constexpr size_t kBlockSize = 65536;
  void WriteBlock();
  std::string utf8_;  // converted text not yet written
};

}  // namespace tool

#endif  // TOOL_WRITERS_TEXT_H_
