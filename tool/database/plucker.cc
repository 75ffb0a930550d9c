// Plucker (type Data, creator Plkr): web pages, their images and data about
// them, each in a record that starts with a uid of its own (the record
// list's ids are not used). Every field is big-endian.
//
//   record 0     the index: uid 1, version (1: records DOC-compressed,
//                2: zlib-compressed), a count, then count pairs of a
//                reserved record's name and its uid: 0 the home page, 4 the
//                metadata, 1 the bookmarks (the others name URLs,
//                categories)
//   data record  uid, paragraphs, size (its data's bytes uncompressed),
//                type, flags (bit 0: the page goes on in the next text
//                record),
//                then its data. Text is type 0 (as it is) or 1
//                (compressed); 10 is the metadata; 13 and 14 (compressed)
//                are tables; images (2, 3), links and the rest hold no
//                text of a page
//   text         a paragraph header a paragraph (its size, its attributes),
//                then the paragraphs' bytes one after another. A NUL starts
//                a function; the low three bits of its code give the count
//                of bytes after the code:
//                  0A uid, 0C uid para  a link's start     08  its end
//                  11 style             1-6 a heading's    38  a new line
//                  1A uid, 5C ...       an image           33 ...  a rule
//                  83 n cc, 85 n cccc   a Unicode character, then n bytes
//                                       of its stand-in in the book's set
//                  92 uid               a table, where it stands
//                  the rest (alignment, margins, colour, fonts, italic,
//                  underline, strike) keep no text
//   table        its size, columns and rows (16 bits each), its depth and
//                border (8 bits), its border's and links' colours (32
//                bits), then its rows: 90 starts a row, 97 a cell
//                (alignment, an image's uid, the columns and rows it
//                spans, the length of its text), the cell's text (with
//                functions, as a page's) after it
//   metadata     a count, then each entry: its type, its size in 16-bit
//                words, its data: 1 the book's set (an IANA MIBenum), 2 the
//                sets of single records (uid and MIBenum pairs), 3 the
//                owner's id (the records are locked to that owner), 5 the
//                title
//   bookmarks    (type 8, never compressed) a count, the offset of its
//                places from the record's start, the names (each ended by
//                a NUL), then each name's place: a text record's uid and
//                the number of its paragraph
//
// The pages become chapters in link order from the home page (breadth
// first: the home page's links, then theirs), the pages no link reaches
// after them in uid order; each starts with a bookmark named by its first
// heading, else by the text of the link that reached it, else "Page N".
// A book with a bookmarks record has its own bookmarks instead, each at
// the paragraph it names: the maker chose them as the book's table of
// contents, and a page's bookmark beside each would bury them among one a
// web page.
#include "tool/database/plucker.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "palmdoc/decoder.h"
#include "tool/database/zlib.h"
#include "tool/text/byte_decoder.h"
#include "tool/text/utf8.h"

namespace tool {
namespace {

constexpr uint32_t kDocVersion = 1, kZlibVersion = 2;
constexpr uint32_t kHomeName = 0, kBookmarksName = 1, kMetadataName = 4;  // reserved records
constexpr uint8_t kBookmarksType = 8;
constexpr uint8_t kTextType = 0, kCompressedTextType = 1;
constexpr uint8_t kImageType = 2, kCompressedImageType = 3;
constexpr uint8_t kTableType = 13, kCompressedTableType = 14;
constexpr uint8_t kContinued = 1;
constexpr size_t kRecordHeader = 8, kParagraphHeader = 4;
// Metadata entries.
constexpr uint32_t kSetEntry = 1, kRecordSetsEntry = 2, kOwnerEntry = 3, kTitleEntry = 5;
// Function codes.
constexpr uint8_t kLinkEnd = 0x08, kPageLink = 0x0A, kParagraphLink = 0x0C, kStyle = 0x11,
                  kImage = 0x1A, kRuleCode = 0x33, kNewLine = 0x38, kImages = 0x5C,
                  kUnicode16 = 0x83, kUnicode32 = 0x85, kTableRow = 0x90, kTableCode = 0x92,
                  kTableCell = 0x97;
// A table's header; a cell's function (NUL, code, its 7 bytes); the most
// columns and rows a cell spans.
constexpr size_t kTableHeader = 16, kCellFunction = 9, kLargestSpan = 255;
// Tables inside tables' cells, at most (deeper ones are left out).
constexpr int kDeepestTable = 4;
constexpr uint8_t kLastHeading = 6;  // styles 1 to 6
constexpr const char *kRule = "* * *";
constexpr size_t kSampleBytes = 1 << 20;

// The sets a MIBenum names (IANA's numbers), as iconv names them.
const char *SetOfMib(uint32_t mib) {
  static const struct {
    uint16_t mib;
    const char *set;
  } kSets[] = {
      {3, "US-ASCII"},        {4, "ISO-8859-1"},      {5, "ISO-8859-2"},
      {6, "ISO-8859-3"},      {7, "ISO-8859-4"},      {8, "ISO-8859-5"},
      {9, "ISO-8859-6"},      {10, "ISO-8859-7"},     {11, "ISO-8859-8"},
      {12, "ISO-8859-9"},     {13, "ISO-8859-10"},    {17, "SHIFT_JIS"},
      {18, "EUC-JP"},         {38, "EUC-KR"},         {106, "UTF-8"},
      {109, "ISO-8859-13"},   {110, "ISO-8859-14"},   {111, "ISO-8859-15"},
      {112, "ISO-8859-16"},   {113, "GBK"},           {114, "GB18030"},
      {2025, "GB2312"},       {2026, "BIG5"},         {2084, "KOI8-R"},
      {2088, "KOI8-U"},       {2250, "WINDOWS-1250"}, {2251, "WINDOWS-1251"},
      {2252, "WINDOWS-1252"}, {2253, "WINDOWS-1253"}, {2254, "WINDOWS-1254"},
      {2255, "WINDOWS-1255"}, {2256, "WINDOWS-1256"}, {2257, "WINDOWS-1257"},
      {2258, "WINDOWS-1258"},
  };
  for (const auto &s : kSets)
    if (s.mib == mib) return s.set;
  return nullptr;
}

struct TextRecord {
  uint32_t uid;
  bool continued;
  std::string text;          // its bytes uncompressed
  std::vector<size_t> ends;  // where each paragraph of text ends
  std::string set;           // "" until chosen

