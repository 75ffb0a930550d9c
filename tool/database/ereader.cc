// eReader (type PNRd or PNPd, creator PPrs): a text in PML, eReader's
// markup, in records of their own, compressed; its chapters, footnotes,
// sidebars, images and metadata in the records after it.
//
//   record 0     the header (big-endian), one of two sizes:
//                132 bytes: compression (2 PalmDOC, 10 zlib a record;
//                260 and 272 a book protected by DRM), the first record
//                after the text at 12, the counts of footnote and sidebar
//                records at 28 and 30, the metadata at 24 (1: there is
//                some) and 44, the footnotes' first record at 48 and the
//                sidebars' at 50
//                202 bytes (a Makebook book): each text record PalmDOC-
//                compressed with its bytes XORed with 0xA5, the first record
//                after the text at 8
//   1..N-1       the text, in WINDOWS-1252 (PML names other characters)
//   footnotes    a record of their names, each NUL-ended, then each one's
//                text in a record, compressed as the text is (the count
//                includes the names' record); sidebars alike
//   metadata     title, author, rights, publisher, ISBN, each NUL-ended
//
// PML: a line a paragraph; a backslash starts a tag, some of which take a
// value ( ="..." ) and many of which come in pairs around text:
//   \p a new page          \x..\x, \X0..\X4 a chapter's title (a bookmark)
//   \C0="t" a chapter      \v..\v hidden text     \\ a backslash
//   \aNNN a WINDOWS-1252 code (three decimal digits)
//   \UXXXX a Unicode code point (four hex digits)
//   \Fn="id"..\Fn a footnote's reference, \Sd="id"..\Sd a sidebar's
//   \m="f.png" an image    \w="50%" a rule    \q="#a"..\q a link
//   \Q="a" an anchor       \T="5%" an indent  \- a soft hyphen
//   \i \b \B \u \o \s \l \n \k \c \r \t \I \Sp \Sb styles and alignment,
//                          which the document model does not keep
#include <map>
#include <set>
#include <string>
#include <vector>

#include "palmdoc/decoder.h"
#include "palmdoc/format.h"
#include "tool/database/book_reader.h"
#include "tool/database/zlib.h"
#include "tool/text/byte_decoder.h"
#include "tool/text/utf8.h"

namespace tool {
namespace {

namespace doc = pd::doc;

constexpr uint32_t kZlib = 10, kDrm1 = 260, kDrm2 = 272;
constexpr size_t kMakebookHeader = 202, kHeaderFields = 54;
// Header fields of the 132-byte header.
constexpr size_t kCompressionAt = 0, kTextEndAt = 12, kMetadataFlagAt = 24, kFootnotesAt = 28,
                 kSidebarsAt = 30, kMetadataAt = 44, kFootnoteRecordAt = 48, kSidebarRecordAt = 50;
constexpr size_t kMakebookTextEndAt = 8;
constexpr uint8_t kMakebookXor = 0xA5;
// No text record of a Palm book holds more than a record's 64 KiB.
constexpr uint64_t kLargestRecordText = 65536;
// What a \w rule becomes.
constexpr const char *kRule = "* * *";

// A WINDOWS-1252 code as UTF-8 (the table made once: a decoder is slow to
// make).
const std::string &Windows1252(uint8_t code) {
  static const std::vector<std::string> kForms = [] {
    std::vector<std::string> forms(256);
    ByteDecoder decoder("WINDOWS-1252");
    for (int b = 0; b < 256; ++b) {
      char c = static_cast<char>(b);
      decoder.Append(&c, 1, &forms[b]);
    }
    return forms;
  }();
  return kForms[code];
}

// One PML tag at text[at] (a backslash): its name ("x", "X1", "Fn", ...),
// its value when it has one, and where the text goes on after it.
struct Tag {
  std::string name, value;
  bool hasValue = false;
  std::string character;  // UTF-8: what \\, \a and \U stand for
  size_t next = 0;
};

Tag ReadTag(std::string_view text, size_t at) {
  Tag t;
  size_t i = at + 1;
  if (i >= text.size()) {
    t.next = i;
    return t;
  }
  char c = text[i++];
  t.name.assign(1, c);
  auto digits = [&](size_t n, int base) {
    uint32_t v = 0;
    for (size_t k = 0; k < n; ++k, ++i) {
      if (i >= text.size()) return UINT32_MAX;
      char d = text[i];
      int dv = d >= '0' && d <= '9'                 ? d - '0'
               : base == 16 && d >= 'a' && d <= 'f' ? d - 'a' + 10
               : base == 16 && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                    : -1;
      if (dv < 0) return UINT32_MAX;
      v = v * base + dv;
    }
    return v;
  };
  if (c == '\\') {
    t.character = "\\";
  } else if (c == 'a') {
    uint32_t v = digits(3, 10);
    if (v > 0 && v <= 255) t.character = Windows1252(static_cast<uint8_t>(v));
  } else if (c == 'U') {
    uint32_t v = digits(4, 16);
    if (v != UINT32_MAX) utf8::Append(v, &t.character);
  } else if ((c == 'X' || c == 'C') && i < text.size() && text[i] >= '0' && text[i] <= '4') {
    t.name.push_back(text[i++]);
  } else if (c == 'S' && i < text.size() && (text[i] == 'p' || text[i] == 'b' || text[i] == 'd')) {
    t.name.push_back(text[i++]);
  } else if (c == 'F' && i < text.size() && text[i] == 'n') {
    t.name.push_back(text[i++]);
  }
  if (i + 1 < text.size() && text[i] == '=' && text[i + 1] == '"') {
    size_t end = text.find('"', i + 2);
    if (end == std::string_view::npos || text.find('\n', i + 2) < end) end = i + 1;
    else {
      t.hasValue = true;
      t.value.assign(text.substr(i + 2, end - i - 2));
    }
    i = end + 1;
  }
  t.next = i;
  return t;
}

// The words of a PML text alone (a note, a name): its characters, each
// line end a space, every other tag left out.
std::string PlainPml(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '\\') {
      Tag t = ReadTag(text, at);
      out += t.character;
      at = t.next;
    } else {
      out.push_back(text[at++]);
    }
  }
  return Collapse(out);
}

