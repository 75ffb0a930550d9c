// TealDoc (type TEXt, creator TlDc): a PalmDOC database (record 0, the
// text's records uncompressed or PalmDOC-compressed, bookmark records
// after them) whose text carries TealDoc's tags, each <NAME ATTR=value ...>
// on its own:
//   <HEADER TEXT="t" ...>     a heading: a paragraph of its own and a bookmark
//   <HRULE ...>               a rule ("* * *")
//   <LABEL NAME="l">          a place links name: an anchor, no text
//   <LINK TEXT="t" TAG="l">   a link: its text, a link to the label
//                             (when the text has that label)
//   <BOOKMARK NAME="b">       a bookmark
//   <IMAGE RECINDEX=n ...>    an image: the filter's placeholder
// A '<' that starts none of these is text. The set is guessed, as for
// PalmDOC, unless given.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "palmdoc/decoder.h"
#include "palmdoc/format.h"
#include "tool/database/book_reader.h"
#include "tool/text/byte_decoder.h"

namespace tool {
namespace {

namespace doc = pd::doc;

constexpr size_t kLongestTag = 1024;
constexpr const char *kRule = "* * *";

struct TealTag {
  std::string name;                                             // upper case
  std::vector<std::pair<std::string, std::string>> attributes;  // names upper case
  size_t end = 0;                                               // past the '>'

  std::string Get(const char *attribute) const {
    for (const auto &a : attributes)
      if (a.first == attribute) return a.second;
    return "";
  }
};

std::string Upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The tag at text[at] ('<'), when it is one of TealDoc's.
bool ReadTealTag(std::string_view text, size_t at, TealTag *tag) {
  size_t close = text.substr(at, kLongestTag).find('>');
  if (close == std::string_view::npos) return false;
  std::string_view inside = text.substr(at + 1, close - 1);
  size_t i = 0;
  auto word = [&]() {
    size_t from = i;
    while (i < inside.size() &&
           (std::isalnum(static_cast<unsigned char>(inside[i])) != 0 || inside[i] == '_'))
      ++i;
    return Upper(std::string(inside.substr(from, i - from)));
  };
  tag->name = word();
  static const char *const kNames[] = {"HEADER", "HRULE", "LABEL", "LINK", "BOOKMARK", "IMAGE"};
  if (std::none_of(std::begin(kNames), std::end(kNames),
                   [&](const char *n) { return tag->name == n; }))
    return false;
  tag->attributes.clear();
  while (i < inside.size()) {
    if (inside[i] == ' ' || inside[i] == '\t') {
      ++i;
      continue;
    }
    std::string name = word();
    if (name.empty()) {
      ++i;
      continue;
    }
    std::string value;
    if (i < inside.size() && inside[i] == '=') {
      ++i;
      if (i < inside.size() && inside[i] == '"') {
        size_t end = inside.find('"', i + 1);
        if (end == std::string_view::npos) end = inside.size();
        value.assign(inside.substr(i + 1, end - i - 1));
        i = end + 1;
      } else {
        size_t from = i;
        while (i < inside.size() && inside[i] != ' ' && inside[i] != '\t') ++i;
        value.assign(inside.substr(from, i - from));
      }
    }
    tag->attributes.emplace_back(name, value);
  }
  tag->end = at + close + 1;
  return true;
}

// The text of the records after record 0, each as the header's compression
// says; what damage loses goes to *result.
std::string ReadText(const PalmFile &db, const doc::DocHeaderRecord &head, BookRead *result) {
  std::string text;
  std::vector<uint8_t> buffer(pd::kDecodeCapacity + pd::kDecodeSlack);
  for (uint32_t k = 1; k <= head.recordCount; ++k) {
    if (text.size() > kLargestBookText) {
      result->damage.push_back("the text is longer than any book (palmdoc reads up to " +
                               std::to_string(kLargestBookText) + " bytes)");
      result->damagedRecords += head.recordCount - k + 1;
      break;
    }
    if (!db.Present(k)) {
      result->damage.push_back("text record " + std::to_string(k) + " is missing");
      ++result->damagedRecords;
      continue;
    }
    std::string_view r = db.Record(k);
    if (head.compression == doc::kCompressionNone) {
      text.append(r);
      continue;
    }
    bool damaged = false;
    size_t n = pd::DecodeRecordBytes(reinterpret_cast<const uint8_t *>(r.data()), r.size(),
                                     buffer.data(), &damaged);
    text.append(reinterpret_cast<char *>(buffer.data()), n);
    if (damaged) {
      result->damage.push_back("text record " + std::to_string(k) + " does not decode");
      ++result->damagedRecords;
    }
  }
  return text;
}

// The bookmark records after the text, in the order of their offsets (none
// past the text's end), their names in set.
std::vector<TextMark> ReadMarks(const PalmFile &db, const doc::DocHeaderRecord &head,
                                size_t textSize, const std::string &set, InvalidBytes *invalid) {
  std::vector<TextMark> marks;
  for (size_t k = head.recordCount + size_t{1}; k < db.records(); ++k) {
    std::string_view r = db.Record(k);
    if (r.size() != doc::kBookmarkSize) continue;  // an image, or another record
    doc::DocBookmark b = doc::DecodeBookmark(reinterpret_cast<const uint8_t *>(r.data()));
    const char *name = reinterpret_cast<const char *>(b.name);
    marks.push_back({std::min<uint64_t>(b.position, textSize),
                     ToUtf8(set, std::string(name, strnlen(name, doc::kBookmarkNameSize)), invalid,
                            "a bookmark")});
  }
  std::stable_sort(marks.begin(), marks.end(),
                   [](const TextMark &a, const TextMark &b) { return a.offset < b.offset; });
  return marks;
}

// The text (bytes of the book's set) described to a builder: a paragraph a
// line, its tags as what they stand for, each mark before the text at its
// offset.
class TealDescriber {
 public:
  TealDescriber(const BookSettings &settings, const std::string &set, DocumentBuilder *out,
                InvalidBytes *invalid)
      : settings_(settings), decoder_(set), out_(out) {
    decoder_.CountInvalid(invalid);
  }