  std::string_view Paragraph(size_t i) const {
    size_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view{text}.substr(from, ends[i] - from);
  }
};

// A table: its rows of cells, each cell's text a piece of its data.
struct TableCell {
  uint32_t image;  // an image's uid (0: none)
  size_t from, size;
  uint32_t spans;  // the columns it spans
};
struct TableRecord {
  uint32_t uid = 0;
  std::string data;  // its bytes uncompressed
  std::vector<std::vector<TableCell>> rows;
  size_t columns = 1;  // the most cells a row holds
  std::string set;     // "" until chosen
  bool placed = false;

  std::string_view Text(const TableCell &c) const {
    return std::string_view{data}.substr(c.from, c.size);
  }
};

// What a paragraph's bytes hold, in order.
class Events {
 public:
  virtual ~Events() = default;
  virtual void Bytes(std::string_view bytes) = 0;  // text in the record's set
  virtual void Character(char32_t c) = 0;
  virtual void Function(uint8_t code, std::string_view args) = 0;
};

void Walk(std::string_view p, Events *e) {
  size_t at = 0, run = 0;
  while (at < p.size()) {
    if (p[at] != '\0') {
      ++at;
      continue;
    }
    if (at > run) e->Bytes(p.substr(run, at - run));
    if (at + 1 >= p.size()) return;  // a NUL that ends the paragraph
    uint8_t code = static_cast<uint8_t>(p[at + 1]);
    size_t n = code & 7;
    std::string_view args = p.substr(at + 2, n);
    at += 2 + n;
    if (args.size() < n) return;  // cut short by the paragraph's end
    if (code == kUnicode16 || code == kUnicode32) {
      e->Character(code == kUnicode16 ? Be16(args, 1) : Be32(args, 1));
      at += static_cast<uint8_t>(args[0]);  // the stand-in
    } else {
      e->Function(code, args);
    }
    run = at = std::min(at, p.size());
  }
  if (run < p.size()) e->Bytes(p.substr(run));
}

// Decoders made once a set (a decoder is slow to make); with an account,
// counting the bytes not valid in their sets into it.
class Decoders {
 public:
  explicit Decoders(InvalidBytes *account = nullptr) : account_(account) {}
  ByteDecoder *For(const std::string &set) {
    auto &d = decoders_[set];
    if (!d) {
      d = std::make_unique<ByteDecoder>(set);
      if (account_) d->CountInvalid(account_);
    }
    return d.get();
  }

 private:
  InvalidBytes *account_;
  std::map<std::string, std::unique_ptr<ByteDecoder>> decoders_;
};

// A sample of the text alone, to guess its set from.
class Sample : public Events {
 public:
  explicit Sample(std::string *out) : out_(out) {}
  void Bytes(std::string_view bytes) override {
    if (out_->size() < kSampleBytes) out_->append(bytes.substr(0, kSampleBytes - out_->size()));
  }
  void Character(char32_t) override {}
  void Function(uint8_t, std::string_view) override {}

 private:
  std::string *out_;
};

// A page's links (their targets, each with its text) and its first
// heading, in UTF-8.
class Survey : public Events {
 public:
  struct Link {
    uint32_t target;
    std::string text;
  };
  void Use(ByteDecoder *decoder) { decoder_ = decoder; }
  void Place(uint32_t, size_t) {}
  void Bytes(std::string_view bytes) override {
    std::string utf8;
    decoder_->Append(bytes.data(), bytes.size(), &utf8);
    Say(utf8);
  }
  void Character(char32_t c) override {
    std::string utf8;
    utf8::Append(c, &utf8);
    Say(utf8);
  }
  void Function(uint8_t code, std::string_view args) override {
    if (code == kPageLink || code == kParagraphLink) {
      links.push_back({Be16(args, 0), ""});
      open_ = true;
    } else if (code == kLinkEnd) {
      open_ = false;
    } else if (code == kStyle) {
      uint8_t style = static_cast<uint8_t>(args[0]);
      heading_ = heading.empty() && style >= 1 && style <= kLastHeading;
    }
  }
  void EndParagraph() {
    heading_ = false;
    heading = Collapse(heading);
  }

  std::vector<Link> links;
  std::string heading;

