// Paragraphs from lines. A hard-wrapped text has one paragraph over several
// lines; the shaper joins them again by one of the rules people wrap by:
//   line    every line is a paragraph (the text as it is)
//   blank   blank lines separate paragraphs
//   indent  a line that begins with white space begins a paragraph
//   auto    one of these, chosen from the shape of the text's beginning;
//           and a line much shorter than the text's lines is never joined
//           to the next, so verse, contents and addresses stay as they are.
// In the joining rules a joined line boundary becomes one space (white space
// around it dropped); blank lines stay, each as an empty paragraph; a line
// with a mark (a bookmark) is a paragraph of its own.
//
// It works on bytes of a set that keeps ASCII as it is, and counts line
// lengths in bytes. White space is the space, the tab and the Unicode
// spaces the set holds (the no-break space, U+2000..U+200A, the ideographic
// space, ...): a line of only such characters is blank, a line that begins
// with one is indented. Events come in as the lines are read, and go out as soon
// as they are settled: memory stays bounded (auto keeps the beginning of
// the text until it has chosen).
#ifndef TOOL_TEXT_PARAGRAPHS_H_
#define TOOL_TEXT_PARAGRAPHS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool {

enum class ParagraphMode { kLine, kBlank, kIndent, kAuto };

// "line", "blank", "indent", "auto"; false for another word.
bool ParseParagraphMode(const std::string &word, ParagraphMode *mode);
const char *ParagraphModeName(ParagraphMode mode);

class ParagraphSink {
 public:
  virtual ~ParagraphSink() = default;
  virtual void StartParagraph() = 0;
  virtual void Mark(const std::string &name) = 0;  // right after a start, or inside a line
  virtual void Text(std::string_view bytes) = 0;   // no line ends
  virtual void EndParagraph() = 0;
};

// The white-space characters of a set, as its bytes.
class WhiteSpace {
 public:
  WhiteSpace();  // space and tab only
  // Space, tab and every Unicode space that `set` holds. In a set of
  // several bytes a character other than UTF-8, a byte sequence can also
  // end inside another character, so only the start of a line is looked
  // at for them.
  explicit WhiteSpace(const std::string &set);
  // Bytes of white space s begins with; bytes of s up to its white space at
  // the end (s.size() when it ends in none, 0 when it is all white space).
  size_t Leading(std::string_view s) const;
  size_t TextEnd(std::string_view s) const;

 private:
  size_t At(std::string_view s, size_t at) const;  // the white character at `at`, or 0
  bool single_[256] = {};
  std::vector<std::string> multi_;  // sequences of several bytes
  bool trailingMulti_ = false;      // multi_ may be matched at the end of a line
};

class ParagraphShaper {
 public:
  ParagraphShaper(ParagraphMode mode, ParagraphSink *sink) : mode_(mode), sink_(sink) {}
  ParagraphShaper(ParagraphMode mode, ParagraphSink *sink, WhiteSpace white)
      : mode_(mode), sink_(sink), white_(std::move(white)) {}

  // A piece of the current line (several for a long one), its end, and a
  // mark: before a line's text, the line becomes a paragraph of its own;
  // inside it, the mark stays where it is.
  void LineText(std::string_view bytes);
  void LineEnd();
  void Mark(const std::string &name);
  // After the last line: ends what is open.
  void Finish();

  // The rule in use (auto's choice once made), and what auto saw.
  ParagraphMode mode() const { return mode_; }
  size_t wrapWidth() const { return wrapWidth_; }  // 0: not hard-wrapped

 private:
  struct Event {
    enum Kind { kText, kEnd, kMark } kind;
    std::string data;
  };
  void Record(Event::Kind kind, std::string_view data);
  void Decide();
  void Replay();
  void Text(std::string_view bytes);
  void End();
  void DoMark(const std::string &name);
  void Settle(bool startsWithSpace);  // the boundary before the current line
  void Open();
  void Close();

  ParagraphMode mode_;
  ParagraphSink *sink_;
  WhiteSpace white_;
  bool protectShortLines_ = false;
  size_t shortLimit_ = 0, wrapWidth_ = 0;

  // auto, before it has chosen
  std::vector<Event> pending_;
  size_t pendingBytes_ = 0;
  size_t histogram_[202] = {};  // lengths of non-blank lines; 201: longer
  size_t lines_ = 0, blank_ = 0, indented_ = 0, sampleLength_ = 0;
  bool sampleIndented_ = false, sampleText_ = false;

  // the line being read
  bool inLine_ = false;      // some text of it has come
  bool lineText_ = false;    // something other than white space has come
  std::string lead_, held_;  // white space before its text; after the text so far
  size_t lineLength_ = 0;
  std::vector<std::string> marks_;  // marks before its text
  bool marked_ = false;

  bool open_ = false;      // a paragraph is open
  bool boundary_ = false;  // the previous line ended inside the open paragraph
  bool previousShort_ = false;
};

}  // namespace tool

#endif  // TOOL_TEXT_PARAGRAPHS_H_
