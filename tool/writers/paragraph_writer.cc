#include "tool/writers/paragraph_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "palmdoc/hostlib.h"
#include "tool/document/replay.h"
#include "tool/files/scratch.h"

namespace tool {

void ParagraphRenderer::Put(int32_t code, const uint8_t *data, size_t dataLength,
                            const uint8_t *record, size_t recordLength) {
  if (code == SDM_PUT_CHAR) {
    uint16_t c;
    std::memcpy(&c, data, 2);
    PutChar(c);
    return;
  }
  if (code != SDM_PUT_EXTENSION) {
    PutValue(code);
    return;
  }
  if (dataLength < 2) return;
  uint16_t kind;
  std::memcpy(&kind, data, 2);
  if (kind >= kExtNote && kind <= kExtLinkEnd) {
    LineEnds();
    FlushText();
    EmitInline(kind, record ? std::string(reinterpret_cast<const char *>(record), recordLength)
                            : std::string());
    return;
  }
  if (kind != SDM_EXT_MARK || !record || recordLength < SDM_MARK_RECORD_SIZE) return;
  const char *name = reinterpret_cast<const char *>(record + SDM_MARK_NAME_OFFSET);
  LineEnds();
  FlushText();
  EmitBookmark(std::string(name, strnlen(name, 256)));
}

inline void ParagraphRenderer::PutValue(int32_t code) {
  switch (code) {
    case SDM_PUT_PARA_START:
      if (!shaper_) StartParagraph();
      break;
    case SDM_PUT_PARA_END:
      // The last 13 ends the paragraph; one right before it was a CR of a
      // CR LF pair.
      if (pendingCr_ >= 2) --pendingCr_;
      LineEnds();
      if (!lineEndsInText_) FlushText();
      if (!shaper_) EndParagraph();
      break;
    default: break;
  }
}

void ParagraphRenderer::PutBatch(const int32_t *words, size_t charCount,
                                 const sdm::ValueToken *values, size_t valueCount) {
  size_t done = 0;
  for (size_t i = 0; i < valueCount; ++i) {
    if (values[i].before > done) {
      PutChars(words + done, values[i].before - done);
      done = values[i].before;
    }
    PutValue(values[i].code);
  }
  if (charCount > done) PutChars(words + done, charCount - done);
}

void ParagraphRenderer::LineEnds() {
  if (pendingCr_ == 0) return;
  if (lineEndsInText_) {
    // 10 is a whole character: the buffer may be handed over after it.
    for (; pendingCr_ > 0; --pendingCr_) {
      pending_[pendingFill_++] = '\n';
      if (pendingFill_ >= kPendingSize - 8) FlushText();
    }
    return;
  }
  FlushText();
  for (; pendingCr_ > 0; --pendingCr_) EmitLineEnd();
}

void ParagraphRenderer::KeepLineEndsInText() {
  lineEndsInText_ = !shaper_ && decoder_.KeepsLineFeedByte();
}

void ParagraphRenderer::PutChars(const int32_t *words, size_t count) {
  size_t i = 0;
  while (i < count) {
    // Most characters go straight into the buffer: none is a 13 and the
    // buffer is far from full. The rest, one at a time, by the rules of
    // PutChar.
    if (pendingCr_ == 0 && pendingFill_ < kPendingSize - 8) {
      size_t end = i + std::min(count - i, kPendingSize - 8 - pendingFill_);
      char *dst = pending_ + pendingFill_;
      size_t k = i;
      // Eight at a time while none of the eight is a 13 (a loop the
      // compiler turns into vector code), then one by one up to the 13.
      for (; k + 8 <= end; k += 8) {
        bool cr = false;
        for (size_t m = 0; m < 8; ++m) cr |= (words[k + m] & 0xFFFF) == 13;
        if (cr) break;
        for (size_t m = 0; m < 8; ++m) dst[m] = static_cast<char>(words[k + m] & 0xFF);
        dst += 8;
      }
      for (; k < end; ++k) {
        uint16_t c = static_cast<uint16_t>(words[k] & 0xFFFF);
        if (c == 13) break;
        *dst++ = static_cast<char>(c & 0xFF);
      }
      pendingFill_ += k - i;
      i = k;
      if (i == count) break;
    }
    PutChar(static_cast<uint16_t>(words[i++] & 0xFFFF));
  }
}

inline void ParagraphRenderer::PutChar(uint16_t c) {
  if (c == 13) {
    ++pendingCr_;
    return;
  }
  if (pendingCr_) LineEnds();
  pending_[pendingFill_++] = static_cast<char>(c & 0xFF);
  // A full buffer is written out at an ASCII byte, so that a character of a
  // multibyte set is not cut in two (or, when no ASCII byte comes at all,
  // up to the last whole character).
  if (pendingFill_ >= kPendingSize - 8 &&
      (static_cast<unsigned char>(pending_[pendingFill_ - 1]) < 0x80 ||
       pendingFill_ == kPendingSize))
    FlushWholeCharacters();
}

void ParagraphRenderer::FlushWholeCharacters() {
  size_t whole = decoder_.Complete(pending_, pendingFill_);
  EmitText(pending_, whole);
  std::memmove(pending_, pending_ + whole, pendingFill_ - whole);
  pendingFill_ -= whole;
}

void ParagraphRenderer::FlushText() {
  if (pendingFill_ == 0) return;
  EmitText(pending_, pendingFill_);
  pendingFill_ = 0;
}

void ParagraphRenderer::SetParagraphs(ParagraphMode mode, bool keepShaper) {
  lineEndsInText_ = false;
  if (mode == ParagraphMode::kLine && !keepShaper) shaper_.reset();
  else shaper_ = std::make_unique<ParagraphShaper>(mode, &shaped_, WhiteSpace(decoder_.encoding()));
}

void ParagraphRenderer::EmitText(const char *bytes, size_t n) {
  if (shaper_) shaper_->LineText(std::string_view(bytes, n));
  else Text(bytes, n);
}

void ParagraphRenderer::EmitLineEnd() {
  if (shaper_) shaper_->LineEnd();
  else LineEnd();
}

void ParagraphRenderer::EmitBookmark(const std::string &name) {
  if (shaper_) shaper_->Mark(name);
  else Bookmark(name);
}

void ParagraphRenderer::EmitInline(uint16_t kind, std::string record) {
  if (!shaper_) {
    Inline(kind, record);
    return;
  }
  inline_.emplace_back(kind, std::move(record));
  shaper_->Mark(std::string(1, '\0'));
}

void ParagraphRenderer::Marked(const std::string &name) {
  if (name.empty() || name[0] != '\0' || inline_.empty()) {
    Bookmark(name);
    return;
  }
  std::pair<uint16_t, std::string> next = std::move(inline_.front());
  inline_.pop_front();
  Inline(next.first, next.second);
}

bool ParagraphRenderer::Finish() {
  LineEnds();
  FlushText();
  if (shaper_) shaper_->Finish();
  if (out_ && std::fflush(out_) != 0) failed_ = true;
  return !failed_;
}

}  // namespace tool
