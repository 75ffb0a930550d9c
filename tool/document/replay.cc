#include "tool/document/replay.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "palmdoc/hostlib.h"

namespace tool {
namespace {

// The filter's graphic placeholder for a graphic kind, as a database
// exported and imported again shows it.
std::string Placeholder(int16_t kind) {
  static const char *const kNames[] = {"???", "Pict", "WPG", "BMP", "WMF"};
  return std::string("  [--- ") + kNames[kind >= 1 && kind <= 4 ? kind : 0] +
         "  Graphic Goes Here  ---]";
}

class Replay {
 public:
  Replay(sdm::TokenSink *sink, ReplayOptions options) : sink_(sink), options_(options) {}

  int16_t Run(sdm::TokenSource *source) {
    Value(SDM_PUT_GROUP_START, SDM_GROUP_DOCUMENT);
    for (;;) {
      uint16_t code = 0;
      const uint8_t *data = nullptr;
      size_t length = 0;
      int16_t r = source->Next(&code, &data, &length);
      if (r == sdm::kExhausted) break;
      if (r != 0) return r;
      if (Token(code, data, length)) break;
    }
    Flush();
    EndParagraph();
    // The notes' texts, after the main text, each after an empty line (as
    // the filter's import of the exported book shows them).
    for (size_t k = 0, next = 0; k < notes_.size(); ++k) {
      if (next < noteStarts_.size() && noteStarts_[next] == k) {
        ++next;
        StartParagraph();
        EndParagraph();
      }
      StartParagraph();
      Chars(notes_[k]);
      EndParagraph();
    }
    Value(SDM_PUT_GROUP_END, 0);
    Flush();
    return 0;
  }

 private:
  // One token; true at the document's end.
  bool Token(uint16_t code, const uint8_t *data, size_t length) {
    switch (code) {
      case SDM_GET_GROUP_START: GroupStart(data, length); return false;
      case SDM_GET_GROUP_END: return GroupEnd();
      case SDM_GET_TEXT_RUN:
        if (!hidden_) Text(std::string(reinterpret_cast<const char *>(data), length));
        return false;
      case SDM_GET_LINE_BREAK:
        if (noteDepth_ > 0) noteText_.push_back(' ');
        else Char(13);
        return false;
      case SDM_GET_PAGE_BREAK:
        EndParagraph();
        StartParagraph();
        Char(12);
        EndParagraph();
        return false;
      case SDM_GET_CHAR_FORMAT: CharFormat(data, length); return false;
      case SDM_GET_ROW_START:
        ++rows_;
        cellText_ = false;
        StartParagraph();
        return false;
      case SDM_GET_NEXT_CELL:
        if (rows_ > 0) Char('\t');
        cellText_ = false;
        return false;
      case SDM_GET_ROW_END:
        if (rows_ > 0) --rows_;
        EndParagraph();
        return false;
      case SDM_GET_EXTENSION: Mark(data, length); return false;
      case SDM_GET_GRAPHIC_INFO: Graphic(data, length); return false;
      default: return false;
    }
  }

  void GroupStart(const uint8_t *data, size_t length) {
    int16_t group = 0;
    if (length >= sizeof group) std::memcpy(&group, data, sizeof group);
    groups_.push_back(group);
    if (group == SDM_GROUP_NOTE || group == SDM_GROUP_NOTE_2) {
      if (noteDepth_ == 0) {
        std::string marker = "[" + std::to_string(++noteCount_) + "]";
        noteFrom_ = notes_.size();
        if (!options_.structured) noteStarts_.push_back(noteFrom_);
        if (!options_.structured) Text(marker);  // where the note is referenced
        noteText_ = options_.structured ? "" : marker + " ";
        noteStarted_ = false;
      }
      ++noteDepth_;
    } else if (group == SDM_GROUP_PARAGRAPH) {
      if (noteDepth_ > 0) {
        if (noteStarted_) noteText_.clear();
      } else if (rows_ == 0) {
        StartParagraph();
      } else if (cellText_) {
        Text(" ");  // a cell's second paragraph
      }
    } else if (group == SDM_GROUP_TABLE) {
      EndParagraph();
    }
  }

  // True at the end of the document's own group.
  bool GroupEnd() {
    if (groups_.empty()) return true;
    int16_t group = groups_.back();
    groups_.pop_back();
    if (group == SDM_GROUP_NOTE || group == SDM_GROUP_NOTE_2) {
      if (--noteDepth_ == 0) {
        if (!noteStarted_) notes_.push_back(noteText_);
        if (options_.structured) Note();
      }
    } else if (group == SDM_GROUP_PARAGRAPH) {
      if (noteDepth_ > 0) {
        notes_.push_back(noteText_);
        noteStarted_ = true;
      } else if (rows_ == 0) {
        EndParagraph();
      }
    }
    return false;
  }

  // Only whether the text that follows is hidden matters.
  void CharFormat(const uint8_t *data, size_t length) {
    uint32_t attributes = 0;
    if (length >= SDM_CHAR_FORMAT_ATTRIBUTES + sizeof attributes)
      std::memcpy(&attributes, data + SDM_CHAR_FORMAT_ATTRIBUTES, sizeof attributes);
    hidden_ = (attributes & (SDM_CHAR_HIDDEN | SDM_CHAR_HIDDEN_2)) != 0;
  }