 private:
  void Say(const std::string &utf8) {
    if (open_) links.back().text += utf8;
    if (heading_) heading += utf8;
  }
  ByteDecoder *decoder_ = nullptr;
  bool open_ = false, heading_ = false;
};

struct Pages {
  std::vector<std::vector<size_t>> chains;  // each page's records, as indexes of the texts
  std::map<uint32_t, size_t> pageOf;        // a record's uid, its page
};

// Where a link inside the book leads: the name of the anchor at its
// page's start ("page-N", N its page), or at a paragraph of a record
// ("para-UID-P") when the link names one the record has.
std::string PageAnchor(size_t page) { return "page-" + std::to_string(page); }
std::string ParagraphAnchor(uint32_t uid, size_t p) {
  return "para-" + std::to_string(uid) + "-" + std::to_string(p);
}

// The book's own bookmarks by the paragraph (a record's uid, a paragraph)
// they stand at: each one's place in the book's list, its name.
using MarkPlaces =
    std::map<std::pair<uint32_t, size_t>, std::vector<std::pair<size_t, std::string>>>;

// The tables a book holds and what the text refers to.
struct Tables {
  std::map<uint32_t, TableRecord> records;
  std::set<uint32_t> images;  // the uids of the book's images
};

// A page's paragraphs described to a builder: a paragraph header's
// paragraph a paragraph, a new line a line break inside it (none at its
// start or end, and none twice; in a table's cell a space), spaces at a
// line's ends left out; links to the book's pages links, and the
// paragraphs they name anchors; a table where the text refers to it.
class Describer : public Events {
 public:
  Describer(const BookSettings &settings, DocumentBuilder *out, const Pages &pages,
            const std::vector<TextRecord> &texts)
      : settings_(settings), out_(out), pages_(pages) {
    for (size_t i = 0; i < texts.size(); ++i) paragraphs_[texts[i].uid] = texts[i].ends.size();
  }
  void Use(ByteDecoder *decoder) { decoder_ = decoder; }
  void UseTables(Tables *tables, Decoders *decoders) {
    tables_ = tables;
    decoders_ = decoders;
  }
  // A paragraph of record uid starts.
  void Place(uint32_t uid, size_t p) {
    if (targets_.count({uid, p}) != 0) out_->Anchor(ParagraphAnchor(uid, p));
    auto marks = marks_.find({uid, p});
    if (marks == marks_.end()) return;
    for (const auto &[n, name] : marks->second) {
      outOfOrder_ |= n < lastMark_;
      lastMark_ = n;
      out_->Bookmark(name);
    }
  }
  void Marks(MarkPlaces marks) { marks_ = std::move(marks); }
  // Whether the text put the book's bookmarks in another order than its
  // list.
  bool marksOutOfOrder() const { return outOfOrder_; }
  // The paragraphs links name (walked first, so that their anchors come).
  void Targets(const std::vector<TextRecord> &texts) {
    struct Finder : Events {
      std::set<std::pair<uint32_t, size_t>> *found;
      void Bytes(std::string_view) override {}
      void Character(char32_t) override {}
      void Function(uint8_t code, std::string_view args) override {
        if (code == kParagraphLink) found->insert({Be16(args, 0), Be16(args, 2)});
      }
    } finder;
    finder.found = &targets_;
    for (const TextRecord &t : texts)
      for (size_t p = 0; p < t.ends.size(); ++p) Walk(t.Paragraph(p), &finder);
  }

  void Bytes(std::string_view bytes) override {
    utf8_.clear();
    decoder_->Append(bytes.data(), bytes.size(), &utf8_);
    Say(utf8_);
  }
  void Character(char32_t c) override {
    std::string utf8;
    utf8::Append(c, &utf8);
    Say(utf8);
  }
  void Function(uint8_t code, std::string_view args) override {
    if (code == kNewLine && out_->inTable()) {
      if (line_) space_ += ' ';  // a cell is one line
    } else if (code == kNewLine) {
      if (line_) pendingBreak_ = true;
      line_ = false;
      space_.clear();
    } else if (code == kPageLink || code == kParagraphLink) {
      std::string anchor = Target(code, args);
      if (anchor.empty()) return;
      Visible();
      out_->StartLink(anchor);
    } else if (code == kLinkEnd) {
      out_->EndLink();
    } else if ((code == kImage || code == kImages) && settings_.images != ImageMode::kNone) {
      Visible();
      BookImage(settings_, DocumentBuilder::kUnknownImage, out_);
      line_ = true;
    } else if (code == kRuleCode) {
      EndParagraph();
      out_->StartParagraph();
      out_->Text(kRule);
      out_->EndParagraph();
    } else if (code == kTableCode && tables_ != nullptr) {
      Table(Be16(args, 0));
    }
  }