// The PML text (UTF-8) described to a builder; notes by their names. A
// reference to a note the book lacks keeps its own text, and is said once
// a name in *said.
class PmlDescriber {
 public:
  PmlDescriber(const BookSettings &settings, DocumentBuilder *out,
               const std::map<std::string, std::string> &notes, std::vector<std::string> *said)
      : settings_(settings), out_(out), notes_(notes), told_(said) {}

  void Describe(std::string_view text) {
    size_t run = 0;  // the start of the characters not yet given
    auto flush = [&](size_t to) {
      if (to > run) Characters(text.substr(run, to - run));
    };
    for (size_t at = 0; at < text.size();) {
      char c = text[at];
      if (c == '\n' || c == '\r') {
        flush(at);
        LineEnd();
        at += c == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
        run = at;
      } else if (c == '\\') {
        flush(at);
        Tag t = ReadTag(text, at);
        Apply(t);
        at = run = t.next;
      } else {
        ++at;
      }
    }
    flush(text.size());
    if (paragraph_) out_->EndParagraph();
  }

 private:
  void Characters(std::string_view utf8) {
    if (utf8.empty()) return;
    if (title_) {
      titleText_ += utf8;
      return;
    }
    if (note_) {
      marker_ += utf8;
      return;
    }
    out_->Text(utf8);
    paragraph_ = true;
    line_ = said_ = true;
  }

  void LineEnd() {
    if (title_) {
      titleText_ += ' ';
      return;
    }
    if (note_) return;
    if (paragraph_) out_->EndParagraph();
    else if (!line_) {
      out_->StartParagraph();
      out_->EndParagraph();
    }
    paragraph_ = line_ = false;
  }

  void Block() {
    if (paragraph_) out_->EndParagraph();
    paragraph_ = false;
    line_ = said_ = true;
  }

  void Apply(const Tag &t) {
    const std::string &n = t.name;
    if (!t.character.empty()) {
      Characters(t.character);
    } else if (n == "x" || (n.size() == 2 && n[0] == 'X')) {
      ChapterTitle(n);
    } else if (title_) {
      return;  // a style inside a title
    } else if (n == "p") {
      if (said_) {
        Block();
        out_->PageBreak();
      }
    } else if (n.size() == 2 && n[0] == 'C' && t.hasValue) {
      std::string name = PlainPml(t.value);
      if (!name.empty()) out_->Bookmark(name);
    } else if (n == "Fn" || n == "Sd") {
      NoteReference(t);
    } else if (n == "v") {
      hidden_ = !hidden_;
      out_->SetHidden(hidden_);
    } else if (n == "m" && t.hasValue) {
      line_ = true;  // under --images none, a line of the image alone is no line
      if (settings_.images == ImageMode::kNone) return;
      BookImage(settings_, DocumentBuilder::KindOf(t.value), out_);
      paragraph_ = line_ = said_ = true;
    } else if (n == "w") {
      Block();
      out_->StartParagraph();
      out_->Text(kRule);
      out_->EndParagraph();
    }
    // Every other tag (styles, alignment, links, anchors) keeps no text.
  }

