// `palmdoc import -o book.epub`: books that epubcheck accepts, whose text is
// the text import's, whose navigation lists the bookmarks in order, and
// that come out the same byte for byte from the same database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unzip.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "tests/support/tool_runner.h"

namespace {

using testing_util::Bytes;
using testing_util::PdbBuilder;
using testing_util::ReadFile;
using testing_util::WriteFile;
using tool_runner::Quote;
using tool_runner::Result;
using tool_runner::Tool;

// Every entry of a zip archive, in order, with its method (0: stored).
struct Entry {
  std::string name, data;
  int method;
};
std::vector<Entry> Unzip(const std::string &path) {
  std::vector<Entry> entries;
  unzFile zip = unzOpen64(path.c_str());
  EXPECT_NE(zip, nullptr) << path;
  if (!zip) return entries;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[512];
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    Entry e{name, "", static_cast<int>(info.compression_method)};
    EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    char buf[65536];
    int n;
    while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) e.data.append(buf, n);
    EXPECT_EQ(n, 0) << name;  // read to its end, CRC checked
    unzCloseCurrentFile(zip);
    entries.push_back(e);
  }
  unzClose(zip);
  return entries;
}

// The words of a text, or of XHTML with its tags taken out and its five
// entities read back.
std::vector<std::string> Words(const std::string &text, bool markup) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (markup && text[i] == '<') {
      i = text.find('>', i);
      plain += ' ';
      if (i == std::string::npos) break;
      continue;
    }
    plain += text[i];
  }
  if (markup) {
    static const std::pair<const char *, const char *> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto &[from, to] : kEntities)
      for (size_t at; (at = plain.find(from)) != std::string::npos;)
        plain.replace(at, std::string(from).size(), to);
  }
  std::istringstream in(plain);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The texts between <text> tags of the NCX, and between the nav's <a> tags.
std::vector<std::string> Between(const std::string &xml, const std::string &open,
                                 const std::string &close) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = xml.find(open, at)) != std::string::npos;) {
    size_t start = xml.find('>', at + open.size() - 1) + 1, end = xml.find(close, start);
    out.push_back(xml.substr(start, end - start));
    at = end;
  }
  return out;
}