  // A table: its rows and cells; inside a cell, the cells of the table it
  // refers to as paragraphs of that cell (a document holds no table inside
  // a table). None inside itself, none deeper than kDeepestTable, and no
  // more of the tables' bytes, however often they are referred to, than a
  // book's text holds.
  void Table(uint32_t uid) {
    auto found = tables_->records.find(uid);
    if (found == tables_->records.end()) {
      missing_.insert(uid);
      return;
    }
    TableRecord &t = found->second;
    if (std::find(openTables_.begin(), openTables_.end(), uid) != openTables_.end() ||
        openTables_.size() >= kDeepestTable || tableBytes_ + t.data.size() > kLargestBookText) {
      ++leftOut_;
      return;
    }
    tableBytes_ += t.data.size();
    t.placed = true;
    ByteDecoder *decoder = decoder_;
    decoder_ = decoders_->For(t.set);
    bool outer = !out_->inTable();
    EndParagraph();
    openTables_.push_back(uid);
    if (outer) out_->StartTable(t.columns);
    for (const auto &row : t.rows) {
      if (outer) out_->StartRow();
      for (size_t k = 0; k < row.size(); ++k) {
        if (outer && k > 0) out_->NextCell();
        if (row[k].image != 0 && tables_->images.count(row[k].image) != 0 &&
            settings_.images != ImageMode::kNone) {
          Visible();
          BookImage(settings_, DocumentBuilder::kUnknownImage, out_);
          line_ = true;
        }
        Walk(t.Text(row[k]), this);
        EndParagraph();
      }
      if (outer) out_->EndRow();
    }
    if (outer) {
      out_->EndTable();
      out_->Separate();
    }
    openTables_.pop_back();
    decoder_ = decoder;
  }
  // What became of the tables, said: those the text refers to but the
  // book lacks are damage.
  void SayTables(BookRead *result) const {
    for (uint32_t uid : missing_) {
      result->damage.push_back("the text refers to a table (uid " + std::to_string(uid) +
                               ") the book lacks");
      ++result->damagedRecords;
    }
    if (leftOut_ > 0)
      result->notes.push_back(
          std::to_string(leftOut_) +
          (leftOut_ == 1 ? " table left out: it is" : " tables left out: each") +
          " inside itself, more than " + std::to_string(kDeepestTable) +
          " tables deep, or past the most text a book holds");
  }
  void EndParagraph() {
    if (open_) out_->EndParagraph();
    open_ = line_ = pendingBreak_ = false;
    space_.clear();
  }

 private:
  // Something to show: the paragraph, the line break and the spaces it
  // waits for go first.
  void Visible() {
    if (!open_) out_->StartParagraph();
    open_ = true;
    if (pendingBreak_) out_->LineBreak();
    pendingBreak_ = false;
    if (!space_.empty()) out_->Text(space_);
    space_.clear();
  }
  void Say(std::string_view utf8) {
    std::string text;  // to give in one piece
    for (char ch : utf8) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (line_) space_ += ' ';  // held until something follows it on the line
        continue;
      }
      if (c < 0x20) continue;  // no other control character is text
      if (!line_ || !space_.empty()) {
        if (!text.empty()) out_->Text(text);
        text.clear();
        Visible();
        line_ = true;
      }
      text.push_back(ch);
    }
    if (!text.empty()) out_->Text(text);
  }

  // The anchor a link leads to, or "" when it leads out of the book's
  // pages (a web address, an image).
  std::string Target(uint8_t code, std::string_view args) const {
    uint32_t uid = Be16(args, 0);
    auto page = pages_.pageOf.find(uid);
    if (page == pages_.pageOf.end()) return "";
    size_t p = Be16(args, 2);
    auto held = paragraphs_.find(uid);
    if (code == kParagraphLink && held != paragraphs_.end() && p < held->second &&
        targets_.count({uid, p}) != 0)
      return ParagraphAnchor(uid, p);
    return PageAnchor(page->second);
  }

  const BookSettings &settings_;
  DocumentBuilder *out_;
  const Pages &pages_;
  std::map<uint32_t, size_t> paragraphs_;  // a record's uid, its paragraphs
  std::set<std::pair<uint32_t, size_t>> targets_;
  ByteDecoder *decoder_ = nullptr;
  std::string utf8_, space_;
  bool open_ = false, line_ = false, pendingBreak_ = false;
  Tables *tables_ = nullptr;
  Decoders *decoders_ = nullptr;
  std::vector<uint32_t> openTables_;  // the tables being described, outermost first
  std::set<uint32_t> missing_;
  uint64_t tableBytes_ = 0;
  size_t leftOut_ = 0;
  MarkPlaces marks_;
  size_t lastMark_ = 0;
  bool outOfOrder_ = false;
};

// What record 0 gives: the version, the home page's uid and the
// metadata's.
struct Index {
  uint32_t version = 0, home = 0, metadata = 0, bookmarks = 0;
  bool haveHome = false, haveMetadata = false, haveBookmarks = false;
};

bool ReadIndex(const PalmFile &db, Index *out, BookRead *result) {
  std::string_view index = db.Record(0);
  if (index.size() < 6) {
    result->error = db.Present(0) ? "record 0 is too short for a Plucker index"
                                  : "record 0, the Plucker index, is missing";
    return false;
  }
  out->version = Be16(index, 2);
  if (out->version != kDocVersion && out->version != kZlibVersion) {
    result->error = "version " + std::to_string(out->version) +
                    " is not one palmdoc reads (1, DOC-compressed, and 2, zlib, are)";
    return false;
  }
  uint32_t reserved = Be16(index, 4);
  if (6 + size_t{reserved} * 4 > index.size()) {
    result->damage.push_back("record 0 lists " + std::to_string(reserved) +
                             " reserved records but holds " +
                             std::to_string((index.size() - 6) / 4));
    reserved = static_cast<uint32_t>((index.size() - 6) / 4);
  }
  for (uint32_t i = 0; i < reserved; ++i) {
    uint32_t name = Be16(index, 6 + 4 * i), uid = Be16(index, 8 + 4 * i);
    if (name == kHomeName) out->home = uid, out->haveHome = true;
    if (name == kMetadataName) out->metadata = uid, out->haveMetadata = true;
    if (name == kBookmarksName) out->bookmarks = uid, out->haveBookmarks = true;
  }
  return true;
}