  void Text(const std::string &bytes) {
    if (bytes.empty()) return;
    if (noteDepth_ > 0) {
      noteText_ += bytes;
      return;
    }
    if (!open_) StartParagraph();
    cellText_ = said_ = true;
    for (char c : bytes) Char(static_cast<unsigned char>(c));
  }
  void Chars(const std::string &bytes) {
    for (char c : bytes) Char(static_cast<unsigned char>(c));
  }

  // A note's paragraphs, taken from the notes at the end, as an extension
  // where it is referenced.
  void Note() {
    std::string record;
    for (size_t k = noteFrom_; k < notes_.size(); ++k) record += notes_[k] + '\r';
    notes_.resize(noteFrom_);
    Extension(kExtNote, record);
  }

  void Extension(uint16_t kind, const std::string &record) {
    if (!open_) StartParagraph();
    Flush();
    uint16_t header[3] = {kind, 0, static_cast<uint16_t>(std::min<size_t>(record.size(), 0xFFFF))};
    sink_->Put(SDM_PUT_EXTENSION, reinterpret_cast<const uint8_t *>(header), sizeof header,
               reinterpret_cast<const uint8_t *>(record.data()), record.size());
  }

  // A graphic: the filter's placeholder, a line of its own.
  void Graphic(const uint8_t *data, size_t length) {
    if (noteDepth_ > 0 || rows_ > 0 || hidden_) return;
    int16_t kind = 0;
    if (length >= sizeof kind) std::memcpy(&kind, data, sizeof kind);
    if (said_) EndParagraph();  // the text before it ends its line
    StartParagraph();
    Chars(Placeholder(kind));
    EndParagraph();
  }

  // A bookmark of the main text: the builder's record (kind, subkind,
  // length, then the mark) as the import's token and its end. An anchor
  // or a link of the tool's goes to a writer of links as it came.
  void Mark(const uint8_t *data, size_t length) {
    if (noteDepth_ > 0 || length < SDM_EXT_HEADER_SIZE) return;
    uint16_t header[3];
    std::memcpy(header, data, sizeof header);
    if (header[0] == kExtAnchor || header[0] == kExtLinkStart || header[0] == kExtLinkEnd ||
        header[0] == kExtHeading) {
      if (options_.structured && rows_ == 0)
        Extension(header[0], std::string(reinterpret_cast<const char *>(data) + sizeof header,
                                         length - sizeof header));
      return;
    }
    if (header[0] != SDM_EXT_MARK || length < SDM_EXT_HEADER_SIZE + SDM_MARK_RECORD_SIZE) return;
    if (!open_) StartParagraph();
    Flush();
    sink_->Put(SDM_PUT_EXTENSION, data, SDM_EXT_HEADER_SIZE, data + SDM_EXT_HEADER_SIZE,
               SDM_MARK_RECORD_SIZE);
    uint16_t end[3] = {SDM_EXT_MARK_END, SDM_EXT_SUBKIND_BOOKMARK, 0};
    sink_->Put(SDM_PUT_EXTENSION, reinterpret_cast<const uint8_t *>(end), sizeof end, nullptr, 0);
  }

  void StartParagraph() {
    if (open_) return;
    Value(SDM_PUT_PARA_START, 0);
    open_ = true;
    said_ = false;
  }
  void EndParagraph() {
    if (!open_) return;
    Char(13);
    Value(SDM_PUT_PARA_END, 0);
    open_ = false;
  }

  void Char(uint16_t c) {
    if (!open_) StartParagraph();
    words_.push_back(c);
    if (words_.size() >= 4096) Flush();
  }
  void Value(int32_t code, int32_t value) {
    values_.push_back({code, value, static_cast<uint32_t>(words_.size())});
    if (code != SDM_PUT_CHAR) Flush();
  }
  void Flush() {
    if (words_.empty() && values_.empty()) return;
    sink_->PutBatch(words_.data(), words_.size(), values_.data(), values_.size());
    words_.clear();
    values_.clear();
  }

  sdm::TokenSink *sink_;
  ReplayOptions options_;
  size_t noteCount_ = 0, noteFrom_ = 0;  // notes met; where the open one's paragraphs start
  std::vector<int32_t> words_;
  std::vector<sdm::ValueToken> values_;
  std::vector<int16_t> groups_;
  std::vector<std::string> notes_;  // each paragraph of each note, in order
  std::vector<size_t> noteStarts_;  // where in notes_ each note starts
  std::string noteText_;
  bool noteStarted_ = false;  // the note's first paragraph has been kept
  int noteDepth_ = 0;
  size_t rows_ = 0;
  bool open_ = false, hidden_ = false, cellText_ = false;
  bool said_ = false;  // the open paragraph has text
};

}  // namespace

int16_t ReplayDocument(sdm::TokenSource *source, sdm::TokenSink *sink, ReplayOptions options) {
  return Replay(sink, options).Run(source);
}

}  // namespace tool
