/*
 * Gathers decoded text and line ends in one UTF-8 buffer and writes it when full; Finish writes
 * the remainder.
 */
#include "tool/writers/text.h"

#include <cstdio>

#include "tool/writers/writers.h"

namespace tool {

void TextRenderer::Text(const char *bytes, size_t n) {
  decoder_.Append(bytes, n, &utf8_);
  // Checked after appending, so a block can exceed kBlockSize: 65,530 bytes plus 100 go out as
  // 65,630.
  if (utf8_.size() >= kBlockSize) WriteBlock();
}

void TextRenderer::LineEnd() {
  utf8_ += '\n';
  if (utf8_.size() >= kBlockSize) WriteBlock();
}

void TextRenderer::WriteBlock() {
  Write(utf8_);
  utf8_.clear();
}

bool TextRenderer::Finish() {
  ParagraphRenderer::Finish();  // the last text comes into the block
  WriteBlock();
  if (std::fflush(out_) != 0) failed_ = true;
  return !failed_;
}

Writer MakeTextWriter(const WriterSettings &settings) {
  auto renderer = std::make_unique<TextRenderer>(settings.out, settings.encoding);
  renderer->SetParagraphs(settings.paragraphs);
  // SetParagraphs clears this setting and decides whether a shaper exists, which rules it out.
  renderer->KeepLineEndsInText();
  ParagraphRenderer *paragraphs = renderer.get();
  return {std::move(renderer), paragraphs};
}

}  // namespace tool