// The records by their uids.
std::map<uint32_t, size_t> RecordsByUid(const PalmFile &db, BookRead *result) {
  std::map<uint32_t, size_t> records;
  for (size_t k = 1; k < db.records(); ++k) {
    std::string_view r = db.Record(k);
    if (!db.Present(k) || r.size() < kRecordHeader) {
      result->damage.push_back("record " + std::to_string(k) + " is missing or too short");
      ++result->damagedRecords;
      continue;
    }
    records.emplace(Be16(r, 0), k);
  }
  return records;
}

// The metadata: the set, the title, the owner's lock.
struct Metadata {
  std::string bookSet, titleBytes;
  std::map<uint32_t, std::string> recordSets;
  std::vector<std::string> unknownSets;  // their MIBenums, each once

  std::string SetOf(uint32_t mib) {
    if (const char *set = SetOfMib(mib)) return set;
    std::string name = std::to_string(mib);
    if (std::find(unknownSets.begin(), unknownSets.end(), name) == unknownSets.end())
      unknownSets.push_back(name);
    return "";
  }
};

// False for a book locked to its owner.
bool ReadMetadata(std::string_view m, Metadata *out, BookRead *result) {
  uint32_t entries = Be16(m, 0);
  size_t at = 2;
  for (uint32_t i = 0; i < entries && at + 4 <= m.size(); ++i) {
    uint32_t type = Be16(m, at);
    std::string_view data = m.substr(at + 4, size_t{Be16(m, at + 2)} * 2);
    at += 4 + data.size();
    if (type == kOwnerEntry) {
      result->error =
          "protected: its records are locked to their owner's id; palmdoc does not unlock them";
      return false;
    }
    if (type == kSetEntry && data.size() >= 2) out->bookSet = out->SetOf(Be16(data, 0));
    if (type == kRecordSetsEntry)
      for (size_t p = 0; p + 4 <= data.size(); p += 4)
        out->recordSets[Be16(data, p)] = out->SetOf(Be16(data, p + 2));
    if (type == kTitleEntry) out->titleBytes = std::string(data.substr(0, data.find('\0')));
  }
  return true;
}

// A compressed (or not) record's data into *text; what was wrong with it,
// "" for nothing.
std::string Uncompress(std::string_view data, bool compressed, uint32_t version, uint32_t size,
                       std::vector<uint8_t> *buffer, std::string *text) {
  std::string problem;
  if (!compressed) {
    text->assign(data);
  } else if (version == kZlibVersion) {
    BoundedInflater inflater(size);
    if (inflater.Add(data, text, &problem) && !inflater.ended())
      problem = "the zlib stream is cut short";
  } else {
    bool damaged = false;
    size_t n = pd::DecodeRecordBytes(reinterpret_cast<const uint8_t *>(data.data()), data.size(),
                                     buffer->data(), &damaged);
    text->assign(reinterpret_cast<char *>(buffer->data()), n);
    if (damaged) problem = "does not decode";
  }
  return problem;
}

// The rows and cells of a table's data; what is wrong with them, "" for
// nothing. The size its header gives is not used (the cells run to the
// data's end, which the record's header gives).
std::string ReadCells(TableRecord *t) {
  std::string_view d = t->data;
  if (d.size() < kTableHeader) return "too short for a table's header";
  uint64_t columns = Be16(d, 2), rows = Be16(d, 4);
  // A cell takes kCellFunction bytes at least and spans 255 × 255 at most.
  uint64_t most = (d.size() - kTableHeader) / kCellFunction * kLargestSpan * kLargestSpan;
  if (columns * rows > most)
    return "declares " + std::to_string(columns) + " × " + std::to_string(rows) +
           " cells, more than its " + std::to_string(d.size()) + " bytes can hold";
  std::string problem;
  auto say = [&problem](std::string p) {
    if (problem.empty()) problem = std::move(p);
  };
  size_t at = kTableHeader;
  while (at < d.size()) {
    if (d[at] != '\0') {
      say("it holds text outside its cells");
      at = std::min(d.find('\0', at), d.size());
      continue;
    }
    if (at + 1 >= d.size()) break;  // a NUL at its end
    uint8_t code = static_cast<uint8_t>(d[at + 1]);
    size_t n = code & 7;
    if (at + 2 + n > d.size()) {
      say("a function is cut short by its end");
      break;
    }
    std::string_view args = d.substr(at + 2, n);
    at += 2 + n;
    if (code == kTableRow) t->rows.emplace_back();
    if (code != kTableCell) continue;             // nothing else stands between cells
    if (t->rows.empty()) t->rows.emplace_back();  // the first row's start is implied
    size_t length = Be16(args, 5);
    if (at + length > d.size()) {
      say("a cell's text runs past its end");
      length = d.size() - at;
    }
    uint32_t spans = std::max<uint32_t>(static_cast<uint8_t>(args[3]), 1);
    t->rows.back().push_back({Be16(args, 1), at, length, spans});
    at += length;
  }
  if (t->rows.size() > rows)
    say("it holds " + std::to_string(t->rows.size()) + " rows, more than the " +
        std::to_string(rows) + " it declares");
  for (const auto &row : t->rows) {
    uint64_t spanned = 0;
    for (const TableCell &c : row) spanned += c.spans;
    if (spanned > columns)
      say("a row spans " + std::to_string(spanned) + " columns, more than the " +
          std::to_string(columns) + " it declares");
    t->columns = std::max(t->columns, row.size());
  }
  return problem;
}

