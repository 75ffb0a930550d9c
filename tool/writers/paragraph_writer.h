// What the import's text writers share: the filter's character tokens,
// decoded from the book's set, with the line-end rule and the paragraph
// shaper applied, handed to a writer as text, line ends and bookmarks.
#ifndef TOOL_WRITERS_PARAGRAPH_WRITER_H_
#define TOOL_WRITERS_PARAGRAPH_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "palmdoc/document_model.h"
#include "tool/text/byte_decoder.h"
#include "tool/text/paragraphs.h"

namespace tool {

// Common part of the renderers: the characters of a paragraph, with the
// line-end rule applied. The 13 that ends a paragraph is its line end; a 13
// right before it came from a CR LF pair and is dropped; any other 13 is a
// line end of its own.
//
// With a paragraph rule other than line, the lines go through a
// ParagraphShaper: a hard-wrapped book comes out a paragraph a line (text)
// or a <p> a paragraph (HTML).
class ParagraphRenderer : public sdm::TokenSink {
 public:
  ParagraphRenderer(FILE *out, const std::string &encoding) : out_(out), decoder_(encoding) {
    decoder_.CountInvalid(&invalid_);
  }
  // The bytes of the book's text (and of its notes and names) not valid in
  // its set, so far.
  const InvalidBytes &invalid() const { return invalid_; }
  // Before the first token. keepShaper: lines go through the shaper under
  // the line rule too (a renderer that wants paragraphs as events).
  void SetParagraphs(ParagraphMode mode, bool keepShaper = false);
  const ParagraphShaper *shaper() const { return shaper_.get(); }
  void Put(int32_t code, const uint8_t *data, size_t dataLength, const uint8_t *record,
           size_t recordLength) final;
  void PutChars(const int32_t *words, size_t count) final;
  void PutBatch(const int32_t *words, size_t charCount, const sdm::ValueToken *values,
                size_t valueCount) final;
  // Writes what is still buffered; false when a write failed.
  virtual bool Finish();
  // For a renderer whose line end is a 10 and whose paragraph starts, ends
  // and bookmarks write nothing (plain text), after SetParagraphs: under the
  // line rule, in a set of one byte a character that decodes 10 as 10, the
  // line ends go into the text as 10s and Text gets a full buffer at a time
  // instead of a line at a time.
  void KeepLineEndsInText();

 protected:
  virtual void StartParagraph() {}
  virtual void EndParagraph() {}
  virtual void Bookmark(const std::string &name) { (void)name; }
  // A note, an anchor or a link of a book the tool reads itself (the
  // extensions of document/replay.h), where it stands in the text; its
  // record as it came (a note's bytes in the book's set).
  virtual void Inline(uint16_t kind, const std::string &record) {
    (void)kind;
    (void)record;
  }
  // File bytes, no line ends (but see KeepLineEndsInText).
  virtual void Text(const char *bytes, size_t n) = 0;
  virtual void LineEnd() = 0;
  // The end of a paragraph the shaper made.
  virtual void EndShapedParagraph() { LineEnd(); }
  void Write(const std::string &s);
  void FlushText();
  void FlushWholeCharacters();  // a full buffer, but for a character it cuts short
  void PutChar(uint16_t c);
  void PutValue(int32_t code);  // a token of a value word: paragraph start and end
  // The line ends waiting in pendingCr_, after the text before them.
  void LineEnds();
  // The line events, to the virtuals above or through the shaper.
  void EmitText(const char *bytes, size_t n);
  void EmitLineEnd();
  void EmitBookmark(const std::string &name);
  void EmitInline(uint16_t kind, std::string record);
  // A mark the shaper hands back: a bookmark's name, or (a name no bookmark
  // has: it starts with a NUL) the next of inline_.
  void Marked(const std::string &name);

  FILE *out_;
  InvalidBytes invalid_;
  ByteDecoder decoder_;
  bool failed_ = false;

 private:
  static constexpr size_t kPendingSize = 65536;
  // The output is flushed to disk once complete, before it is named; the
  // system is asked to start writing it out every kWriteBackStep bytes (see
  // StartWriteBack).
  static constexpr uint64_t kWriteBackStep = uint64_t{1} << 20;
  void StartWriteBack();
  uint64_t written_ = 0;      // bytes handed to out_
  uint64_t writtenBack_ = 0;  // written_ when the system was last asked
#if defined(__linux__)
  bool writeBack_ = true;  // false: out_ cannot be written back that way
#endif
  char pending_[kPendingSize];  // bytes of the paragraph not yet written
  size_t pendingFill_ = 0;
  int pendingCr_ = 0;                                    // 13s seen and not yet written
  bool lineEndsInText_ = false;                          // see KeepLineEndsInText
  std::deque<std::pair<uint16_t, std::string>> inline_;  // in the shaper, in order
  // What the shaper settles, back to the renderer.
  class Shaped : public ParagraphSink {
   public:
    explicit Shaped(ParagraphRenderer *r) : r_(r) {}
    void StartParagraph() override { r_->StartShapedParagraph(); }
    void Mark(const std::string &name) override { r_->Marked(name); }
    void Text(std::string_view bytes) override { r_->Text(bytes.data(), bytes.size()); }
    void EndParagraph() override { r_->EndShapedParagraph(); }

   private:
    ParagraphRenderer *r_;
  };
  Shaped shaped_{this};
  std::unique_ptr<ParagraphShaper> shaper_;

 protected:
  virtual void StartShapedParagraph() {}
};

}  // namespace tool

#endif  // TOOL_WRITERS_PARAGRAPH_WRITER_H_
