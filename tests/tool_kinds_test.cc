// The Palm e-book kinds the tool reads itself (zTXT, ...): each book made
// here by a small writer of its own (the layouts written out field by
// field, zlib called directly), read by `palmdoc import` to every output,
// turned into PalmDOC by `palmdoc export`, and, for zTXT, written by
// `palmdoc export --database ztxt`.
#include <gtest/gtest.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/tool_runner.h"

namespace {

using testing_util::FileExists;
using testing_util::ReadFile;
using testing_util::WriteFile;
using tool_runner::Result;
using tool_runner::Tool;

std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
uint32_t Get16(const std::string &s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 8) |
         static_cast<uint8_t>(s[at + 1]);
}
uint32_t Get32(const std::string &s, size_t at) { return (Get16(s, at) << 16) | Get16(s, at + 2); }

// A Palm database: a 78-byte header, the record list, two bytes, the records.
std::string Database(const std::string &name, const std::string &type, const std::string &creator,
                     const std::vector<std::string> &records) {
  std::string h = name.substr(0, 31);
  h.resize(32, '\0');
  h += Be16(0) + Be16(0) + Be32(0x06D144AE) + Be32(0x06D144AE) + Be32(0) + Be32(0) + Be32(0) +
       Be32(0) + type + creator + Be32(0) + Be32(0) + Be16(static_cast<uint32_t>(records.size()));
  size_t offset = h.size() + 8 * records.size() + 2;
  std::string list, body;
  for (size_t k = 0; k < records.size(); ++k) {
    list += Be32(static_cast<uint32_t>(offset + body.size())) + Be32(0x40000000u | (0x1000 + k));
    body += records[k];
  }
  return h + list + std::string(2, '\0') + body;
}

// zlib over text: a piece of each 8192 bytes, flushed so that each inflates
// alone (random access), or one stream cut into pieces.
std::vector<std::string> Deflate(const std::string &text, bool randomAccess) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string all;
  std::vector<std::string> pieces;
  for (size_t at = 0;; at += 8192) {
    size_t n = std::min<size_t>(8192, text.size() - at);
    bool last = at + n >= text.size();
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data() + at));
    z.avail_in = static_cast<uInt>(n);
    std::string piece;
    int r;
    do {
      unsigned char buf[4096];
      z.next_out = buf;
      z.avail_out = sizeof buf;
      r = deflate(&z, last ? Z_FINISH : (randomAccess ? Z_FULL_FLUSH : Z_NO_FLUSH));
      piece.append(reinterpret_cast<char *>(buf), sizeof buf - z.avail_out);
    } while (z.avail_out == 0 || (last && r != Z_STREAM_END));
    if (randomAccess) pieces.push_back(piece);
    else all += piece;
    if (last) break;
  }
  deflateEnd(&z);
  if (!randomAccess)
    for (size_t at = 0; at < all.size(); at += 3000) pieces.push_back(all.substr(at, 3000));
  return pieces;
}

struct Mark {
  uint32_t offset;
  std::string title, note;  // note: an annotation's text
};

// A zTXT database: record 0 (version, records, size, 8192, bookmarks and
// annotations with their records, flags), the text's records, then the
// bookmark record, the annotation index and one record each annotation.
std::string Ztxt(const std::string &text, const std::vector<Mark> &marks, bool randomAccess = true,
                 uint32_t declared = UINT32_MAX, uint16_t version = 0x012C) {
  std::vector<std::string> records{""};
  for (std::string &p : Deflate(text, randomAccess)) records.push_back(p);
  uint32_t textRecords = static_cast<uint32_t>(records.size() - 1);
  std::string bookmarks, index;
  std::vector<std::string> notes;
  for (const Mark &m : marks) {
    std::string title = m.title.substr(0, 19);
    title.resize(20, '\0');
    (m.note.empty() ? bookmarks : index) += Be32(m.offset) + title;
    if (!m.note.empty()) notes.push_back(m.note + std::string(1, '\0'));
  }
  uint32_t markRecord = 0, noteRecord = 0;
  if (!bookmarks.empty()) {
    markRecord = static_cast<uint32_t>(records.size());
    records.push_back(bookmarks);
  }
  if (!index.empty()) {
    noteRecord = static_cast<uint32_t>(records.size());
    records.push_back(index);
    for (const std::string &n : notes) records.push_back(n);
  }
  records[0] = Be16(version) + Be16(textRecords) +
               Be32(declared == UINT32_MAX ? static_cast<uint32_t>(text.size()) : declared) +
               Be16(8192) + Be16(static_cast<uint32_t>(bookmarks.size() / 24)) + Be16(markRecord) +
               Be16(static_cast<uint32_t>(notes.size())) + Be16(noteRecord) +
               std::string(1, randomAccess ? '\1' : '\0') + std::string(1, '\0') + Be32(0) +
               std::string(8, '\0');
  return Database("Test book", "zTXT", "GPlm", records);
}

// A text of many lines, long enough for several records.
std::string LongText() {
  std::string text;
  for (int i = 1; i <= 900; ++i)
    text += "Line " + std::to_string(i) + " of the long book, which needs more than one record.\n";
  return text;
}

// PalmDOC's compression at its simplest: every byte as it is, those that
// would read as codes (1 to 8, 128 and up) each after a 1 ("one literal").
std::string DocLiterals(const std::string &text) {
  std::string out;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 1 && b <= 8) || b >= 0x80) out.push_back('\1');
    out.push_back(c);
  }
  return out;
}

// zlib over a record alone.
std::string ZlibRecord(const std::string &text) {
  uLongf n = compressBound(static_cast<uLong>(text.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef *>(&out[0]), &n, reinterpret_cast<const Bytef *>(text.data()),
            static_cast<uLong>(text.size()), 9);
  out.resize(n);
  return out;
}

// An eReader book: the PML text in records of 4096 bytes, then the
// footnotes (a record of their names, a record each), the sidebars alike,
// the metadata. compression 2 (PalmDOC), 10 (zlib) or another; makebook:
// the 202-byte header, each record PalmDOC's XORed with 0xA5.
struct Note {
  std::string name, text;
};
std::string Ereader(const std::string &pml, uint32_t compression,
                    const std::vector<Note> &footnotes = {}, const std::vector<Note> &sidebars = {},
                    const std::string &title = "", bool makebook = false) {
  auto pack = [&](const std::string &t) {
    if (makebook) {
      std::string r = DocLiterals(t);
      for (char &c : r) c = static_cast<char>(c ^ 0xA5);
      return r;
    }
    return compression == 10 ? ZlibRecord(t) : DocLiterals(t);
  };
  std::vector<std::string> records{""};
  for (size_t at = 0; at < pml.size(); at += 4096) records.push_back(pack(pml.substr(at, 4096)));
  uint32_t textEnd = static_cast<uint32_t>(records.size());
  auto notes = [&](const std::vector<Note> &list) {
    if (list.empty()) return 0u;
    uint32_t first = static_cast<uint32_t>(records.size());
    std::string names;
    for (const Note &n : list) names += n.name + std::string(1, '\0');
    records.push_back(names);
    for (const Note &n : list) records.push_back(pack(n.text));
    return first;
  };
  uint32_t footnoteRecord = notes(footnotes), sidebarRecord = notes(sidebars);
  uint32_t metadataRecord = static_cast<uint32_t>(records.size());
  records.push_back(title + std::string(5, '\0'));
  std::string h;
  if (makebook) {
    h = Be16(4) + std::string(6, '\0') + Be16(textEnd);
    h.resize(202, '\0');
  } else {
    h = Be16(compression) + std::string(10, '\0') + Be16(textEnd) + std::string(10, '\0') +
        Be16(title.empty() ? 0 : 1) + Be16(0) +
        Be16(footnotes.empty() ? 0 : static_cast<uint32_t>(footnotes.size()) + 1) +
        Be16(sidebars.empty() ? 0 : static_cast<uint32_t>(sidebars.size()) + 1) +
        std::string(12, '\0') + Be16(metadataRecord) + Be16(0) + Be16(footnoteRecord) +
        Be16(sidebarRecord);
    h.resize(132, '\0');
  }
  records[0] = h;
  return Database("Test book", "PNRd", "PPrs", records);
}

// A Haodoo book as Haodoo describes it: record 0 eight blank bytes, the
// title, three ESCs, the count in ASCII digits, an ESC, the chapters'
// titles (separated by ESCs in Big5, MTIT, by CR LFs in UTF-16LE, MTIU);
// a record a chapter (the readers' bookmark record after them is left out).
// The strings are given in the set already.
struct Chapter {
  std::string title, text;
};
std::string Haodoo(bool utf16, const std::string &title, const std::vector<Chapter> &chapters,
                   const std::string &count = "") {
  std::string esc = utf16 ? std::string("\x1b\0", 2) : "\x1b";
  std::string separator = utf16 ? std::string("\r\0\n\0", 4) : esc;
  std::string r0 = std::string(8, ' ') + title + esc + esc + esc +
                   (count.empty() ? std::to_string(chapters.size()) : count) + esc;
  std::vector<std::string> records{""};
  for (const Chapter &c : chapters) {
    if (records.size() > 1) r0 += separator;
    r0 += c.title;
    records.push_back(c.text);
  }
  records[0] = r0;
  return Database("haodoo", "BOOK", utf16 ? "MTIU" : "MTIT", records);
}

// A TealDoc document: PalmDOC's record 0 (compression 2), the text in
// records of 4096 bytes (literals, as DocLiterals writes them), a bookmark
// record (16-byte name, 32-bit offset) each.
std::string TealDoc(const std::string &text, const std::vector<Mark> &marks = {}) {
  std::vector<std::string> records{""};
  for (size_t at = 0; at < text.size(); at += 4096)
    records.push_back(DocLiterals(text.substr(at, 4096)));
  records[0] = Be16(2) + Be16(0) + Be32(static_cast<uint32_t>(text.size())) +
               Be16(static_cast<uint32_t>(records.size() - 1)) + Be16(4096) + Be32(0);
  for (const Mark &m : marks) {
    std::string name = m.title.substr(0, 15);
    name.resize(16, '\0');
    records.push_back(name + Be32(m.offset));
  }
  return Database("Teal book", "TEXt", "TlDc", records);
}

// A Plucker book: record 0 (uid 1, version 1 DOC or 2 zlib, the reserved
// records: 0 the home page, 4 the metadata when there is any), then a
// record a page: uid, paragraphs, size, type (0 as it is, 1 compressed:
// DocLiterals or ZlibRecord by the version), flags (1: continued in the
// next text record), the paragraphs' sizes and attributes, the text.
struct PluckerPage {
  uint32_t uid;
  std::vector<std::string> paragraphs;
  bool continued = false;
  bool compressed = true;
};
// A function of a Plucker text: a NUL, its code, its bytes.
std::string Fn(uint8_t code, const std::string &bytes = "") {
  return std::string(1, '\0') + static_cast<char>(code) + bytes;
}
// The metadata record's entries (type, data; each padded to whole words).
std::string PluckerMetadata(uint32_t uid,
                            const std::vector<std::pair<uint32_t, std::string>> &entries) {
  std::string data = Be16(static_cast<uint32_t>(entries.size()));
  for (auto [type, bytes] : entries) {
    if (bytes.size() % 2) bytes.push_back('\0');
    data += Be16(type) + Be16(static_cast<uint32_t>(bytes.size() / 2)) + bytes;
  }
  return Be16(uid) + Be16(0) + Be16(static_cast<uint32_t>(data.size())) + std::string(1, '\x0a') +
         std::string(1, '\0') + data;
}
std::string Plucker(uint32_t version, const std::vector<PluckerPage> &pages, uint32_t home,
                    const std::string &metadata = "", const std::vector<std::string> &others = {},
                    uint32_t bookmarks = 0) {
  std::vector<std::string> records{""};
  for (const PluckerPage &p : pages) {
    std::string headers, text;
    for (const std::string &para : p.paragraphs) {
      headers += Be16(static_cast<uint32_t>(para.size())) + Be16(0);
      text += para;
    }
    std::string data = !p.compressed ? text : version == 1 ? DocLiterals(text) : ZlibRecord(text);
    records.push_back(Be16(p.uid) + Be16(static_cast<uint32_t>(p.paragraphs.size())) +
                      Be16(static_cast<uint32_t>(text.size())) +
                      std::string(1, p.compressed ? '\1' : '\0') +
                      std::string(1, p.continued ? '\1' : '\0') + headers + data);
  }
  records[0] = Be16(1) + Be16(version) +
               Be16((metadata.empty() ? 1 : 2) + (bookmarks != 0 ? 1 : 0)) + Be16(0) + Be16(home);
  if (bookmarks != 0) records[0] += Be16(1) + Be16(bookmarks);
  if (!metadata.empty()) {
    records[0] += Be16(4) + Be16(Get16(metadata, 0));
    records.push_back(metadata);
  }
  records.insert(records.end(), others.begin(), others.end());
  return Database("Plucked", "Data", "Plkr", records);
}

// A Plucker table (type 13 as it is, 14 compressed by the version): its
// header (the size of what follows, columns, rows, depth, border, the
// border's and links' colours), then a row function (0x90) a row and a
// cell function (0x97: alignment, an image's uid, the columns and rows it
// spans, its text's length) and its text a cell.
struct PluckerCell {
  std::string text;
  uint32_t image = 0;
};
std::string PluckerTable(uint32_t uid, uint32_t version, uint32_t columns, uint32_t rows,
                         const std::vector<std::vector<PluckerCell>> &cells,
                         bool compressed = false) {
  std::string body = Be16(columns) + Be16(rows) + "\x08\x01" + Be32(0) + Be32(0xFF);
  for (const auto &row : cells) {
    body += Fn(0x90);
    for (const PluckerCell &c : row)
      body += Fn(0x97, std::string(1, '\0') + Be16(c.image) + "\x01\x01" +
                           Be16(static_cast<uint32_t>(c.text.size()))) +
              c.text;
  }
  std::string data = Be16(static_cast<uint32_t>(body.size())) + body;
  return Be16(uid) + Be16(0) + Be16(static_cast<uint32_t>(data.size())) +
         std::string(1, compressed ? '\x0e' : '\x0d') + std::string(1, '\0') +
         (!compressed    ? data
          : version == 1 ? DocLiterals(data)
                         : ZlibRecord(data));
}

// A Plucker bookmarks record (type 8): a count, the offset of the places
// (from the record's start, or from its data), the names each ended by a
// NUL, then each one's place (a text record's uid, a paragraph).
struct PluckerMark {
  std::string name;
  uint32_t uid, paragraph;
};
std::string PluckerBookmarks(uint32_t uid, const std::vector<PluckerMark> &marks,
                             bool offsetFromData = false) {
  std::string names, places;
  for (const PluckerMark &m : marks) {
    names += m.name + '\0';
    places += Be16(m.uid) + Be16(m.paragraph);
  }
  std::string data = Be16(static_cast<uint32_t>(marks.size())) +
                     Be16(static_cast<uint32_t>((offsetFromData ? 4 : 12) + names.size())) + names +
                     places;
  return Be16(uid) + Be16(0) + Be16(static_cast<uint32_t>(data.size())) + std::string(1, '\x08') +
         std::string(1, '\0') + data;
}

// The entries of a zip archive by name.
std::map<std::string, std::string> Unzipped(const std::string &path) {
  std::map<std::string, std::string> entries;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return entries;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    char name[512];
    unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
    if (unzOpenCurrentFile(zip) != UNZ_OK) continue;
    char buf[8192];
    int n;
    while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) entries[name].append(buf, n);
    unzCloseCurrentFile(zip);
  }
  unzClose(zip);
  return entries;
}