// Where each of the record's paragraphs ends, from its paragraph headers;
// *problem is set, if it is still "", when they give more than its text.
void FindParagraphEnds(std::string_view r, uint32_t paragraphs, TextRecord *t,
                       std::string *problem) {
  size_t at = 0;
  for (uint32_t p = 0; p < paragraphs; ++p) {
    size_t n = Be16(r, kRecordHeader + p * kParagraphHeader);
    if (at + n > t->text.size()) {
      if (problem->empty()) *problem = "the paragraph headers give more than its text";
      n = t->text.size() - at;
    }
    at += n;
    t->ends.push_back(at);
  }
  if (at < t->text.size()) t->ends.push_back(t->text.size());
}

// The text records, uncompressed, in uid order.
std::vector<TextRecord> ReadTexts(const PalmFile &db, const std::map<uint32_t, size_t> &records,
                                  uint32_t version, BookRead *result) {
  std::vector<uint8_t> buffer(pd::kDecodeCapacity + pd::kDecodeSlack);
  std::vector<TextRecord> texts;
  uint64_t total = 0;
  for (const auto &[uid, k] : records) {
    std::string_view r = db.Record(k);
    uint8_t type = static_cast<uint8_t>(r[6]);
    if (type != kTextType && type != kCompressedTextType) continue;
    std::string what = "text record " + std::to_string(k) + " (uid " + std::to_string(uid) + ")";
    uint32_t paragraphs = Be16(r, 2), size = Be16(r, 4);
    size_t dataAt = kRecordHeader + size_t{paragraphs} * kParagraphHeader;
    if (dataAt > r.size()) {
      result->damage.push_back(what + ": its paragraph headers run past its end");
      ++result->damagedRecords;
      continue;
    }
    total += size;
    if (total > kLargestBookText) {
      result->damage.push_back("the text is longer than any book (palmdoc reads up to " +
                               std::to_string(kLargestBookText) + " bytes)");
      ++result->damagedRecords;
      break;
    }
    TextRecord t{uid, (static_cast<uint8_t>(r[7]) & kContinued) != 0, "", {}, ""};
    std::string problem =
        Uncompress(r.substr(dataAt), type == kCompressedTextType, version, size, &buffer, &t.text);
    if (problem.empty() && t.text.size() != size)
      problem = "holds " + std::to_string(t.text.size()) + " bytes, not the " +
                std::to_string(size) + " its header gives";
    FindParagraphEnds(r, paragraphs, &t, &problem);
    if (!problem.empty()) {
      result->damage.push_back(what + ": " + problem);
      ++result->damagedRecords;
    }
    texts.push_back(std::move(t));
  }
  return texts;
}

// The tables, uncompressed, by their uids.
std::map<uint32_t, TableRecord> ReadTables(const PalmFile &db,
                                           const std::map<uint32_t, size_t> &records,
                                           uint32_t version, BookRead *result) {
  std::vector<uint8_t> buffer(pd::kDecodeCapacity + pd::kDecodeSlack);
  std::map<uint32_t, TableRecord> tables;
  for (const auto &[uid, k] : records) {
    std::string_view r = db.Record(k);
    uint8_t type = static_cast<uint8_t>(r[6]);
    if (type != kTableType && type != kCompressedTableType) continue;
    TableRecord &t = tables[uid];
    t.uid = uid;
    uint32_t size = Be16(r, 4);
    std::string problem = Uncompress(r.substr(kRecordHeader), type == kCompressedTableType, version,
                                     size, &buffer, &t.data);
    if (problem.empty() && t.data.size() != size)
      problem = "holds " + std::to_string(t.data.size()) + " bytes, not the " +
                std::to_string(size) + " its header gives";
    std::string cells = ReadCells(&t);
    if (problem.empty()) problem = cells;
    if (!problem.empty()) {
      result->damage.push_back("table record " + std::to_string(k) + " (uid " +
                               std::to_string(uid) + "): " + problem);
      ++result->damagedRecords;
    }
  }
  return tables;
}