class Epub : public Tool {
 protected:
  // Keeps a copy of a book for epubcheck, which reads every book the tests
  // made in one run (the test epubcheck_books, tests/interop/CheckBooks.java),
  // named after the test that made it.
  void Shelve(const std::string &epub) {
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + "-" +
                       std::to_string(++shelved_) + ".epub";
    std::replace(name.begin(), name.end(), '/', '-');
    ::mkdir(PALMDOC_EPUB_SHELF, 0755);  // made by epub_books_clear under ctest
    WriteFile(std::string(PALMDOC_EPUB_SHELF) + "/" + name, ReadFile(File(epub)));
  }
  // Imports db to an EPUB and checks what every book must be: its entries in
  // order, the text the text import gives, the navigation in order.
  std::vector<Entry> Book(const std::string &db, const std::vector<std::string> &marks,
                          const std::string &args = "") {
    Result r = Run("import " + db + " -o book.epub " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Entry> entries = Unzip(File("book.epub"));
    EXPECT_GE(entries.size(), 7u);
    if (entries.size() < 7) return entries;
    EXPECT_EQ(entries[0].name, "mimetype");
    EXPECT_EQ(entries[0].data, "application/epub+zip");
    EXPECT_EQ(entries[0].method, 0);
    std::map<std::string, std::string> byName;
    std::string body;
    for (const Entry &e : entries) {
      byName[e.name] = e.data;
      if (e.name.rfind("OEBPS/text/", 0) == 0) {
        size_t start = e.data.find("<body>");
        body += e.data.substr(start, e.data.find("</body>") - start);
      }
    }
    EXPECT_EQ(Words(body, true), Words(Run("import " + db + " " + args).out, false));
    std::vector<std::string> ncx = Between(byName["OEBPS/toc.ncx"], "<navLabel><text>", "</text>");
    EXPECT_EQ(ncx.size(), std::max<size_t>(marks.size(), 1));  // the title when there are none
    std::vector<std::string> nav = Between(byName["OEBPS/nav.xhtml"], "<a href", "</a>");
    EXPECT_EQ(nav, ncx);
    if (!marks.empty()) {
      EXPECT_EQ(nav, marks);
    }
    Shelve("book.epub");
    return entries;
  }
  int shelved_ = 0;
};

TEST_F(Epub, ChaptersOfGenesisAndTheSameBytesTwice) {
  WriteFile(File("in.txt"), ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt"));
  ASSERT_EQ(Run("export in.txt -o Genesis.pdb -b '^(Ge[0-9]+):1 '").status, 0);
  std::vector<std::string> marks;
  for (int i = 1; i <= 50; ++i) marks.push_back("Ge" + std::to_string(i));
  std::vector<Entry> entries = Book("Genesis.pdb", marks);
  size_t parts = 0;
  for (const Entry &e : entries) parts += e.name.rfind("OEBPS/text/part-", 0) == 0;
  EXPECT_EQ(parts, 50u);  // a section a chapter
  std::string first = ReadFile(File("book.epub"));
  ASSERT_EQ(Run("import Genesis.pdb -o again.epub").status, 0);
  EXPECT_EQ(ReadFile(File("again.epub")), first);
  // The same through a pipe, which cannot seek.
  EXPECT_EQ(Run("import Genesis.pdb --to epub").out, first);
  std::string opf;
  for (const Entry &e : entries)
    if (e.name == "OEBPS/content.opf") opf = e.data;
  EXPECT_NE(opf.find("<dc:title>Genesis</dc:title>"), std::string::npos);
  EXPECT_NE(opf.find("<dc:language>en</dc:language>"), std::string::npos);
  EXPECT_NE(opf.find("<dc:identifier id=\"book-id\">urn:uuid:"), std::string::npos);
}

TEST_F(Epub, CyrillicBookJoinedIntoParagraphs) {
  std::string chapter =
      "\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 N\n\n"
      "\xD0\x92\xD1\x81\xD0\xB5 \xD1\x81\xD1\x87\xD0\xB0\xD1\x81\xD1\x82\xD0\xBB\xD0\xB8\xD0\xB2"
      "\xD1\x8B\xD0\xB5 \xD1\x81\xD0\xB5\xD0\xBC\xD1\x8C\xD0\xB8 \xD0\xBF\xD0\xBE\xD1\x85\xD0\xBE"
      "\xD0\xB6\xD0\xB8\n\xD0\xB4\xD1\x80\xD1\x83\xD0\xB3 \xD0\xBD\xD0\xB0 \xD0\xB4\xD1\x80\xD1\x83"
      "\xD0\xB3\xD0\xB0.\n\n";
  std::string text;
  for (char n : std::string("123")) {
    std::string c = chapter;
    c[c.find('N')] = n;
    text += c;
  }
  WriteFile(File("in.txt"), text);
  ASSERT_EQ(Run("export in.txt -o ru.pdb --encoding CP1251 -b '^Глава'").status, 0);
  std::vector<Entry> entries = Book(
      "ru.pdb",
      {"\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 1", "\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 2",
       "\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 3"},
      "--paragraphs blank");
  std::string all;
  for (const Entry &e : entries) all += e.data;
  EXPECT_NE(all.find("<dc:language>ru</dc:language>"), std::string::npos);
  // The two lines of a paragraph are one <p>.
  EXPECT_NE(
      all.find("\xD0\xBF\xD0\xBE\xD1\x85\xD0\xBE\xD0\xB6\xD0\xB8 \xD0\xB4\xD1\x80\xD1\x83\xD0\xB3"),
      std::string::npos);
}

TEST_F(Epub, BookWithoutBookmarksIsSplitBySize) {
  std::string text;
  while (text.size() < (700u << 10)) text += "A line of a long book without any chapters at all.\n";
  WriteFile(File("in.txt"), text);
  ASSERT_EQ(Run("export in.txt -o Long.pdb").status, 0);
  std::vector<Entry> entries = Book("Long.pdb", {});
  size_t parts = 0;
  for (const Entry &e : entries) {
    if (e.name.rfind("OEBPS/text/part-", 0) != 0) continue;
    ++parts;
    EXPECT_LT(e.data.size(), 300u << 10) << e.name;
  }
  EXPECT_GE(parts, 3u);
}

TEST_F(Epub, EmptyBookAndMarkupInNamesAndAMarkAtTheStart) {
  PdbBuilder empty;
  empty.records = {testing_util::Record0(1, 0, 1), Bytes{}};
  std::string bytes = testing_util::ToString(empty.Build());
  WriteFile(File("empty.pdb"), bytes);
  Book("empty.pdb", {});

  PdbBuilder named;
  std::string body = "Tom & Jerry\n<b>bold</b> \"quoted\"\nend\n";
  named.records = {testing_util::Record0(1, static_cast<uint32_t>(body.size()), 1),
                   testing_util::ToBytes(body), testing_util::BookmarkRecord("A & <B> \"C\"", 0),
                   testing_util::BookmarkRecord("Second", 12),
                   testing_util::BookmarkRecord("", 12)};
  WriteFile(File("named.pdb"), testing_util::ToString(named.Build()));
  Book("named.pdb", {"A &amp; &lt;B&gt; &quot;C&quot;", "Second", "Bookmark 3"});
}

TEST_F(Epub, OptionsAndRefusals) {
  WriteFile(File("in.txt"), "x\n");
  ASSERT_EQ(Run("export in.txt -o b.pdb").status, 0);
  WriteFile(File("style.css"), "p { color: black; }\n");
  Result r = Run("import b.pdb -o b.epub --title 'My Book' --language pt-BR --css style.css");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string all;
  for (const Entry &e : Unzip(File("b.epub"))) all += e.data;
  EXPECT_NE(all.find("<dc:title>My Book</dc:title>"), std::string::npos);
  EXPECT_NE(all.find("<dc:language>pt-BR</dc:language>"), std::string::npos);
  EXPECT_NE(all.find("p { color: black; }"), std::string::npos);
  EXPECT_EQ(Run("import b.pdb -o c.epub --language 'en\"x'").status, 2);
  EXPECT_EQ(Run("import b.pdb -o c.epub --css missing.css").status, 1);
  // A book is binary: not onto a terminal, and SOURCE_DATE_EPOCH dates it.
  if (std::system("command -v script >/dev/null 2>&1") == 0) {
    // script gives the command a terminal as its standard output.
    int raw = std::system(("cd " + Quote(File("")) + " && script -qec \"" + PALMDOC_TOOL +
                           " import b.pdb --to epub -o -\" /dev/null > seen.txt 2>&1")
                              .c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    std::string seen = ReadFile(File("seen.txt"));
    EXPECT_NE(seen.find("palmdoc: -: will not write an EPUB book to a terminal (give -o FILE, "
                        "or a pipe)"),
              std::string::npos)
        << seen;
    EXPECT_EQ(seen.find("PK"), std::string::npos);  // nothing of the archive
    EXPECT_EQ(seen.find("mimetype"), std::string::npos);
  }
  ASSERT_EQ(Run("import b.pdb -o d.epub", "").status, 0);
  ASSERT_EQ(std::system(("cd " + Quote(File("")) + " && SOURCE_DATE_EPOCH=1700000000 " +
                         Quote(PALMDOC_TOOL) + " import b.pdb -o e.epub")
                            .c_str()),
            0);
  std::string dated;
  for (const Entry &e : Unzip(File("e.epub"))) dated += e.data;
  EXPECT_NE(dated.find("<meta property=\"dcterms:modified\">2023-11-14T22:13:20Z</meta>"),
            std::string::npos);
  // Without it, a book with our export's fixed header date is dated by its
  // file, not by that date.
  struct utimbuf times = {1000000000, 1000000000};
  ASSERT_EQ(utime(File("b.pdb").c_str(), &times), 0);
  ASSERT_EQ(std::system(("cd " + Quote(File("")) + " && env -u SOURCE_DATE_EPOCH " +
                         Quote(PALMDOC_TOOL) + " import b.pdb -o f.epub")
                            .c_str()),
            0);
  std::string fileDated;
  for (const Entry &e : Unzip(File("f.epub"))) fileDated += e.data;
  EXPECT_NE(fileDated.find("<meta property=\"dcterms:modified\">2001-09-09T01:46:40Z</meta>"),
            std::string::npos);
  EXPECT_EQ(fileDated.find("1973-08-16"), std::string::npos);
}

}  // namespace
