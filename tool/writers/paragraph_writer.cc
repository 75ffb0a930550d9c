#include "tool/writers/paragraph_writer.h"

#if defined(__linux__)
#include <fcntl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  if (kind >= kExtNote && kind <= kExtHeading) {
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

namespace {

// Copies the low bytes of the words that come before the first 13 (by the
// word's low 16 bits), up to n of them, into dst; returns how many. Sixteen
// words at a time while sixteen remain (the bytes of a block that holds a
// 13 are copied too, past the count returned, but never past n), then
// four at a time, then one by one.
size_t CopyUpToCr(const int32_t *words, size_t n, char *dst) {
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  const __m128i low8 = _mm_set1_epi32(0xFF);
  const __m128i cr = _mm_set1_epi32(13);
  for (; k + 16 <= n; k += 16) {
    const __m128i *w = reinterpret_cast<const __m128i *>(words + k);
    __m128i a = _mm_loadu_si128(w), b = _mm_loadu_si128(w + 1);
    __m128i c = _mm_loadu_si128(w + 2), d = _mm_loadu_si128(w + 3);
    // Each word's low byte, 0 to 255, and whether it is a 13, -1 or 0: the
    // packs keep both as they are, in the words' order.
    __m128i ab = _mm_packs_epi32(_mm_and_si128(a, low8), _mm_and_si128(b, low8));
    __m128i cd = _mm_packs_epi32(_mm_and_si128(c, low8), _mm_and_si128(d, low8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k), _mm_packus_epi16(ab, cd));
    __m128i crAb = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_and_si128(a, low16), cr),
                                   _mm_cmpeq_epi32(_mm_and_si128(b, low16), cr));
    __m128i crCd = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_and_si128(c, low16), cr),
                                   _mm_cmpeq_epi32(_mm_and_si128(d, low16), cr));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(crAb, crCd)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
  // Four at a time, the same way, while four remain.
  for (; k + 4 <= n; k += 4) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + k));
    __m128i bytes = _mm_and_si128(a, low8);
    bytes = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
    int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(dst + k, &four, sizeof four);
    unsigned hits = static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(a, low16), cr))));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
#endif
  for (; k < n; ++k) {
    if ((words[k] & 0xFFFF) == 13) break;
    dst[k] = static_cast<char>(words[k] & 0xFF);
  }
  return k;
}

}  // namespace

void ParagraphRenderer::PutChars(const int32_t *words, size_t count) {
  size_t i = 0;
  while (i < count) {
    // Most characters go straight into the buffer: none is a 13 and the
    // buffer is far from full. The rest, one at a time, by the rules of
    // PutChar.
    if (pendingCr_ == 0 && pendingFill_ < kPendingSize - 8) {
      size_t room = std::min(count - i, kPendingSize - 8 - pendingFill_);
      size_t copied = CopyUpToCr(words + i, room, pending_ + pendingFill_);
      pendingFill_ += copied;
      i += copied;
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

void ParagraphRenderer::Write(const std::string &s) {
  if (s.empty()) return;
  if (std::fwrite(s.data(), 1, s.size(), out_) != s.size()) failed_ = true;
  written_ += s.size();
  if (written_ - writtenBack_ >= kWriteBackStep) StartWriteBack();
}

// What has reached the system so far starts on its way to the disk while
// the import goes on, so that the flush of the complete output waits for
// the last megabyte or so rather than for the whole book (for the KJV,
// 0.7 ms where it was 2.1). Only a start: the flush is what makes the
// output durable. A file that cannot be written back so (a pipe, a
// terminal) is not asked again.
void ParagraphRenderer::StartWriteBack() {
  writtenBack_ = written_;
#if defined(__linux__)
  if (writeBack_ && ::sync_file_range(fileno(out_), 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
    writeBack_ = false;
#endif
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