// The sets (of the text records and the tables): a record's own, else the
// book's, else the one given or guessed from the text of the records that
// name none. The title too.
void ChooseSets(const Metadata &metadata, const BookSettings &settings,
                std::vector<TextRecord> *texts, std::map<uint32_t, TableRecord> *tables,
                BookRead *result) {
  for (const std::string &mib : metadata.unknownSets)
    result->notes.push_back("the book names a set palmdoc does not know (MIBenum " + mib + ")");
  std::string sample;
  Sample sampler(&sample);
  for (TextRecord &t : *texts) {
    auto own = metadata.recordSets.find(t.uid);
    t.set =
        own != metadata.recordSets.end() && !own->second.empty() ? own->second : metadata.bookSet;
    if (t.set.empty())
      for (size_t p = 0; p < t.ends.size(); ++p) Walk(t.Paragraph(p), &sampler);
  }
  for (auto &[uid, t] : *tables) {
    auto own = metadata.recordSets.find(uid);
    t.set =
        own != metadata.recordSets.end() && !own->second.empty() ? own->second : metadata.bookSet;
    if (t.set.empty())
      for (const auto &row : t.rows)
        for (const TableCell &c : row) Walk(t.Text(c), &sampler);
  }
  std::string chosen;
  auto chooseSet = [&]() {
    if (chosen.empty()) chosen = ChooseBookSet(settings, sample, result);
    return chosen;
  };
  for (TextRecord &t : *texts)
    if (t.set.empty()) t.set = chooseSet();
  for (auto &entry : *tables)
    if (entry.second.set.empty()) entry.second.set = chooseSet();
  result->set = !metadata.bookSet.empty() ? metadata.bookSet : chooseSet();
  if (!metadata.titleBytes.empty())
    result->title =
        Collapse(ToUtf8(result->set, metadata.titleBytes, &result->invalid, "the title"));
}

// The pages: each text record that no other goes on into, with the
// records it goes on into. A record flagged continued goes on into the
// next text record (as it is or compressed: a piece is kept as it is when
// compression would not make it smaller), whatever its uid: the records
// between may hold the page's images. The uids rise with the records, so
// the next in uid order is the next in the file.
Pages FindPages(const std::vector<TextRecord> &texts) {
  Pages pages;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0 && texts[i - 1].continued) continue;
    std::vector<size_t> chain{i};
    while (texts[chain.back()].continued && chain.back() + 1 < texts.size())
      chain.push_back(chain.back() + 1);
    for (size_t j : chain) pages.pageOf[texts[j].uid] = pages.chains.size();
    pages.chains.push_back(std::move(chain));
  }
  return pages;
}

// Each paragraph of a page's records walked, then ended, in the records'
// own sets.
template <typename Walker>
void WalkPage(const std::vector<TextRecord> &texts, const std::vector<size_t> &chain,
              Decoders *decoders, Walker *walker) {
  for (size_t j : chain) {
    walker->Use(decoders->For(texts[j].set));
    for (size_t p = 0; p < texts[j].ends.size(); ++p) {
      walker->Place(texts[j].uid, p);
      Walk(texts[j].Paragraph(p), walker);
      walker->EndParagraph();
    }
  }
}

// Link order from the home page, then the pages no link reaches; *titles
// gets each page's text of the link that reached it.
std::vector<size_t> LinkOrder(const std::vector<TextRecord> &texts, const Pages &pages,
                              const std::vector<Survey> &surveys, const Index &index,
                              std::vector<std::string> *titles) {
  const auto &chains = pages.chains;
  std::vector<size_t> order;
  titles->assign(chains.size(), "");
  std::vector<bool> seen(chains.size());
  std::deque<size_t> queue;
  auto visit = [&](uint32_t uid, const std::string &linkText) {
    auto page = pages.pageOf.find(uid);
    if (page == pages.pageOf.end() || seen[page->second]) return;
    seen[page->second] = true;
    (*titles)[page->second] = Collapse(linkText);
    queue.push_back(page->second);
  };
  if (index.haveHome) visit(index.home, "");
  for (size_t start = 0; start <= chains.size(); ++start) {
    while (!queue.empty()) {
      size_t c = queue.front();
      queue.pop_front();
      order.push_back(c);
      for (const Survey::Link &l : surveys[c].links) visit(l.target, l.text);
    }
    if (start < chains.size()) visit(texts[chains[start].front()].uid, "");
  }
  return order;
}

// The book's bookmarks, in its order: each name (UTF-8) and its place (a
// text record's uid and the number of its paragraph).
struct BookMark {
  std::string name;
  uint32_t uid;
  size_t paragraph;
};

// The bookmarks record: what could be read of it; what is wrong with it
// goes to result's damage.
std::vector<BookMark> ReadBookmarks(const PalmFile &db, const std::map<uint32_t, size_t> &records,
                                    uint32_t uid, BookRead *result) {
  std::vector<BookMark> marks;
  auto found = records.find(uid);
  std::string problem, what = "the bookmarks record (uid " + std::to_string(uid) + ")";
  std::string_view r = found == records.end() ? std::string_view{} : db.Record(found->second);
  if (found == records.end()) {
    problem = "the index names " + what + ", which the book lacks";
  } else if (static_cast<uint8_t>(r[6]) != kBookmarksType) {
    problem = what + " is of type " + std::to_string(static_cast<uint8_t>(r[6])) + ", not 8";
  } else {
    std::string_view data = r.substr(kRecordHeader);
    uint32_t count = Be16(data, 0), offset = Be16(data, 2);
    std::vector<std::string_view> names;
    size_t at = 4;
    while (names.size() < count && at < data.size()) {
      size_t end = std::min(data.find('\0', at), data.size());
      names.push_back(data.substr(at, end - at));
      at = end + 1;
    }
    // The offset counts from the record's start; one counted from its data
    // (as the mailto record's are) is taken too.
    if (names.size() < count || at > data.size())
      problem = what + ": its " + std::to_string(count) + " names run past its end";
    else if (count > 0 && offset != kRecordHeader + at && offset != at)
      problem = what + ": its places start at " + std::to_string(kRecordHeader + at) +
                ", not at the " + std::to_string(offset) + " it gives";
    for (size_t i = 0; i < names.size() && at + 4 * i + 4 <= data.size(); ++i) {
      std::string name = Collapse(ToUtf8(result->set, names[i], &result->invalid, "a bookmark"));
      if (name.empty()) name = "Bookmark " + std::to_string(i + 1);
      marks.push_back({name, Be16(data, at + 4 * i), Be16(data, at + 4 * i + 2)});
    }
    if (problem.empty() && marks.size() < count)
      problem = what + ": its " + std::to_string(count) + " places run past its end";
  }
  if (!problem.empty()) {
    result->damage.push_back(problem);
    ++result->damagedRecords;
  }
  return marks;
}