  // A title's opening tag, or its closing one (the same name): its words
  // a bookmark and a paragraph of their own.
  void ChapterTitle(const std::string &n) {
    if (!title_) {
      title_ = true;
      titleName_ = n;
      titleText_.clear();
    } else if (n == titleName_) {
      title_ = false;
      std::string title = Collapse(titleText_);
      Block();
      if (!title.empty()) {
        out_->Bookmark(title);
        // \x a chapter's title, \X0 to \X4 titles of levels 1 to 4 (and lower).
        out_->Heading(n == "x" ? 1 : n[1] - '0' + 1);
        out_->StartParagraph();
        out_->Text(title);
        out_->EndParagraph();
      }
    }
  }

  // A reference's opening tag (its note's name), or its closing one: the
  // note there when the book has it, else the reference's own text.
  void NoteReference(const Tag &t) {
    if (t.hasValue && !note_) {
      note_ = true;
      noteName_ = t.value;
      marker_.clear();
    } else if (note_) {
      note_ = false;
      auto found = notes_.find(t.name + noteName_);
      if (found != notes_.end()) {
        out_->StartNote();
        out_->Text(found->second);
        out_->EndNote();
        paragraph_ = line_ = said_ = true;
      } else {
        Missing(t.name);
        Characters(marker_);
      }
    }
  }

  void Missing(const std::string &tag) {
    if (!missing_.insert(tag + noteName_).second) return;
    std::string what = tag == "Fn" ? "footnote" : "sidebar";
    told_->push_back("the " + what + " \"" + noteName_ + "\" that a \\" + tag +
                     " refers to is not in the book; the reference's own text (\"" +
                     Collapse(marker_) + "\") is kept");
  }

  const BookSettings &settings_;
  DocumentBuilder *out_;
  const std::map<std::string, std::string> &notes_;
  std::vector<std::string> *told_;  // what is said to the user
  std::set<std::string> missing_;   // the missing notes said, by tag and name
  bool paragraph_ = false;          // a paragraph is open
  bool line_ = false;               // something was said on this line
  bool said_ = false;               // something was said at all
  bool title_ = false, note_ = false, hidden_ = false;
  std::string titleName_, titleText_, noteName_, marker_;
};

// The compression of the book whose header is h, or 0 with result->error
// when it is not one read here (or zlib, which it needs, is missing).
uint32_t Compression(std::string_view h, bool makebook, BookRead *result) {
  uint32_t compression = makebook ? doc::kCompressionPalmDoc : Be16(h, kCompressionAt);
  if (compression == kDrm1 || compression == kDrm2) {
    result->error = "protected by DRM; palmdoc does not remove DRM";
    return 0;
  }
  if (compression != doc::kCompressionPalmDoc && compression != kZlib) {
    result->error = "compression " + std::to_string(compression) +
                    " is not one palmdoc reads (2, PalmDOC's, and 10, zlib, are)";
    return 0;
  }
  if (compression == kZlib && !Zlib(&result->error)) return 0;
  return compression;
}

// The footnotes' or the sidebars' fields of the header.
struct NoteKind {
  const char *tag, *what;  // the reference's tag; what the messages call one
  size_t countAt, recordAt;
};
constexpr NoteKind kFootnotes = {"Fn", "footnote", kFootnotesAt, kFootnoteRecordAt},
                   kSidebars = {"Sd", "sidebar", kSidebarsAt, kSidebarRecordAt};

// The records of a book whose header is read: the text's and the notes',
// each decoded as the header says. What damage loses goes to *result.
class EreaderRecords {
 public:
  EreaderRecords(const PalmFile &db, std::string_view h, uint32_t compression, BookRead *result)
      : db_(db),
        h_(h),
        compression_(compression),
        makebook_(h.size() == kMakebookHeader),
        result_(result),
        buffer_(pd::kDecodeCapacity + pd::kDecodeSlack) {}

  // The text's bytes, records 1 up to the first after the text.
  std::string Text() {
    uint32_t textEnd = Be16(h_, makebook_ ? kMakebookTextEndAt : kTextEndAt);
    if (textEnd < 1 || textEnd > db_.records()) textEnd = static_cast<uint32_t>(db_.records());
    std::string text;
    for (uint32_t k = 1; k < textEnd; ++k) {
      std::string problem;
      if (text.size() > kLargestBookText) {
        result_->damage.push_back("the text is longer than any book (palmdoc reads up to " +
                                  std::to_string(kLargestBookText) + " bytes)");
        result_->damagedRecords = textEnd - k;
        break;
      }
      if (!Decode(k, &text, &problem)) {
        result_->damage.push_back("text record " + std::to_string(k) + " " + problem);
        ++result_->damagedRecords;
      }
    }
    return text;
  }