// Every id of a page or of an EPUB's section files is given once in its
// file.
void CheckIds(const std::map<std::string, std::string> &files) {
  static const std::regex kId(" id=\"([^\"]+)\"");
  for (const auto &[name, text] : files) {
    std::set<std::string> seen;
    for (std::sregex_iterator m(text.begin(), text.end(), kId), end; m != end; ++m)
      EXPECT_TRUE(seen.insert((*m)[1]).second) << name << ": " << m->str() << " twice";
  }
}

// Every link of a page or of an EPUB's section files that leads inside the
// book ("#id", "part-N.xhtml#id") reaches an element with that id; the
// count of links checked.
size_t CheckLinks(const std::map<std::string, std::string> &files) {
  static const std::regex kHref("href=\"([^\"#]*)#([^\"]+)\"");
  size_t links = 0;
  for (const auto &[name, text] : files) {
    if (name.find("nav.xhtml") != std::string::npos) continue;
    for (std::sregex_iterator m(text.begin(), text.end(), kHref), end; m != end; ++m) {
      std::string file = (*m)[1], id = (*m)[2];
      std::string where = file.empty() ? name : "OEBPS/text/" + file;
      auto target = files.find(where);
      ++links;
      EXPECT_TRUE(target != files.end() &&
                  target->second.find("id=\"" + id + "\"") != std::string::npos)
          << name << ": " << m->str();
    }
  }
  return links;
}