// The book's own bookmarks, at the paragraphs they name (a record's start
// when it has no such paragraph); none when the book has no bookmarks
// record.
MarkPlaces PlaceBookmarks(const PalmFile &db, const std::map<uint32_t, size_t> &records,
                          const Index &index, const std::vector<TextRecord> &texts,
                          BookRead *result) {
  std::vector<BookMark> marks;
  if (index.haveBookmarks) marks = ReadBookmarks(db, records, index.bookmarks, result);
  std::map<uint32_t, size_t> paragraphs;  // a text record's uid, its paragraphs
  for (const TextRecord &t : texts) paragraphs[t.uid] = t.ends.size();
  MarkPlaces places;
  size_t nowhere = 0;
  for (size_t n = 0; n < marks.size(); ++n) {
    auto held = paragraphs.find(marks[n].uid);
    if (held == paragraphs.end()) {
      ++nowhere;
      continue;
    }
    size_t p = marks[n].paragraph < held->second ? marks[n].paragraph : 0;
    places[{marks[n].uid, p}].emplace_back(n, marks[n].name);
  }
  if (nowhere > 0)
    result->notes.push_back(std::to_string(nowhere) + " of the book's bookmarks left out: " +
                            (nowhere == 1 ? "it leads" : "they lead") + " to no page of it");
  return places;
}

// The tables no text refers to, after the pages (as the pages no link
// reaches come after those it reaches).
void DescribeUnplacedTables(const Tables &tables, bool afterPages, Describer *describer,
                            DocumentBuilder *out, BookRead *result) {
  size_t unplaced = 0;
  for (const auto &[uid, t] : tables.records) {
    if (t.placed || t.rows.empty()) continue;
    if (unplaced++ == 0 && afterPages) out->PageBreak();
    describer->Table(uid);
  }
  if (unplaced > 0)
    result->notes.push_back(
        std::to_string(unplaced) +
        (unplaced == 1 ? " table no page refers to comes" : " tables no page refers to come") +
        " after the pages");
}

bool ReadPlucker(const PalmFile &db, const BookSettings &settings, DocumentBuilder *out,
                 BookRead *result) {
  Index index;
  if (!ReadIndex(db, &index, result)) return false;
  std::map<uint32_t, size_t> records = RecordsByUid(db, result);
  Metadata metadata;
  auto found = index.haveMetadata ? records.find(index.metadata) : records.end();
  if (found != records.end() &&
      !ReadMetadata(db.Record(found->second).substr(kRecordHeader), &metadata, result))
    return false;
  if (index.version == kZlibVersion && !Zlib(&result->error)) return false;
  std::vector<TextRecord> texts = ReadTexts(db, records, index.version, result);
  Tables tables;
  tables.records = ReadTables(db, records, index.version, result);
  for (const auto &[uid, k] : records) {
    uint8_t type = static_cast<uint8_t>(db.Record(k)[6]);
    if (type == kImageType || type == kCompressedImageType) tables.images.insert(uid);
  }
  ChooseSets(metadata, settings, &texts, &tables.records, result);

  // The pages, their links and headings, and their order.
  Pages pages = FindPages(texts);
  Decoders decoders;
  std::vector<Survey> surveys(pages.chains.size());
  for (size_t c = 0; c < pages.chains.size(); ++c)
    WalkPage(texts, pages.chains[c], &decoders, &surveys[c]);
  std::vector<std::string> titles;
  std::vector<size_t> order = LinkOrder(texts, pages, surveys, index, &titles);

  Describer describer(settings, out, pages, texts);
  // The survey read the pages already: the bytes are counted as described.
  Decoders described(&result->invalid);
  describer.UseTables(&tables, &described);
  describer.Targets(texts);
  MarkPlaces places = PlaceBookmarks(db, records, index, texts, result);
  bool ownMarks = !places.empty();
  describer.Marks(std::move(places));
  for (size_t n = 0; n < order.size(); ++n) {
    size_t c = order[n];
    if (n > 0) out->PageBreak();
    const std::string &heading = surveys[c].heading;
    if (!ownMarks)
      out->Bookmark(!heading.empty()     ? heading
                    : !titles[c].empty() ? titles[c]
                                         : "Page " + std::to_string(n + 1));
    out->Anchor(PageAnchor(c));
    WalkPage(texts, pages.chains[c], &described, &describer);
  }
  DescribeUnplacedTables(tables, !order.empty(), &describer, out, result);
  describer.SayTables(result);
  if (describer.marksOutOfOrder())
    result->notes.push_back(
        "the book lists its bookmarks in another order than the text holds them: the table of "
        "contents follows the text");
  return true;
}

}  // namespace

const DatabaseReader kPluckerReader = {ReadPlucker};

}  // namespace tool