  // The footnotes and sidebars (UTF-8, their words alone) by their tag and
  // name ("Fnf1"), names and texts read in the book's set (result->set).
  std::map<std::string, std::string> Notes() {
    std::map<std::string, std::string> notes;
    Gather(kFootnotes, &notes);
    Gather(kSidebars, &notes);
    return notes;
  }

 private:
  // Record k's text onto *text, or false with the problem.
  bool Decode(uint32_t k, std::string *text, std::string *problem) {
    if (!db_.Present(k)) {
      *problem = "is missing";
      return false;
    }
    std::string_view r = db_.Record(k);
    if (compression_ == kZlib) {
      BoundedInflater inflater(kLargestRecordText);
      std::string piece;
      if (!inflater.Add(r, &piece, problem)) return false;
      if (!inflater.ended()) {
        *problem = "its zlib stream is cut short";
        return false;
      }
      *text += piece;
      return true;
    }
    std::string bytes(r);
    if (makebook_)
      for (char &b : bytes) b = static_cast<char>(b ^ kMakebookXor);
    bool damaged = false;
    size_t n = pd::DecodeRecordBytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                     buffer_.data(), &damaged);
    text->append(reinterpret_cast<char *>(buffer_.data()), n);
    if (damaged) *problem = "does not decode";
    return !damaged;
  }

  void Gather(const NoteKind &kind, std::map<std::string, std::string> *notes) {
    uint32_t count = Be16(h_, kind.countAt), first = Be16(h_, kind.recordAt);
    if (makebook_ || count == 0) return;
    if (first == 0 || !db_.Present(first)) {
      result_->damage.push_back(std::string("the ") + kind.what + " names' record " +
                                std::to_string(first) + " is missing");
      return;
    }
    std::string_view names = db_.Record(first);
    uint32_t k = first + 1;
    for (size_t at = 0; at < names.size() && k < first + count; ++k) {
      size_t end = names.find('\0', at);
      if (end == std::string_view::npos) end = names.size();
      std::string name(names.substr(at, end - at)), body, problem;
      at = end + 1;
      if (!Decode(k, &body, &problem)) {
        result_->damage.push_back(std::string(kind.what) + " record " + std::to_string(k) + " " +
                                  problem);
        ++result_->damagedRecords;
        continue;
      }
      (*notes)[kind.tag + ToUtf8(result_->set, name, &result_->invalid, "a note's name")] =
          PlainPml(ToUtf8(result_->set, body, &result_->invalid, "a note"));
    }
  }

  const PalmFile &db_;
  std::string_view h_;
  uint32_t compression_;
  bool makebook_;
  BookRead *result_;
  std::vector<uint8_t> buffer_;
};

bool ReadEreader(const PalmFile &db, const BookSettings &settings, DocumentBuilder *out,
                 BookRead *result) {
  std::string_view h = db.Record(0);
  if (h.size() < kHeaderFields) {
    result->error = db.Present(0) ? "record 0 is too short for an eReader header"
                                  : "record 0, the eReader header, is missing";
    return false;
  }
  bool makebook = h.size() == kMakebookHeader;
  uint32_t compression = Compression(h, makebook, result);
  if (compression == 0) return false;
  EreaderRecords records(db, h, compression, result);
  std::string text = records.Text();
  result->set = settings.encoding == "auto" ? "WINDOWS-1252" : settings.encoding;
  std::map<std::string, std::string> notes = records.Notes();
  if (!makebook && Be16(h, kMetadataFlagAt) != 0) {
    std::string_view m = db.Record(Be16(h, kMetadataAt));
    result->title = ToUtf8(result->set, m.substr(0, m.find('\0')), &result->invalid, "the title");
  }
  PmlDescriber(settings, out, notes, &result->notes)
      .Describe(ToUtf8(result->set, text, &result->invalid));
  return true;
}

std::string EreaderRefusal(const PalmFile &db) {
  std::string_view h = db.Record(0);
  if (h.size() < kHeaderFields) return "";  // damage: the import says what is missing
  BookRead result;
  Compression(h, h.size() == kMakebookHeader, &result);
  return result.error;
}

}  // namespace

const DatabaseReader kEreaderReader = {ReadEreader, EreaderRefusal};

}  // namespace tool