class Kinds : public Tool {
 protected:
  // A command of another program's, in the test's folder: its standard
  // output, "" when it fails.
  std::string Shell(const std::string &command) {
    std::string out = File(".shell");
    std::string line = "cd " + tool_runner::Quote(dir_.path()) + " && " + command + " >" +
                       tool_runner::Quote(out) + " 2>/dev/null";
    std::string got = std::system(line.c_str()) == 0 ? ReadFile(out) : "";
    std::remove(out.c_str());
    return got;
  }
  // A damaged book: import and export refuse it with error and write
  // nothing; import --salvage reads it (with a warning that holds
  // salvageSays) when it is salvageable, else refuses it too.
  void ExpectRefusedOrSalvaged(const std::string &bytes, const char *error, bool salvageable,
                               const std::string &salvageSays) {
    WriteFile(File("d.pdb"), bytes);
    Result r = Run("import -q d.pdb -o d.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(File("d.txt")));
    EXPECT_EQ(Run("export -q d.pdb -o o.pdb").status, 1);
    EXPECT_FALSE(FileExists(File("o.pdb")));
    Result salvaged = Run("import -q --salvage d.pdb -o d.txt");
    EXPECT_EQ(salvaged.status, salvageable ? 0 : 1) << salvaged.err;
    if (salvageable) {
      EXPECT_NE(salvaged.err.find(salvageSays), std::string::npos) << salvaged.err;
    }
    std::remove(File("d.txt").c_str());
  }
};

// Each layout reads back as its text, in every output, with its bookmarks
// whole (longer than a PalmDOC bookmark keeps) and its annotations as notes.
TEST_F(Kinds, ZtxtReadsToEveryOutput) {
  std::string text = "The First Chapter Of Many\nIn the beginning.\n\nThe Second Chapter\nEnd.\n";
  static const struct {
    const char *name;
    bool randomAccess;
    std::string text;
  } kCases[] = {{"random access", true, text},
                {"one stream", false, text},
                {"several records", true, LongText()},
                {"one stream, several records", false, LongText()}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(File("z.pdb"), Ztxt(c.text, {{0, "The First Chapter", ""}}, c.randomAccess));
    Result r = Run("import -q --encoding UTF-8 z.pdb -o z.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(File("z.txt")), c.text);
  }
  WriteFile(File("z.pdb"), Ztxt(text, {{0, "The First Chapter", ""},
                                       {44, "The Second Chapter", ""},
                                       {64, "a note", "Said of the end."}}));
  Result r = Run("import -q --encoding UTF-8 z.pdb -o z.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(File("z.txt")),
            "The First Chapter Of Many\nIn the beginning.\n\nThe Second Chapter\n[1]End.\n"
            "\n[1] Said of the end.\n");
  // The notes spaced as the filter's import of the exported book has them.
  ASSERT_EQ(Run("export -q --encoding UTF-8 z.pdb -o zp.pdb").status, 0);
  EXPECT_EQ(Run("import -q --encoding UTF-8 zp.pdb").out, ReadFile(File("z.txt")));
  ASSERT_EQ(Run("import -q z.pdb -o z.tokens").status, 0);
  std::string tokens = ReadFile(File("z.tokens"));
  EXPECT_NE(tokens.find("1600 kind=9 sub=2 len=516 name=The First Chapter\n"), std::string::npos)
      << tokens;
  EXPECT_NE(tokens.find("name=The Second Chapter\n"), std::string::npos);
  ASSERT_EQ(Run("import -q z.pdb -o z.html").status, 0);
  std::string html = ReadFile(File("z.html"));
  EXPECT_NE(html.find("<title>Test book</title>"), std::string::npos) << html;
  EXPECT_NE(html.find(">The Second Chapter</a></li>"), std::string::npos) << html;
  ASSERT_EQ(Run("import -q z.pdb -o z.epub").status, 0);
  std::string nav = Shell("unzip -p z.epub OEBPS/nav.xhtml");
  EXPECT_NE(nav.find(">The First Chapter</a></li>\n<li><a href=\"text/part-0002.xhtml#m2\">"
                     "The Second Chapter</a>"),
            std::string::npos)
      << nav;
}

// What the header does not say, the set: guessed as for PalmDOC, or named.
TEST_F(Kinds, ZtxtSetIsGuessedOrGiven) {
  std::string cp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0!\n";  // Привет, мир!
  std::string text;
  for (int i = 0; i < 40; ++i) text += cp1251;
  WriteFile(File("z.pdb"), Ztxt(text, {}));
  Result given = Run("import -q --encoding CP1251 z.pdb");
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.out.substr(0, given.out.find('\n') + 1), "Привет, мир!\n");
  Result guessed = Run("import -q z.pdb");
  ASSERT_EQ(guessed.status, 0) << guessed.err;
  EXPECT_NE(guessed.err.find("text read as"), std::string::npos) << guessed.err;
}

// identify and info name each kind and say that the tool reads it.
TEST_F(Kinds, IdentifyAndInfoSayItIsRead) {
  static const struct {
    std::string bytes;
    const char *said;
  } kCases[] = {
      {Ztxt("Text.\n", {}),
       "type 'zTXT', creator 'GPlm': a zTXT book (Weasel Reader's zlib-compressed text)"},
      {Ereader("Text.\n", 10), "type 'PNRd', creator 'PPrs': an eReader book"},
      {Haodoo(false, "T", {{"C", "Text.\r\n"}}),
       "type 'BOOK', creator 'MTIT': a Haodoo book (Big5)"},
      {Haodoo(true, "T", {{"C", "Text.\r\n"}}),
       "type 'BOOK', creator 'MTIU': a Haodoo book (UTF-16)"},
      {TealDoc("Text.\n"),
       "type 'TEXt', creator 'TlDc': a TealDoc document (PalmDOC text with TealDoc's tags)"},
      {Plucker(2, {{2, {"Text."}}}, 2), "type 'Data', creator 'Plkr': a Plucker book"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.said);
    WriteFile(File("k.pdb"), c.bytes);
    std::string said = std::string(c.said) +
                       "; palmdoc import reads it, palmdoc export makes a PalmDOC database of it";
    Result id = Run("identify k.pdb");
    EXPECT_EQ(id.out, "k.pdb: not a PalmDOC database (" + said + ")\n");
    EXPECT_NE(Run("info k.pdb").out.find(said), std::string::npos);
  }
}

// Damage and hostility: a clear error and no output, or with --salvage
// what can be read and a warning counting what was lost.
TEST_F(Kinds, ZtxtDamageIsRefusedOrSalvaged) {
  std::string text = LongText();
  std::string whole = Ztxt(text, {});
  // A zlib bomb: a stream of far more than the header declares.
  std::string bomb = Ztxt(std::string(50u << 20, 'a'), {}, true, 100);
  // A record cut short: the file truncated inside the text's second record.
  std::string cut = whole.substr(0, whole.size() - whole.size() / 3);
  std::string version = Ztxt(text, {}, true, UINT32_MAX, 0x0300);
  std::string garbage = Database(
      "Test book", "zTXT", "GPlm",
      {Be16(0x012C) + Be16(1) + Be32(100) + Be16(8192) + std::string(22, '\0'), "not zlib"});
  static const struct {
    const char *name;
    const std::string *bytes;
    const char *error;
    bool salvageable;
  } kCases[] = {
      {"bomb", &bomb, "makes more than the 100 bytes the book declares", true},
      {"truncated", &cut, "damaged zTXT book", true},
      {"version", &version, "zTXT version 0x0300 is not one palmdoc reads", false},
      {"garbage", &garbage, "the zlib stream is damaged", true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedOrSalvaged(*c.bytes, c.error, c.salvageable, "salvaged what could be read: ");
  }
  WriteFile(File("z.pdb"), cut);
  Result salvaged = Run("import -q --salvage z.pdb -o z.txt");
  std::string got = ReadFile(File("z.txt"));
  EXPECT_GT(got.size(), 0u);
  EXPECT_EQ(text.compare(0, got.size() - 1, got, 0, got.size() - 1), 0)
      << "a beginning of the text";
}

// A zTXT to PalmDOC through the filter, and back: the text and bookmarks
// alike all the way.
TEST_F(Kinds, ZtxtToPalmDocAndBack) {
  std::string text = "Opening\nFirst words.\nClosing\nLast words.\n";
  WriteFile(File("z.pdb"), Ztxt(text, {{0, "Opening", ""}, {21, "Closing", ""}}));
  Result r = Run("export -q z.pdb -o p.pdb");
  ASSERT_EQ(r.status, 0) << r.err;
  Result identify = Run("identify p.pdb");
  EXPECT_EQ(identify.out, "p.pdb: PalmDOC database\n");
  std::string info = Run("info p.pdb").out;
  EXPECT_NE(info.find("name:          Test book\n"), std::string::npos) << info;
  EXPECT_NE(info.find("           0  Opening\n          21  Closing\n"), std::string::npos) << info;
  Result palmdoc = Run("import -q p.pdb");
  EXPECT_EQ(palmdoc.out, text);

  // And a zTXT of ours: 1.44, random access, each record inflating alone.
  r = Run("export -q --database ztxt p.pdb -o again.pdb");
  EXPECT_EQ(r.status, 1) << "a PalmDOC database is the import's";
  WriteFile(File("long.txt"), LongText());
  ASSERT_EQ(Run("export -q -b '^Line [0-9]*00 ' --database ztxt long.txt -o ours.pdb").status, 0);
  std::string ours = ReadFile(File("ours.pdb"));
  ASSERT_GT(ours.size(), 78u);
  EXPECT_EQ(ours.substr(60, 8), "zTXTGPlm");
  uint32_t records = Get16(ours, 76);
  std::vector<uint32_t> offsets;
  for (uint32_t k = 0; k < records; ++k) offsets.push_back(Get32(ours, 78 + 8 * k));
  offsets.push_back(static_cast<uint32_t>(ours.size()));
  std::string r0 = ours.substr(offsets[0], offsets[1] - offsets[0]);
  ASSERT_EQ(r0.size(), 32u);
  EXPECT_EQ(Get16(r0, 0), 0x012Cu);
  EXPECT_EQ(Get32(r0, 4), LongText().size());
  EXPECT_EQ(Get16(r0, 8), 8192u);
  EXPECT_EQ(Get16(r0, 10), 9u) << "bookmarks";
  EXPECT_EQ(static_cast<unsigned char>(r0[18]) & 1, 1) << "random access";
  uint32_t textRecords = Get16(r0, 2);
  ASSERT_GE(textRecords, 3u);
  // The last text record alone, with no dictionary before it: raw inflate.
  std::string last =
      ours.substr(offsets[textRecords], offsets[textRecords + 1] - offsets[textRecords]);
  z_stream z{};
  inflateInit2(&z, -15);
  std::string out(9000, '\0');
  z.next_in = reinterpret_cast<Bytef *>(&last[0]);
  z.avail_in = static_cast<uInt>(last.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_SYNC_FLUSH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  EXPECT_EQ(out, LongText().substr(8192 * (textRecords - 1)));
  // Read back exactly.
  Result back = Run("import -q ours.pdb -o back.tokens");
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_NE(ReadFile(File("back.tokens")).find("name=Line 900"), std::string::npos);
  EXPECT_EQ(Run("import -q ours.pdb").out, LongText());
}

// PML read to every output: its chapters as bookmarks (and headings), its
// characters by code, footnotes and sidebars as notes, images and styles
// keeping no text, hidden text left out; in each compression.
TEST_F(Kinds, EreaderReadsToEveryOutput) {
  std::string pml =
      "\\p\\x\\BThe First Chapter\\B\\x\n"
      "Caf\\a233 and \\U4E2D, \\iitalic\\i \\bbold\\b \\\\ back.\\Fn=\"f1\"1\\Fn\n"
      "\\Sd=\"s1\"see\\Sd \\m=\"pic.png\"\\q=\"#a\"link\\q\\Q=\"a\" \\vhidden\\v shown"
      "\\T=\"5%\"\\-\n"
      "\\w=\"50%\"\n"
      "\\p\\X1Part \\a150 Two\\X1\n"
      "\\C0=\"Quiet\"Last line.\n";
  std::string want =
      "The First Chapter\n"
      "Caf\xc3\xa9 and \xe4\xb8\xad, italic bold \\ back.[1]\n"
      "[2] \n"
      "  [--- ???  Graphic Goes Here  ---]\n"
      "link  shown\n"
      "* * *\n"
      "\f\n"
      "Part \xe2\x80\x93 Two\n"
      "Last line.\n"
      "\n"
      "[1] The note.\n"
      "\n"
      "[2] A side bar.\n";
  static const struct {
    const char *name;
    uint32_t compression;
    bool makebook;
  } kCases[] = {{"PalmDOC", 2, false}, {"zlib", 10, false}, {"Makebook", 2, true}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Note> notes{{"f1", "The \\inote\\i."}}, sides{{"s1", "A side\nbar."}};
    if (c.makebook) notes.clear(), sides.clear();
    WriteFile(File("e.pdb"), Ereader(pml, c.compression, notes, sides, "The Title", c.makebook));
    Result r = Run("import -q e.pdb -o e.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string got = ReadFile(File("e.txt"));
    if (!c.makebook) EXPECT_EQ(got, want);
    else  // no note records: a reference's own text stays
      EXPECT_EQ(got,
                "The First Chapter\nCaf\xc3\xa9 and \xe4\xb8\xad, italic bold \\ back.1\n"
                "see \n  [--- ???  Graphic Goes Here  ---]\nlink  shown\n* * *\n\f\nPart "
                "\xe2\x80\x93 Two\nLast line.\n");
    ASSERT_EQ(Run("import -q e.pdb -o e.tokens").status, 0);
    std::string tokens = ReadFile(File("e.tokens"));
    for (const char *mark :
         {"name=The First Chapter\n", "name=Part \xe2\x80\x93 Two\n", "name=Quiet\n"})
      EXPECT_NE(tokens.find(mark), std::string::npos) << mark << tokens;
    ASSERT_EQ(Run("import -q e.pdb -o e.html").status, 0);
    EXPECT_NE(ReadFile(File("e.html"))
                  .find(c.makebook ? "<title>Test book</title>" : "<title>The Title</title>"),
              std::string::npos);
  }
  // A long text, many records.
  WriteFile(File("e.pdb"), Ereader(LongText(), 10));
  Result r = Run("import -q e.pdb");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, LongText());
}

// DRM is refused with one sentence, never read as garbage, salvage or not.
TEST_F(Kinds, EreaderDrmIsRefused) {
  for (uint32_t compression : {260u, 272u}) {
    SCOPED_TRACE(compression);
    WriteFile(File("e.pdb"), Ereader("Scrambled \x8f\x13 bytes", compression));
    for (const char *command : {"import -q e.pdb -o e.txt", "import -q --salvage e.pdb -o e.txt",
                                "export -q e.pdb -o p.pdb"}) {
      Result r = Run(command);
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_NE(r.err.find("cannot read an eReader book: protected by DRM; palmdoc does not "
                           "remove DRM"),
                std::string::npos)
          << r.err;
    }
    EXPECT_FALSE(FileExists(File("e.txt")));
    EXPECT_FALSE(FileExists(File("p.pdb")));
    // identify says so too, rather than promising an import.
    EXPECT_EQ(Run("identify e.pdb").out,
              "e.pdb: not a PalmDOC database (type 'PNRd', creator 'PPrs': an eReader book, "
              "which palmdoc cannot read: protected by DRM; palmdoc does not remove DRM)\n");
  }
  WriteFile(File("e.pdb"), Ereader("Text", 17));
  EXPECT_NE(Run("import -q e.pdb").err.find("compression 17 is not one palmdoc reads"),
            std::string::npos);
}

// Damage: refused with no output, or salvaged with a warning.
TEST_F(Kinds, EreaderDamageIsRefusedOrSalvaged) {
  std::string text = LongText();
  std::string whole = Ereader(text, 10);
  std::vector<std::string> bombRecords{std::string(132, '\0'),
                                       ZlibRecord(std::string(8u << 20, 'a'))};
  bombRecords[0][1] = 10;
  std::string bomb = Database("Test book", "PNRd", "PPrs", bombRecords);
  std::string cut = whole.substr(0, whole.size() / 2);
  std::string garbage = Ereader("some text", 10);
  garbage.replace(garbage.size() - 20, 8, "notzlib!");
  std::string doc = Ereader(text, 2);
  doc[doc.size() / 2] = '\x80';  // a back-reference before the text's start, or past it
  static const struct {
    const char *name;
    const std::string *bytes;
    const char *error;
  } kCases[] = {
      {"bomb", &bomb, "makes more than the 65536 bytes"},
      {"truncated", &cut, "damaged eReader book: text record"},
      {"garbage", &garbage, "damaged eReader book: text record 1"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedOrSalvaged(*c.bytes, c.error, true, "salvaged what could be read: ");
  }
  WriteFile(File("e.pdb"), doc);
  Result r = Run("import -q e.pdb");
  EXPECT_TRUE(r.status == 1 || r.out.size() > 0) << "a byte changed: damage or other text";
}

// An eReader book to PalmDOC: its text, its chapters as bookmarks.
TEST_F(Kinds, EreaderToPalmDoc) {
  WriteFile(File("e.pdb"),
            Ereader("\\xOpening\\x\nFirst words.\n\\xClosing\\x\nLast words.\n", 10));
  Result r = Run("export -q e.pdb -o p.pdb");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Run("identify p.pdb").out, "p.pdb: PalmDOC database\n");
  std::string info = Run("info p.pdb").out;
  EXPECT_NE(info.find("           0  Opening\n          21  Closing\n"), std::string::npos) << info;
  EXPECT_EQ(Run("import -q p.pdb").out, "Opening\nFirst words.\nClosing\nLast words.\n");
}

// 書名, 第一章, 天地玄黃。 and 第二章, 日月。 in Big5 and in UTF-16LE.
const char kBig5Title[] = "\xae\xd1\xa6\x57", kBig5One[] = "\xb2\xc4\xa4\x40\xb3\xb9",
           kBig5Two[] = "\xb2\xc4\xa4\x47\xb3\xb9",
           kBig5Text[] = "\xa4\xd1\xa6\x61\xa5\xc8\xb6\xc0\xa1\x43";
const char kWideTitle[] = "\xf8\x66\x0d\x54", kWideOne[] = "\x2c\x7b\x00\x4e\xe0\x7a",
           kWideTwo[] = "\x2c\x7b\x8c\x4e\xe0\x7a",
           kWideText[] = "\x29\x59\x30\x57\x84\x73\xc3\x9e\x02\x30";

// Both sets: the chapters' text in order, each title a bookmark at its
// chapter's start, the book's title from record 0.
TEST_F(Kinds, HaodooReadsToEveryOutput) {
  std::string crlf = "\r\n", wideCrlf("\r\0\n\0", 4);
  static const struct {
    const char *name;
    bool utf16;
  } kCases[] = {{"Big5", false}, {"UTF-16LE", true}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    std::string nl = c.utf16 ? wideCrlf : crlf;
    auto wide = [](const char *s, size_t n) { return std::string(s, n - 1); };
    std::string title = c.utf16 ? wide(kWideTitle, sizeof kWideTitle) : kBig5Title;
    std::string one = c.utf16 ? wide(kWideOne, sizeof kWideOne) : kBig5One;
    std::string two = c.utf16 ? wide(kWideTwo, sizeof kWideTwo) : kBig5Two;
    std::string text = c.utf16 ? wide(kWideText, sizeof kWideText) : kBig5Text;
    std::string ab = c.utf16 ? std::string("a\0b\0", 4) : "ab";
    WriteFile(File("h.pdb"), Haodoo(c.utf16, title, {{one, text + nl + ab + nl}, {two, ab + nl}}));
    Result r = Run("import -q h.pdb -o h.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(File("h.txt")),
              "\xe5\xa4\xa9\xe5\x9c\xb0\xe7\x8e\x84\xe9\xbb\x83\xe3\x80\x82\nab\nab\n");
    ASSERT_EQ(Run("import -q h.pdb -o h.tokens").status, 0);
    std::string tokens = ReadFile(File("h.tokens"));
    EXPECT_NE(tokens.find("name=\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0\n"), std::string::npos)
        << tokens;
    EXPECT_NE(tokens.find("name=\xe7\xac\xac\xe4\xba\x8c\xe7\xab\xa0\n"), std::string::npos)
        << tokens;
    ASSERT_EQ(Run("import -q h.pdb -o h.html").status, 0);
    EXPECT_NE(ReadFile(File("h.html")).find("<title>\xe6\x9b\xb8\xe5\x90\x8d</title>"),
              std::string::npos);
    // Traditional Chinese in either set.
    EXPECT_NE(ReadFile(File("h.html")).find("<html lang=\"zh-Hant\">"), std::string::npos);
    ASSERT_EQ(Run("import -q h.pdb -o h.epub").status, 0);
    EXPECT_NE(
        Unzipped(File("h.epub"))["OEBPS/content.opf"].find("<dc:language>zh-Hant</dc:language>"),
        std::string::npos);
    Result e = Run("export -q h.pdb -o p.pdb");
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_NE(Run("info p.pdb").out.find("bookmarks:     2\n"), std::string::npos);
  }
}

// MTIU with twelve chapters (a count of two digits: the titles start at an
// even byte, where a count of one digit leaves them at an odd one) and
// with the count written in UTF-16: each title is its chapter's bookmark.
TEST_F(Kinds, HaodooWideTitlesFollowTheCount) {
  auto wide = [](const std::string &ascii) {
    std::string w;
    for (char c : ascii) w += std::string(1, c) + std::string(1, '\0');
    return w;
  };
  std::vector<Chapter> chapters;
  for (int k = 1; k <= 12; ++k)
    chapters.push_back(
        {wide("Title " + std::to_string(k)), wide("Text " + std::to_string(k) + "\r\n")});
  for (const std::string &count : {std::string("12"), wide("12")}) {
    SCOPED_TRACE(count.size());
    WriteFile(File("h.pdb"), Haodoo(true, wide("Book"), chapters, count));
    Result r = Run("import -q h.pdb -o h.tokens");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string tokens = ReadFile(File("h.tokens"));
    for (int k : {1, 2, 11, 12})
      EXPECT_NE(tokens.find("name=Title " + std::to_string(k) + "\n"), std::string::npos)
          << k << tokens;
    ASSERT_EQ(Run("import -q h.pdb -o h.html").status, 0);
    EXPECT_NE(ReadFile(File("h.html")).find("<title>Book</title>"), std::string::npos);
  }
}

// A list of more chapters than records, or none at all.
TEST_F(Kinds, HaodooDamageIsRefusedOrSalvaged) {
  std::string missing = Haodoo(false, "T", {{"One", "First.\r\n"}, {"Two", "Second.\r\n"}}, "3");
  WriteFile(File("h.pdb"), missing);
  Result r = Run("import -q h.pdb -o h.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("damaged Haodoo book (Big5): record 0 lists 3 chapters but 2 records"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(FileExists(File("h.txt")));
  EXPECT_EQ(Run("export -q h.pdb -o p.pdb").status, 1);
  EXPECT_FALSE(FileExists(File("p.pdb")));
  Result salvaged = Run("import -q --salvage h.pdb -o h.txt");
  EXPECT_EQ(salvaged.status, 0) << salvaged.err;
  EXPECT_NE(salvaged.err.find("salvaged what could be read: 1 record could not be read"),
            std::string::npos)
      << salvaged.err;
  EXPECT_EQ(ReadFile(File("h.txt")), "First.\nSecond.\n");
  for (const char *count : {"x", "999999"}) {
    WriteFile(File("h.pdb"),
              Haodoo(true, std::string("T\0", 2), {{"", std::string("F\0\r\0\n\0", 6)}}, count));
    Result bad = Run("import -q --salvage h.pdb");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("record 0 does not list the book's chapters"), std::string::npos)
        << bad.err;
  }
}

// TealDoc's tags: headers headings and bookmarks, rules a rule, links
// their text, labels nothing, images the placeholder, and a '<' of no tag
// text; the database's own bookmarks too.
TEST_F(Kinds, TealDocTagsReadToEveryOutput) {
  std::string text =
      "<HEADER TEXT=\"The Opening\" ALIGN=CENTER FONT=2>\n"
      "First words, a <LINK TEXT=\"link\" TAG=\"end\"> and 1 < 2.\n"
      "<HRULE STYLE=OUTLINE>\n"
      "<label name=end>Then <IMAGE RECINDEX=\"3\" WIDTH=20>an image.\n"
      "<BOOKMARK NAME=\"Named here\">Marked.\n"
      "<HEADER TEXT=Short>\n"
      "Last <UNKNOWN> words.\n";
  WriteFile(File("t.pdb"),
            TealDoc(text, {{static_cast<uint32_t>(text.find("Last")), "Own mark", ""}}));
  Result r = Run("import -q --encoding WINDOWS-1252 t.pdb -o t.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(File("t.txt")),
            "The Opening\nFirst words, a link and 1 < 2.\n* * *\nThen \n  [--- ???  Graphic Goes "
            "Here  ---]\nan image.\nMarked.\n"
            "Short\nLast <UNKNOWN> words.\n");
  ASSERT_EQ(Run("import -q t.pdb -o t.tokens").status, 0);
  std::string tokens = ReadFile(File("t.tokens"));
  for (const char *mark :
       {"name=The Opening\n", "name=Named here\n", "name=Short\n", "name=Own mark\n"})
    EXPECT_NE(tokens.find(mark), std::string::npos) << mark << tokens;
  EXPECT_EQ(tokens.find("name=end"), std::string::npos) << "a label is no bookmark";
  Result e = Run("export -q t.pdb -o p.pdb");
  ASSERT_EQ(e.status, 0) << e.err;
  std::string info = Run("info p.pdb").out;
  EXPECT_NE(info.find("bookmarks:     4\n"), std::string::npos) << info;
  EXPECT_EQ(Run("identify p.pdb").out, "p.pdb: PalmDOC database\n");
  std::string palmdoc = Run("import -q p.pdb").out;
  EXPECT_NE(palmdoc.find("Then \n  [--- ???  Graphic Goes Here  ---]\n"), std::string::npos)
      << "the image the filter's placeholder: " << palmdoc;
}

// A record missing or not decoding: refused, or salvaged with a warning.
TEST_F(Kinds, TealDocDamageIsRefusedOrSalvaged) {
  std::string whole = TealDoc(LongText());
  std::string cut = whole.substr(0, whole.size() / 2);
  std::string bad = TealDoc("Short text.\n");
  bad.back() = '\x85';  // a back-reference cut off by the record's end
  for (const std::string *bytes : {&cut, &bad}) {
    WriteFile(File("t.pdb"), *bytes);
    Result r = Run("import -q t.pdb -o t.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("damaged TealDoc document"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(File("t.txt")));
    Result salvaged = Run("import -q --salvage t.pdb -o t.txt");
    EXPECT_EQ(salvaged.status, 0) << salvaged.err;
    EXPECT_NE(salvaged.err.find("salvaged what could be read: "), std::string::npos)
        << salvaged.err;
    std::remove(File("t.txt").c_str());
  }
}

// A book of pages each way it is stored, read to every output: the pages
// in link order from the home page (a page's continuation after it, the
// page no link reaches last), each a bookmark; the function codes as text,
// line breaks, an image, a rule or nothing, a code the reader does not
// know skipped by its length; the metadata's set and title.
std::vector<PluckerPage> PluckerPages(bool compressed) {
  std::vector<PluckerPage> pages = {
      {2,
       {Fn(0x11, "\x01") + "The Contents" + Fn(0x11, std::string(1, '\0')),
        Fn(0x53, std::string(3, '\0')) + Fn(0x0A, Be16(3)) + "First chapter" + Fn(0x08) + Fn(0x38) +
            "  " + Fn(0x0C, Be16(5) + Be16(0)) + "Second" + Fn(0x08) + " " + Fn(0x0A, Be16(40)) +
            "elsewhere" + Fn(0x08) + Fn(0x38) + "  "}},
      {3,
       {"Caf" + Fn(0x83, "\x01" + Be16(0xE9)) + "e na\xefve " + Fn(0x85, "\x01" + Be32(0x1F600)) +
            "? " + Fn(0x40) + "italic" + Fn(0x48) + Fn(0x1F, "1234567") + " end.",
        Fn(0x1A, Be16(20)) + " a picture", Fn(0x33, std::string(3, '\0'))},
       true},
      {4, {"More of the first chapter. " + Fn(0x0A, Be16(2)) + "Back" + Fn(0x08)}},
      {5, {"The second chapter."}},
      {9, {"A page no link reaches."}},
  };
  for (PluckerPage &p : pages) p.compressed = compressed;
  return pages;
}

TEST_F(Kinds, PluckerReadsToEveryOutput) {
  std::string metadata = PluckerMetadata(30, {{1, Be16(4)}, {5, "Plucked Title"}});
  static const struct {
    const char *name;
    uint32_t version;
    bool compressed;
  } kCases[] = {{"DOC", 1, true}, {"zlib", 2, true}, {"uncompressed", 2, false}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(File("p.pdb"), Plucker(c.version, PluckerPages(c.compressed), 2, metadata));
    Result r = Run("import -q p.pdb -o p.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(File("p.txt")),
              "The Contents\nFirst chapter\nSecond elsewhere\n\f\n"
              "Caf\xc3\xa9 na\xc3\xafve \xf0\x9f\x98\x80 italic end.\n"
              "  [--- ???  Graphic Goes Here  ---]\n"
              " a picture\n* * *\nMore of the first chapter. Back\n\f\n"
              "The second chapter.\n\f\nA page no link reaches.\n");
    ASSERT_EQ(Run("import -q p.pdb -o p.tokens").status, 0);
    std::string tokens = ReadFile(File("p.tokens"));
    size_t at = 0;
    for (const char *mark :
         {"name=The Contents\n", "name=First chapter\n", "name=Second\n", "name=Page 4\n"}) {
      at = tokens.find(mark, at);
      EXPECT_NE(at, std::string::npos) << mark << tokens;
    }
    ASSERT_EQ(Run("import -q p.pdb -o p.html").status, 0);
    EXPECT_NE(ReadFile(File("p.html")).find("<title>Plucked Title</title>"), std::string::npos);
  }
  // No home page named: the pages in uid order.
  WriteFile(File("p.pdb"), Plucker(2, {{7, {"Seven."}}, {6, {"Six."}}}, 99));
  Result r = Run("import -q --encoding UTF-8 p.pdb");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Six.\n\f\nSeven.\n");
}

// Tables where the text refers to them (function 0x92): a row a line of
// cells, in each stored way; an empty cell, a cell's styles, link and new
// line, a table in a cell (its cells that cell's text), a table inside
// itself left out and said, a table no page refers to after the pages.
TEST_F(Kinds, PluckerTablesAreReadWhereTheTextRefersToThem) {
  auto page = [](const std::string &uids) {
    std::string refs;
    for (char uid : uids) refs += Fn(0x92, Be16(static_cast<uint8_t>(uid)));
    return PluckerPage{2, {"Before." + refs + "After."}};
  };
  const std::vector<std::vector<PluckerCell>> twoByTwo = {{{"a"}, {"b"}}, {{"c"}, {"d"}}};
  static const struct {
    const char *name;
    uint32_t version;
    std::vector<PluckerPage> pages;
    std::vector<std::string> tables;
    const char *out;
    const char *note;
  } kCases[] = {
      {"2x2",
       2,
       {page("\x09")},
       {PluckerTable(9, 2, 2, 2, twoByTwo)},
       "Before.\na\tb\nc\td\nAfter.\n",
       nullptr},
      {"2x2 zlib",
       2,
       {page("\x09")},
       {PluckerTable(9, 2, 2, 2, twoByTwo, true)},
       "Before.\na\tb\nc\td\nAfter.\n",
       nullptr},
      {"2x2 DOC",
       1,
       {page("\x09")},
       {PluckerTable(9, 1, 2, 2, twoByTwo, true)},
       "Before.\na\tb\nc\td\nAfter.\n",
       nullptr},
      {"empty cells",
       2,
       {page("\x09")},
       {PluckerTable(9, 2, 3, 2, {{{""}, {"b"}, {""}}, {{"c"}, {""}, {"e"}}})},
       "Before.\n\tb\t\nc\t\te\nAfter.\n",
       nullptr},
      {"styles, a link, a new line",
       2,
       {page("\x09"), {3, {"Three."}}},
       {PluckerTable(9, 2, 2, 1,
                     {{{Fn(0x11, "\x07") + "Bold" + Fn(0x11, std::string(1, '\0')) + Fn(0x40) +
                        " it" + Fn(0x48) + Fn(0x38) + "lines"},
                       {Fn(0x0A, Be16(3)) + "Three" + Fn(0x08) + " na" +
                        Fn(0x83, "\x01" + Be16(0xEF)) + "?ve"}}})},
       "Before.\nBold it lines\tThree na\xc3\xafve\nAfter.\n\f\nThree.\n",
       nullptr},
      {"a table in a cell",
       2,
       {page("\x09")},
       {PluckerTable(9, 2, 2, 1, {{{"Out"}, {"in:" + Fn(0x92, Be16(10)) + "end"}}}),
        PluckerTable(10, 2, 2, 1, {{{"x"}, {"y"}}})},
       "Before.\nOut\tin: x y end\nAfter.\n",
       nullptr},
      {"inside itself",
       2,
       {page("\x09")},
       {PluckerTable(9, 2, 2, 1, {{{"a"}, {"b" + Fn(0x92, Be16(9))}}})},
       "Before.\na\tb\nAfter.\n",
       "1 table left out: it is inside itself"},
      {"no page refers to it",
       2,
       {page("")},
       {PluckerTable(9, 2, 1, 1, {{{"alone"}}})},
       "Before.After.\n\f\nalone\n",
       "1 table no page refers to comes after the pages"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(File("t.pdb"), Plucker(c.version, c.pages, 2, "", c.tables));
    Result r = Run("import --encoding UTF-8 t.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.note) EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    else EXPECT_EQ(r.err.find("table"), std::string::npos) << r.err;
  }
  // HTML and EPUB: a row a paragraph of its cells.
  WriteFile(File("t.pdb"), Plucker(2, {page("\x09")}, 2, "", {PluckerTable(9, 2, 2, 2, twoByTwo)}));
  ASSERT_EQ(Run("import -q --encoding UTF-8 t.pdb -o t.html").status, 0);
  std::string html = ReadFile(File("t.html"));
  EXPECT_NE(html.find("a\tb"), std::string::npos) << html;
  EXPECT_NE(html.find("c\td"), std::string::npos) << html;
}

// A table the text refers to that is missing or damaged: refused, or
// salvaged with what could be read and a warning.
TEST_F(Kinds, PluckerTableDamageIsRefusedOrSalvaged) {
  const PluckerPage page{2, {"Before." + Fn(0x92, Be16(9)) + "After."}};
  std::string cut = PluckerTable(9, 2, 2, 1, {{{"a"}, {"bcdef"}}});
  cut.resize(cut.size() - 3);
  cut[5] = static_cast<char>(cut.size() - 8);  // the data's size, as cut
  std::string absurd = PluckerTable(9, 2, 0xFFFF, 0xFFFF, {{{"a"}, {"b"}}});
  std::string rows = PluckerTable(9, 2, 2, 1, {{{"a"}, {"b"}}, {{"c"}, {"d"}}});
  std::string zlib = PluckerTable(9, 2, 2, 1, {{{"a"}, {"b"}}}, true);
  zlib.replace(10, 4, "\xff\xff\xff\xff");
  static const struct {
    const char *name;
    std::vector<std::string> tables;
    const char *error;
    const char *salvaged;
  } kCases[] = {
      {"missing", {}, "the text refers to a table (uid 9) the book lacks", "Before.After.\n"},
      {"cut",
       {cut},
       "table record 2 (uid 9): a cell's text runs past its end",
       "Before.\na\tbc\nAfter.\n"},
      {"absurd",
       {absurd},
       "table record 2 (uid 9): declares 65535 \xc3\x97 65535 cells, more than its 38 bytes can "
       "hold",
       "Before.\nAfter.\n"},
      {"more rows",
       {rows},
       "table record 2 (uid 9): it holds 2 rows, more than the 1 it declares",
       "Before.\na\tb\nc\td\nAfter.\n"},
      {"zlib", {zlib}, "table record 2 (uid 9): ", "Before.\nAfter.\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(File("t.pdb"), Plucker(2, {page}, 2, "", c.tables));
    Result r = Run("import -q --encoding UTF-8 t.pdb -o t.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(File("t.txt")));
    Result salvaged = Run("import -q --salvage --encoding UTF-8 t.pdb");
    EXPECT_EQ(salvaged.status, 0) << salvaged.err;
    EXPECT_EQ(salvaged.out, c.salvaged);
    EXPECT_NE(salvaged.err.find("salvaged what could be read: 1 record could not be read"),
              std::string::npos)
        << salvaged.err;
  }
}

// The bookmark names in a tokens file, in order.
std::vector<std::string> MarkNames(const std::string &tokens) {
  std::vector<std::string> names;
  for (size_t at = tokens.find("name="); at != std::string::npos; at = tokens.find("name=", at)) {
    at += 5;
    names.push_back(tokens.substr(at, tokens.find('\n', at) - at));
  }
  return names;
}

// A bookmarks record: the book's bookmarks, each at the paragraph it
// names (a record's start when it has none such), in place of a page's;
// one that leads to no page left out and said; a list in another order
// than the text said; without the record, a bookmark a page. The text is
// the same either way.
TEST_F(Kinds, PluckerBookmarksRecordGivesTheBooksBookmarks) {
  const std::vector<PluckerPage> pages = {{2, {"Home.", Fn(0x0A, Be16(3)) + "Onward" + Fn(0x08)}},
                                          {3, {"Three.", "More."}}};
  static const struct {
    const char *name;
    std::vector<std::string> others;
    uint32_t bookmarks;
    std::vector<std::string> marks;
    const char *note;
  } kCases[] = {
      {"none", {}, 0, {"Page 1", "Onward"}, nullptr},
      {"the book's",
       {PluckerBookmarks(20, {{"On", 2, 1}, {"Caf\xe9", 3, 1}, {"Also three", 3, 1}})},
       20,
       {"On", "Caf\xc3\xa9", "Also three"},
       nullptr},
      {"offset from the data", {PluckerBookmarks(20, {{"On", 2, 1}}, true)}, 20, {"On"}, nullptr},
      {"no such paragraph", {PluckerBookmarks(20, {{"Start", 3, 7}})}, 20, {"Start"}, nullptr},
      {"no such page",
       {PluckerBookmarks(20, {{"Gone", 40, 0}, {"Here", 3, 0}})},
       20,
       {"Here"},
       "1 of the book's bookmarks left out: it leads to no page of it"},
      {"out of order",
       {PluckerBookmarks(20, {{"Three", 3, 0}, {"Home", 2, 0}})},
       20,
       {"Home", "Three"},
       "the book lists its bookmarks in another order than the text holds them"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(File("p.pdb"),
              Plucker(2, pages, 2, PluckerMetadata(9, {{1, Be16(4)}}), c.others, c.bookmarks));
    Result r = Run("import p.pdb -o p.tokens");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(MarkNames(ReadFile(File("p.tokens"))), c.marks);
    if (c.note) EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    else EXPECT_EQ(r.err.find("bookmarks"), std::string::npos) << r.err;
    EXPECT_EQ(Run("import -q p.pdb").out, "Home.\nOnward\n\f\nThree.\nMore.\n");
  }
  // In the EPUB, the book's bookmarks are the table of contents.
  WriteFile(File("p.pdb"), Plucker(2, pages, 2, PluckerMetadata(9, {{1, Be16(4)}}),
                                   {PluckerBookmarks(20, {{"On", 2, 1}, {"Three", 3, 0}})}, 20));
  ASSERT_EQ(Run("import -q p.pdb -o p.epub").status, 0);
  std::string nav = Unzipped(File("p.epub"))["OEBPS/nav.xhtml"];
  size_t on = nav.find(">On</a>"), three = nav.find(">Three</a>");
  EXPECT_NE(on, std::string::npos) << nav;
  EXPECT_LT(on, three) << nav;
  EXPECT_EQ(nav.find("Page 1"), std::string::npos) << nav;
}

// A bookmarks record missing or damaged: refused, or salvaged with the
// bookmarks read whole (a page's when none is).
TEST_F(Kinds, PluckerBookmarksDamageIsRefusedOrSalvaged) {
  const std::vector<PluckerPage> pages = {{2, {"Home."}}, {3, {"Three."}}};
  std::string type = PluckerBookmarks(20, {{"On", 3, 0}});
  type[6] = 6;
  std::string names = PluckerBookmarks(20, {{"On", 3, 0}});
  names.resize(names.find("On") + 2);
  std::string offset = PluckerBookmarks(20, {{"On", 3, 0}});
  offset[11] = 40;
  std::string places = PluckerBookmarks(20, {{"On", 3, 0}, {"Two", 2, 0}});
  places.resize(places.size() - 2);
  static const struct {
    const char *name;
    std::vector<std::string> others;
    const char *error;
    std::vector<std::string> salvaged;
  } kCases[] = {
      {"missing",
       {},
       "the index names the bookmarks record (uid 20), which the book lacks",
       {"Page 1", "Page 2"}},
      {"of another type",
       {type},
       "the bookmarks record (uid 20) is of type 6, not 8",
       {"Page 1", "Page 2"}},
      {"names cut",
       {names},
       "the bookmarks record (uid 20): its 1 names run past its end",
       {"Page 1", "Page 2"}},
      {"offset",
       {offset},
       "the bookmarks record (uid 20): its places start at 15, not at the 40",
       {"On"}},
      {"places cut",
       {places},
       "the bookmarks record (uid 20): its 2 places run past its end",
       {"On"}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(File("p.pdb"), Plucker(2, pages, 2, "", c.others, 20));
    Result r = Run("import -q --encoding UTF-8 p.pdb -o p.tokens");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(File("p.tokens")));
    Result salvaged = Run("import -q --salvage --encoding UTF-8 p.pdb -o p.tokens");
    ASSERT_EQ(salvaged.status, 0) << salvaged.err;
    EXPECT_NE(salvaged.err.find("salvaged what could be read: 1 record could not be read"),
              std::string::npos)
        << salvaged.err;
    EXPECT_EQ(MarkNames(ReadFile(File("p.tokens"))), c.salvaged);
    std::remove(File("p.tokens").c_str());
  }
}

// A page flagged continued goes on in the next text record, whatever its
// uid: across an image's record or a gap in the uids; the last record's
// flag ends the page.
TEST_F(Kinds, PluckerContinuedPageGoesOnInTheNextTextRecord) {
  const std::string image =
      Be16(3) + Be16(0) + Be16(4) + std::string(1, '\x02') + std::string(1, '\0') + "bits";
  static const struct {
    const char *name;
    std::vector<PluckerPage> pages;
    std::vector<std::string> others;
    const char *out;
  } kCases[] = {
      {"across an image",
       {{2, {"One"}, true}, {4, {"goes on."}}, {5, {"Two."}}},
       {image},
       "One\ngoes on.\n\f\nTwo.\n"},
      {"across a gap", {{2, {"One"}, true}, {7, {"goes on."}}}, {}, "One\ngoes on.\n"},
      {"not continued", {{2, {"One."}}, {3, {"Two."}}}, {}, "One.\n\f\nTwo.\n"},
      {"the last", {{2, {"One."}}, {3, {"Two."}, true}}, {}, "One.\n\f\nTwo.\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(File("p.pdb"), Plucker(2, c.pages, 2, "", c.others));
    Result r = Run("import -q --encoding UTF-8 p.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// The set: the metadata's (the book's, or a record's own), else the one
// given, else guessed and said.
TEST_F(Kinds, PluckerSetIsNamedGivenOrGuessed) {
  std::string cp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0!";  // Привет, мир!
  std::string want = "Привет, мир!\n";
  std::vector<PluckerPage> pages{{2, {cp1251}}};
  static const struct {
    const char *name;
    std::string metadata;
    const char *options;
    std::string out;
  } kCases[] = {
      {"named", PluckerMetadata(9, {{1, Be16(2251)}}), "", want},
      {"a record's own", PluckerMetadata(9, {{1, Be16(4)}, {2, Be16(2) + Be16(2251)}}), "", want},
      {"given", "", "--encoding CP1251", want},
      {"named, not given", PluckerMetadata(9, {{1, Be16(2251)}}), "--encoding ISO-8859-1", want},
      {"Latin-1", PluckerMetadata(9, {{1, Be16(4)}}), "",
       "\xc3\x8f\xc3\xb0\xc3\xa8\xc3\xa2\xc3\xa5\xc3\xb2, \xc3\xac\xc3\xa8\xc3\xb0!\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(File("p.pdb"), Plucker(2, pages, 2, c.metadata));
    Result r = Run(std::string("import -q ") + c.options + " p.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  WriteFile(File("p.pdb"), Plucker(2, pages, 2));
  EXPECT_NE(Run("import -q p.pdb").err.find("text read as"), std::string::npos);
}

// Bytes that are not valid in the book's set (0xFF and 0xFE followed by a
// space in Big5) are kept as the Latin-1 characters of their values, and
// said, counted and refused by --strict: by each kind's reader, on import
// and on export to PalmDOC.
TEST_F(Kinds, BytesNotValidInTheSetAreSaid) {
  std::string bad = "ab\xFF\xFE cd\n";
  std::string kept = "ab\xC3\xBF\xC3\xBE cd\n";
  static const struct {
    const char *name;
    std::string book;
    const char *options;
  } kCases[] = {
      {"zTXT", Ztxt(bad, {}), "--encoding BIG5"},
      {"Haodoo", Haodoo(false, "T", {{"C", bad}}), ""},
      {"TealDoc", TealDoc(bad), "--encoding BIG5"},
      {"eReader", Ereader(bad, 2), "--encoding BIG5"},
      {"Plucker", Plucker(2, {{2, {"ab\xFF\xFE cd"}}}, 2), "--encoding BIG5"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(File("b.pdb"), c.book);
    Result r = Run(std::string("import -q ") + c.options + " b.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(kept.substr(0, kept.size() - 1)), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("palmdoc: b.pdb: 2 bytes are not valid "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", kept as the Latin-1 characters of their values (the first: 0xFF, in "
                         "the text); --encoding gives the book's set\n"),
              std::string::npos)
        << r.err;
    std::string exportSet = *c.options ? " --input-encoding BIG5" : "";
    Result e = Run("export -q" + exportSet + " b.pdb -o p.pdb");
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.err.find("2 bytes are not valid "), std::string::npos) << e.err;
    EXPECT_NE(Run("import -q -e UTF-8 p.pdb").out.find(kept.substr(0, kept.size() - 1)),
              std::string::npos);
    std::remove(File("s.pdb").c_str());
    Result strict = Run("export -q --strict" + exportSet + " b.pdb -o s.pdb");
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_NE(strict.err.find("(--strict refuses them)\n"), std::string::npos) << strict.err;
    EXPECT_FALSE(testing_util::FileExists(File("s.pdb")));
    std::string outDir = File(std::string("out-") + c.name);
    Result batch = Run(std::string("import ") + c.options + " b.pdb -d " + outDir);
    EXPECT_NE(batch.err.find("0 converted, 1 with characters changed, 0 failed"), std::string::npos)
        << batch.err;
  }
}

// A book locked to its owner is refused in one sentence, salvage or not.
TEST_F(Kinds, PluckerLockedToItsOwnerIsRefused) {
  WriteFile(File("p.pdb"), Plucker(2, {{2, {"Locked."}}}, 2,
                                   PluckerMetadata(9, {{1, Be16(4)}, {3, Be32(0x12345678)}})));
  for (const char *command : {"import -q p.pdb -o p.txt", "import -q --salvage p.pdb -o p.txt",
                              "export -q p.pdb -o o.pdb"}) {
    Result r = Run(command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("cannot read a Plucker book: protected: its records are locked to their "
                         "owner's id"),
              std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(FileExists(File("p.txt")));
  EXPECT_FALSE(FileExists(File("o.pdb")));
}

// Damage: refused with no output, or salvaged with a warning.
TEST_F(Kinds, PluckerDamageIsRefusedOrSalvaged) {
  std::vector<PluckerPage> pages{{2, {LongText().substr(0, 30000)}}, {3, {"The last page."}}};
  std::string whole = Plucker(2, pages, 2);
  // A zlib bomb: a stream of far more than the record's header gives.
  std::string big = ZlibRecord(std::string(8u << 20, 'a'));
  std::string bomb =
      Database("Plucked", "Data", "Plkr",
               {Be16(1) + Be16(2) + Be16(0),
                Be16(2) + Be16(1) + Be16(100) + Be16(0x0100) + Be16(100) + Be16(0) + big});
  std::string cut = whole.substr(0, whole.size() - 10);  // inside the last record
  std::string doc = Plucker(1, pages, 2);
  doc.replace(doc.size() / 2, 2, "\x80\x01");  // a back-reference before the text's start
  std::string version = Plucker(2, pages, 2);
  version[Get32(version, 78) + 3] = 7;
  std::string paragraphs = Plucker(2, {{2, {"Short."}}}, 2);
  paragraphs[Get32(paragraphs, 86) + 8] = 2;  // a paragraph longer than the text
  static const struct {
    const char *name;
    const std::string *bytes;
    const char *error;
    bool salvageable;
  } kCases[] = {
      {"bomb", &bomb, "makes more than the 100 bytes", true},
      {"truncated", &cut, "text record 2 (uid 3): the zlib stream is cut short", true},
      {"DOC", &doc, "damaged Plucker book: text record 1 (uid 2): does not decode", true},
      {"paragraphs", &paragraphs, "the paragraph headers give more than its text", true},
      {"version", &version, "version 7 is not one palmdoc reads", false},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedOrSalvaged(*c.bytes, c.error, c.salvageable,
                            "salvaged what could be read: 1 record could not be read");
  }
}

// A Plucker book to PalmDOC: its text, a bookmark a page, the filter's
// placeholder for its image.
TEST_F(Kinds, PluckerToPalmDoc) {
  WriteFile(File("p.pdb"), Plucker(2,
                                   {{2, {"Home words.", Fn(0x0A, Be16(3)) + "Onward" + Fn(0x08)}},
                                    {3, {"Last words." + Fn(0x1A, Be16(9))}}},
                                   2));
  Result r = Run("export -q p.pdb -o o.pdb");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Run("identify o.pdb").out, "o.pdb: PalmDOC database\n");
  std::string info = Run("info o.pdb").out;
  EXPECT_NE(info.find("           0  Page 1\n          21  Onward\n"), std::string::npos) << info;
  std::string text = Run("import -q o.pdb").out;
  EXPECT_EQ(text.substr(0, text.find("Last words.") + 11), "Home words.\nOnward\n\n\nLast words.")
      << text;
  EXPECT_NE(text.find("Graphic Goes Here"), std::string::npos) << text;
}

// The words of a text, in order.
// Notes, anchors and links in HTML and EPUB: each reference links to its
// note and the note back (HTML: a list at the page's end; EPUB: noteref
// and footnote, the note in the reference's file), each link inside the
// book reaches its anchor, in EPUB across section files; a link to a
// label or page the book lacks keeps its text alone.
TEST_F(Kinds, NotesAndLinksInHtmlAndEpub) {
  std::string teal =
      "<LABEL NAME=top>Top line.\n<HEADER TEXT=\"Two\">\n"
      "Go <LINK TEXT=\"up\" TAG=\"top\"> or <LINK TEXT=\"nowhere\" TAG=\"none\">.\n";
  static const struct {
    const char *name;
    // 0 eReader, 1 TealDoc, 2 Plucker, 3 eReader without its notes, 4 TealDoc
    // with a label twice, 5 eReader titles of levels
    int book;
    std::vector<std::string> html, epub;
    size_t links;                   // at least, in each output
    std::vector<std::string> said;  // warned, in each output
  } kCases[] = {
      {"eReader notes",
       0,
       {"<a class=\"noteref\" id=\"noteref-1\" href=\"#note-1\" role=\"doc-noteref\">[1]</a>",
        "<li id=\"note-1\"><p>The note. <a href=\"#noteref-1\"",
        "<li id=\"note-2\"><p>A side bar. <a href=\"#noteref-2\"", "role=\"doc-endnotes\""},
       {"epub:type=\"noteref\"",
        "<aside epub:type=\"footnote\" role=\"doc-footnote\" id=\"note-2\">", "A side bar.</p>"},
       4,
       {}},
      {"TealDoc labels and links",
       1,
       {"<span id=\"anchor-1\"></span>Top line.", "<a href=\"#anchor-1\">up</a> or nowhere."},
       {"<span id=\"a1\"></span>Top line.", "<a href=\"part-0001.xhtml#a1\">up</a> or nowhere."},
       1,
       {}},
      {"Plucker pages and paragraphs", 2, {"\">First chapter</a>", "\">Back</a>"}, {}, 3, {}},
      {"eReader references to notes it lacks",
       3,
       {"First3 wordssee."},
       {"First3 wordssee."},
       0,
       {"footnote \"f9\"", "(\"3\")", "sidebar \"s9\"", "(\"see\")"}},
      {"TealDoc label named twice",
       4,
       {"<span id=\"anchor-1\"></span>One.", "Two, <a href=\"#anchor-1\">back</a>.",
        "<h1><a id=\"bookmark-1\"></a>Two</h1>"},
       {"<span id=\"a1\"></span>One.", "Two, <a href=\"part-0001.xhtml#a1\">back</a>.",
        "<h1 id=\"m1\">Two</h1>"},
       1,
       {}},
      {"eReader titles as headings",
       5,
       {"<h1><a id=\"bookmark-1\"></a>Top</h1>", "<h2><a id=\"bookmark-2\"></a>Sub</h2>",
        "<h4><a id=\"bookmark-3\"></a>Low</h4>", "<p>Text.</p>"},
       {"<h1 id=\"m1\">Top</h1>", "<h2 id=\"m2\">Sub</h2>", "<h4 id=\"m3\">Low</h4>",
        "<p>Text.</p>"},
       0,
       {}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    std::string db = c.book == 0 ? Ereader(
                                       "First\\Fn=\"f1\"1\\Fn words\\Sd=\"s1\"see\\Sd.\n"
                                       "\\x\\BNext\\B\\x\nMore.\n",
                                       2, {{"f1", "The note."}}, {{"s1", "A side\nbar."}})
                     : c.book == 1 ? TealDoc(teal)
                     : c.book == 2 ? Plucker(1, PluckerPages(true), 2)
                     : c.book == 5 ? Ereader("\\xTop\\x\n\\X1Sub\\X1\n\\X3Low\\X3\nText.\n", 2)
                     : c.book == 4
                         ? TealDoc(
                               "<LABEL NAME=twice>One.\n<HEADER TEXT=\"Two\">\n"
                               "<LABEL NAME=twice>Two, <LINK TEXT=\"back\" TAG=\"twice\">.\n")
                         : Ereader(
                               "First\\Fn=\"f9\"3\\Fn words\\Sd=\"s9\"see\\Sd.\n"
                               "\\x\\BNext\\B\\x\nMore.\n",
                               2, {{"f1", "The note."}}, {{"s1", "A side\nbar."}});
    WriteFile(File("b.pdb"), db);
    auto warned = [&](const Result &r) {
      for (const std::string &want : c.said)
        EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
    };
    Result r = Run("import -q b.pdb -o b.html");
    ASSERT_EQ(r.status, 0) << r.err;
    warned(r);
    std::string html = ReadFile(File("b.html"));
    for (const std::string &want : c.html) EXPECT_NE(html.find(want), std::string::npos) << want;
    EXPECT_GE(CheckLinks({{"b.html", html}}), c.links + 1) << html;  // with the contents' own
    CheckIds({{"b.html", html}});
    r = Run("import -q b.pdb -o b.epub");
    ASSERT_EQ(r.status, 0) << r.err;
    warned(r);
    std::map<std::string, std::string> files = Unzipped(File("b.epub"));
    std::string parts;
    for (const auto &[name, text] : files)
      if (name.find("/part-") != std::string::npos) parts += text;
    for (const std::string &want : c.epub) EXPECT_NE(parts.find(want), std::string::npos) << want;
    EXPECT_GE(CheckLinks(files), c.links) << parts;
    CheckIds(files);
    // The text keeps its flattened notes and the links' words.
    r = Run("import -q b.pdb");
    warned(r);
    std::string text = r.out;
    EXPECT_EQ(text.find("href"), std::string::npos);
  }
}

// --images: a kind's image is the filter's placeholder line, or nothing,
// in the import and in the export alike.
TEST_F(Kinds, ImagesAsTheOptionSays) {
  std::string placeholder = "  [--- ???  Graphic Goes Here  ---]\n";
  WriteFile(File("t.pdb"), TealDoc("Then <IMAGE RECINDEX=\"3\">an image.\n"));
  WriteFile(File("e.pdb"), Ereader("See \\m=\"pic.png\"it.\n", 2));
  WriteFile(File("p.pdb"), Plucker(1, {{2, {"A " + Fn(0x1A, Be16(20)) + "picture."}}}, 2));
  WriteFile(File("t2.pdb"), TealDoc("Then\n<IMAGE RECINDEX=\"3\">\nan image.\n"));
  WriteFile(File("e2.pdb"), Ereader("See\n\\m=\"pic.png\"\nit.\n", 2));
  static const struct {
    const char *book, *mode;
    std::string want;
  } kCases[] = {
      {"t.pdb", "alt", "Then \n" + placeholder + "an image.\n"},
      {"t.pdb", "placeholder", "Then \n" + placeholder + "an image.\n"},
      {"t.pdb", "none", "Then an image.\n"},
      {"e.pdb", "placeholder", "See \n" + placeholder + "it.\n"},
      {"e.pdb", "none", "See it.\n"},
      {"p.pdb", "alt", "A \n" + placeholder + "picture.\n"},
      {"p.pdb", "none", "A picture.\n"},
      {"t2.pdb", "none", "Then\nan image.\n"},
      {"t2.pdb", "alt", "Then\n" + placeholder + "an image.\n"},
      {"e2.pdb", "none", "See\nit.\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.book) + " " + c.mode);
    Result r = Run(std::string("import -q --images ") + c.mode + " " + c.book);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
    // The export gives the filter the same: its import shows the same line.
    r = Run(std::string("export -q --images ") + c.mode + " " + c.book + " -o x.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Run("import -q x.pdb").out.find("Graphic Goes Here") != std::string::npos,
              std::string(c.mode) != "none");
  }
  Result bad = Run("import -q --images pictures t.pdb");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--images takes alt, placeholder or none, not 'pictures'"),
            std::string::npos)
      << bad.err;
}

// A Makebook book's records are XORed with 0xA5 after their PalmDOC
// compression: the reader undoes the XOR first, then decompresses. The
// record below holds a copy from three bytes back and a space-and-letter
// pair, which read as other codes (or none) when the order is turned.
TEST_F(Kinds, MakebookXorsTheCompressedRecord) {
  std::string text = "Makebook abcabcabc xyz\n";
  std::string compressed = "Makebook abc" + std::string("\x80\x1B", 2) + "\xF8" + "yz\n";
  auto xored = [](std::string bytes) {
    for (char &c : bytes) c = static_cast<char>(c ^ 0xA5);
    return bytes;
  };
  auto book = [](const std::string &record) {
    std::string h = Be16(4) + std::string(6, '\0') + Be16(2);
    h.resize(202, '\0');
    return Database("Makebook", "PNRd", "PPrs", {h, record});
  };
  WriteFile(File("m.pdb"), book(xored(compressed)));
  Result r = Run("import -q m.pdb");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, text);
  // The other order (the text XORed, then compressed) is not the layout.
  WriteFile(File("w.pdb"), book(DocLiterals(xored(text))));
  r = Run("import -q --salvage w.pdb");
  EXPECT_NE(r.out, text);
}

// epubcheck takes the EPUBs of notes, anchors and links as they are.
TEST_F(Kinds, NotesAndLinksInteropEpubcheck) {
  if (Shell("test -f /usr/share/java/epubcheck.jar && command -v java").empty())
    GTEST_SKIP() << "epubcheck is not installed";
  std::vector<std::string> books = {
      Ereader("A\\Fn=\"f1\"1\\Fn b\\Sd=\"s1\"c\\Sd.\n\\x\\BNext\\B\\x\nMore\\Fn=\"f1\"2\\Fn.\n", 2,
              {{"f1", "The note."}}, {{"s1", "Side\nbar."}}),
      TealDoc("<LABEL NAME=top>Top.\n<HEADER TEXT=\"Two\">\n<LINK TEXT=\"up\" TAG=\"top\">\n"),
      Plucker(1, PluckerPages(true), 2)};
  for (size_t k = 0; k < books.size(); ++k) {
    SCOPED_TRACE(k);
    WriteFile(File("b.pdb"), books[k]);
    ASSERT_EQ(Run("import -q b.pdb -o b.epub").status, 0);
    std::string report = Shell("{ java -jar /usr/share/java/epubcheck.jar b.epub 2>&1 || true; }");
    EXPECT_NE(report.find("No errors or warnings detected"), std::string::npos) << report;
  }
}

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

bool HaveCalibre() { return std::system("command -v ebook-convert >/dev/null 2>&1") == 0; }

// The same text written by us, read by calibre: the same words.
TEST_F(Kinds, ZtxtInteropCalibreReadsOurs) {
  if (!HaveCalibre()) GTEST_SKIP() << "calibre is not installed";
  std::string text = "Opening words of the book.\nCaf\xc3\xa9 and more words.\n" + LongText();
  WriteFile(File("in.txt"), text);
  ASSERT_EQ(Run("export -q --encoding WINDOWS-1252 --database ztxt in.txt -o ours.pdb").status, 0);
  Shell("ebook-convert ours.pdb theirs.txt --input-encoding cp1252");
  EXPECT_EQ(Words(ReadFile(File("theirs.txt"))), Words(text));
}

// calibre's eReader of a text, read by us and by calibre: the same words.
TEST_F(Kinds, EreaderInteropCalibreMakesOne) {
  if (!HaveCalibre()) GTEST_SKIP() << "calibre is not installed";
  std::string text =
      "Opening words of the book.\n\nCaf\xc3\xa9 na\xc3\xafve \xe2\x80\x94 more.\n\n";
  for (int i = 1; i <= 400; ++i)
    text += "Paragraph " + std::to_string(i) + " of the long book, in several records.\n\n";
  WriteFile(File("in.txt"), text);
  Shell("ebook-convert in.txt theirs.pdb --format ereader");
  ASSERT_TRUE(FileExists(File("theirs.pdb"))) << "calibre made no eReader book";
  Shell("ebook-convert theirs.pdb theirs.txt");
  Result r = Run("import -q theirs.pdb -o ours.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> ours = Words(ReadFile(File("ours.txt")));
  EXPECT_EQ(ours, Words(ReadFile(File("theirs.txt"))));
  EXPECT_EQ(ours, Words(text));
}

// Our writer's Haodoo, Big5 and UTF-16LE, read by calibre and by us: the
// same words.
TEST_F(Kinds, HaodooInteropCalibreReadsTheSame) {
  if (!HaveCalibre()) GTEST_SKIP() << "calibre is not installed";
  for (bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16LE" : "Big5");
    // ASCII in the book's set, and the set's 天地玄黃。
    auto set = [&](const std::string &ascii) {
      if (!utf16) return ascii;
      std::string wide;
      for (char c : ascii) wide += std::string(1, c) + std::string(1, '\0');
      return wide;
    };
    std::string text = utf16 ? std::string(kWideText, sizeof kWideText - 1) : kBig5Text;
    std::string one, two = text + set(" end\r\n");
    for (int i = 0; i < 200; ++i)
      one += set("Line " + std::to_string(i) + " ") + text + set("\r\n");
    auto str = [](const char *s, size_t n) { return std::string(s, n - 1); };
    WriteFile(File("h.pdb"), utf16 ? Haodoo(true, str(kWideTitle, sizeof kWideTitle),
                                            {{str(kWideOne, sizeof kWideOne), one},
                                             {str(kWideTwo, sizeof kWideTwo), two}})
                                   : Haodoo(false, kBig5Title, {{kBig5One, one}, {kBig5Two, two}}));
    std::remove(File("theirs.txt").c_str());
    Shell("ebook-convert h.pdb theirs.txt");
    Result r = Run("import -q h.pdb -o ours.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> theirs = Words(ReadFile(File("theirs.txt")));
    ASSERT_FALSE(theirs.empty()) << "calibre read nothing";
    // calibre puts each chapter's title before its text.
    std::vector<std::string> ours = Words(ReadFile(File("ours.txt")));
    ASSERT_EQ(ours.size(), 602u);
    std::vector<std::string> titled = Words("\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0");
    titled.insert(titled.end(), ours.begin(), ours.begin() + 600);
    titled.push_back("\xe7\xac\xac\xe4\xba\x8c\xe7\xab\xa0");
    titled.insert(titled.end(), ours.begin() + 600, ours.end());
    EXPECT_EQ(theirs, titled);
  }
}

// Our writer's Plucker book, DOC- and zlib-compressed, read by calibre and
// by us: the same words.
TEST_F(Kinds, PluckerInteropCalibreReadsTheSame) {
  if (!HaveCalibre()) GTEST_SKIP() << "calibre is not installed";
  std::vector<PluckerPage> pages;
  for (uint32_t uid = 2; uid <= 6; ++uid) {
    std::string words;
    for (int i = 1; i <= 300; ++i) words += "Word " + std::to_string(i) + " of page. ";
    std::string next = uid < 6 ? Fn(0x0A, Be16(uid + 1)) + "Onward" + Fn(0x08) : "The end.";
    pages.push_back({uid, {"Page " + std::to_string(uid) + " opens.", words + Fn(0x38) + next}});
  }
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    WriteFile(File("p.pdb"), Plucker(version, pages, 2, PluckerMetadata(9, {{1, Be16(4)}})));
    std::remove(File("theirs.txt").c_str());
    Shell("ebook-convert p.pdb theirs.txt");
    std::vector<std::string> theirs = Words(ReadFile(File("theirs.txt")));
    ASSERT_FALSE(theirs.empty()) << "calibre read nothing";
    Result r = Run("import -q p.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    std::replace(r.out.begin(), r.out.end(), '\f', ' ');  // a page break is no word
    EXPECT_EQ(Words(r.out), theirs);
  }
}

}  // namespace