  void Describe(std::string_view text, const std::vector<TextMark> &marks) {
    text_ = text;
    size_t next = 0;
    TealTag tag;
    // The labels links may lead to.
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
      if (ReadTealTag(text, at, &tag) && tag.name == "LABEL" && !tag.Get("NAME").empty())
        labels_.insert(tag.Get("NAME"));
    for (size_t at = 0; at <= text.size();) {
      if (next < marks.size() && marks[next].offset <= at) {
        Flush(at);
        run_ = at;
        out_->Bookmark(marks[next++].name);
        continue;
      }
      if (at == text.size()) break;
      char c = text[at];
      if (c == '\n' || c == '\r' || c == '\f') {
        Flush(at);
        LineEnd(c == '\f');
        at += c == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
        run_ = at;
      } else if (c == '<' && ReadTealTag(text, at, &tag)) {
        Flush(at);
        Apply(tag);
        at = run_ = tag.end;  // a LABEL keeps no text
      } else {
        ++at;
      }
    }
    Flush(text.size());
    if (paragraph_) out_->EndParagraph();
  }

 private:
  std::string Utf8Of(std::string_view bytes) {
    std::string utf8;
    decoder_.Append(bytes.data(), bytes.size(), &utf8);
    return utf8;
  }

  // The text not yet given, up to the offset to.
  void Flush(size_t to) {
    if (to > run_) {
      out_->Text(Utf8Of(text_.substr(run_, to - run_)));
      paragraph_ = line_ = true;
    }
  }

  // An empty line is an empty paragraph; a form feed ends its line too.
  void LineEnd(bool page) {
    if (paragraph_) out_->EndParagraph();
    else if (!line_) {
      out_->StartParagraph();
      out_->EndParagraph();
    }
    paragraph_ = line_ = false;
    if (page) out_->PageBreak();
  }

  void Block() {
    if (paragraph_) out_->EndParagraph();
    paragraph_ = false;
    line_ = true;
  }

  // A paragraph of its own, between the line's text before and after it.
  void Own(const std::string &utf8) {
    Block();
    out_->StartParagraph();
    out_->Text(utf8);
    out_->EndParagraph();
  }

  void Apply(const TealTag &tag) {
    std::string utf8;
    if (tag.name == "HEADER") {
      utf8 = Utf8Of(tag.Get("TEXT"));
      if (!utf8.empty()) {
        Block();
        out_->Bookmark(utf8);
        out_->Heading(1);
        Own(utf8);
      }
    } else if (tag.name == "HRULE") {
      Own(kRule);
    } else if (tag.name == "LINK") {
      utf8 = Utf8Of(tag.Get("TEXT"));
      if (!utf8.empty()) {
        std::string label = tag.Get("TAG");
        if (labels_.count(label) != 0) out_->StartLink(Utf8Of(label));
        out_->Text(utf8);
        out_->EndLink();
        paragraph_ = line_ = true;
      }
    } else if (tag.name == "LABEL") {
      out_->Anchor(Utf8Of(tag.Get("NAME")));
    } else if (tag.name == "BOOKMARK") {
      utf8 = Utf8Of(tag.Get("NAME"));
      if (!utf8.empty()) out_->Bookmark(utf8);
    } else if (tag.name == "IMAGE") {
      // Under --images none, nothing: a line of the image alone is no line.
      line_ = true;
      if (settings_.images == ImageMode::kNone) return;
      BookImage(settings_, DocumentBuilder::kUnknownImage, out_);
      paragraph_ = true;
    }
  }

  const BookSettings &settings_;
  ByteDecoder decoder_;
  DocumentBuilder *out_;
  std::string_view text_;
  std::set<std::string> labels_;  // the names of the text's labels
  size_t run_ = 0;                // the start of the text not yet given
  bool paragraph_ = false;        // a paragraph is open
  bool line_ = false;             // something was said on this line
};

bool ReadTealDoc(const PalmFile &db, const BookSettings &settings, DocumentBuilder *out,
                 BookRead *result) {
  std::string_view r0 = db.Record(0);
  if (r0.size() < doc::kRecord0Size) {
    result->error = db.Present(0) ? "record 0 is too short for a PalmDOC header"
                                  : "record 0, the PalmDOC header, is missing";
    return false;
  }
  doc::DocHeaderRecord head = doc::DecodeRecord0(reinterpret_cast<const uint8_t *>(r0.data()));
  if (head.compression != doc::kCompressionNone && head.compression != doc::kCompressionPalmDoc) {
    result->error = "compression " + std::to_string(head.compression) +
                    " is not one palmdoc reads (1, none, and 2, PalmDOC's, are)";
    return false;
  }
  std::string text = ReadText(db, head, result);
  result->set = ChooseBookSet(settings, std::string_view{text}.substr(0, 1 << 20), result);
  std::vector<TextMark> marks = ReadMarks(db, head, text.size(), result->set, &result->invalid);
  TealDescriber(settings, result->set, out, &result->invalid).Describe(text, marks);
  return true;
}

}  // namespace

const DatabaseReader kTealDocReader = {ReadTealDoc};

}  // namespace tool
