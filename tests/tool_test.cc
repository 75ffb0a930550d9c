// The palmdoc command as a user runs it: round trips, another producer's
// files, bookmarks, and bad input with its messages and exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/support/test_util.h"
#include "tests/support/tool_runner.h"

namespace {

using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;
using tool_runner::Quote;
using tool_runner::Result;
using tool_runner::Tool;

struct RoundTrip {
  const char *name;
  std::string text;
};
void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.name; }

std::string Repeat(const std::string &unit, size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  s.resize(length);
  return s;
}

// A Palm database header (name "Book", the codes, `records` records) and
// its record list, each record 16 zero bytes after the list.
std::string PalmDatabase(const std::string &type, const std::string &creator, int records) {
  std::string name = "Book";
  std::string db = name + std::string(32 - name.size(), '\0');
  db += std::string(28, '\0');  // attributes, version, dates, numbers, app info, sort info
  db += type + creator;
  db += std::string(8, '\0');  // unique id seed, next record list
  db += {static_cast<char>(records >> 8), static_cast<char>(records & 0xFF)};
  size_t first = db.size() + 8 * static_cast<size_t>(records);
  for (int k = 0; k < records; ++k) {
    size_t at = first + 16 * static_cast<size_t>(k);
    db += {static_cast<char>(at >> 24),
           static_cast<char>(at >> 16),
           static_cast<char>(at >> 8),
           static_cast<char>(at),
           0,
           0,
           0,
           static_cast<char>(k)};
  }
  return db + std::string(16 * static_cast<size_t>(records), '\0');
}

class ToolRoundTrip : public Tool, public testing::WithParamInterface<RoundTrip> {};

TEST_P(ToolRoundTrip, TextToPalmDocAndBack) {
  WriteFile(File("in.txt"), GetParam().text);
  Result e = Run("export in.txt -o book.pdb");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err, "");
  Result i = Run("import book.pdb");
  ASSERT_EQ(i.status, 0) << i.err;
  EXPECT_EQ(i.out, GetParam().text);
  EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ToolRoundTrip,
    testing::Values(RoundTrip{"ascii",
                              "In the beginning.\nAnd the earth was without form.\n\nNew part.\n"},
                    RoundTrip{"accented_and_typographic",
                              "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                              "e \xE2\x80\x9Cquoted\xE2\x80\x9D"
                              " \xE2\x80\x94 \xE2\x82\xAC"
                              "5 \xC2\xBD\n\xC3\x86sop\n"},
                    RoundTrip{"exactly_4096", Repeat("word ", 4095) + "\n"},
                    RoundTrip{"exactly_4097", Repeat("abc\n", 4096) + "\n"},
                    RoundTrip{"tabs_kept", "a\tb\n\tc\n"},
                    // One 100 KB line, without spaces and with: cut into runs
                    // in linear time, every byte kept.
                    RoundTrip{"long_line_without_spaces", std::string(100000, 'x') + "\n"},
                    RoundTrip{"long_line_of_words", Repeat("word ", 100000) + "\n"}),
    [](const testing::TestParamInfo<RoundTrip> &i) { return std::string(i.param.name); });

TEST_F(Tool, ExportNormalisesWhatTheFormatCannotKeep) {
  // Leading white space of the document, more than two empty lines in a row
  // and CR LF line ends do not survive.
  WriteFile(File("in.txt"), "\n\n  first\r\n\n\n\n\nlast\r\n");
  ASSERT_EQ(Run("export in.txt -o b.pdb").status, 0);
  EXPECT_EQ(Run("import b.pdb").out, "first\n\n\nlast\n");
}

TEST_F(Tool, InteropOurDatabasesReadByAnotherReaderAndTheirsByUs) {
  if (!HaveTxt2pdbdoc()) GTEST_SKIP() << "txt2pdbdoc is not installed";
  std::string text = ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt");
  WriteFile(File("in.txt"), text);
  ASSERT_EQ(Run("export in.txt -o ours.pdb").status, 0);
  ASSERT_EQ(std::system(
                ("txt2pdbdoc -d " + Quote(File("ours.pdb")) + " " + Quote(File("d.txt"))).c_str()),
            0);
  EXPECT_EQ(ReadFile(File("d.txt")), text);

  ASSERT_EQ(std::system(
                ("txt2pdbdoc -b Genesis " + Quote(File("in.txt")) + " " + Quote(File("theirs.pdb")))
                    .c_str()),
            0);
  Result r = Run("import theirs.pdb");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, text);
}

TEST_F(Tool, InteropCrLfAndLoneCrTextsImportSingleSpaced) {
  if (!HaveTxt2pdbdoc()) GTEST_SKIP() << "txt2pdbdoc is not installed";
  for (const char *ending : {"\r\n", "\r"}) {
    std::string text = std::string("one") + ending + "two" + ending + ending + "four" + ending;
    WriteFile(File("in.txt"), text);
    ASSERT_EQ(
        std::system(
            ("txt2pdbdoc -b T " + Quote(File("in.txt")) + " " + Quote(File("t.pdb"))).c_str()),
        0);
    Result r = Run("import t.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "one\ntwo\n\nfour\n") << (ending[1] ? "CR LF" : "CR");
  }
}

TEST_F(Tool, BookmarksAtTheirLines) {
  WriteFile(File("in.txt"), "Chapter 1\nIt begins.\nChapter 2\nIt ends.\n");
  ASSERT_EQ(Run("export in.txt -o b.pdb --bookmark '^Chapter'").status, 0);
  Result info = Run("info --json b.pdb");
  ASSERT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("\"bookmarks\":[{\"name\":\"Chapter 1\",\"position\":0},"
                          "{\"name\":\"Chapter 2\",\"position\":21}]"),
            std::string::npos)
      << info.out;
  Result html = Run("import --to html b.pdb");
  ASSERT_EQ(html.status, 0);
  EXPECT_NE(html.out.find("<li><a href=\"#bookmark-2\">Chapter 2</a></li>"), std::string::npos);
  EXPECT_NE(html.out.find("<p><a id=\"bookmark-2\"></a>Chapter 2</p>"), std::string::npos)
      << html.out;
  EXPECT_EQ(html.out.rfind("<!DOCTYPE html>", 0), 0u);
  // The stylesheet styles the list the contents are written as: no bullets.
  const std::string heading = "<h2>Contents</h2>\n<";
  size_t list = html.out.find(heading);
  ASSERT_NE(list, std::string::npos) << html.out;
  std::string tag = html.out.substr(list + heading.size(), 2);
  size_t rule = html.out.find("nav " + tag);
  ASSERT_NE(rule, std::string::npos) << "no rule for nav " << tag << " in " << html.out;
  EXPECT_NE(html.out.substr(rule, html.out.find('}', rule) - rule).find("list-style: none"),
            std::string::npos);
}

TEST_F(Tool, TitleNamesTheDatabase) {
  WriteFile(File("in.txt"), "x\n");
  ASSERT_EQ(Run("export in.txt -o file.pdb --title 'The Book'").status, 0);
  EXPECT_NE(Run("info file.pdb").out.find("name:          The Book\n"), std::string::npos);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(Tool, PlainTextForOtherPlatforms) {
  WriteFile(File("in.txt"), "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D\nb\n");
  ASSERT_EQ(Run("export in.txt -o dos.txt --platform dos").status, 0);
  EXPECT_EQ(ReadFile(File("dos.txt")), "caf\xE9 \"q\"\r\nb\r\n");
  ASSERT_EQ(Run("export in.txt -o unix.txt").status, 0);
  EXPECT_EQ(ReadFile(File("unix.txt")), "caf\xE9 \"q\"\nb\n");
}

TEST_F(Tool, UnrepresentableCharactersAreCounted) {
  WriteFile(File("in.txt"), "\xE4\xB8\xAD\xE6\x96\x87 ok\n");  // two Chinese characters
  Result r = Run("export in.txt -o b.pdb --encoding WINDOWS-1252");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("2 characters"), std::string::npos) << r.err;
  EXPECT_EQ(Run("import b.pdb").out, "?? ok\n");
  // Both have Windows-1252 forms; in Latin-1 the en dash becomes "-" and the
  // per mille sign has no form at all: both count.
  WriteFile(File("in.txt"), "\xE2\x80\x93 \xE2\x80\xB0\n");
  r = Run("export in.txt -o u.txt --platform unix");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("2 characters have no form in ISO-8859-1"), std::string::npos) << r.err;
}

TEST_F(Tool, CyrillicBookWithItsEncoding) {
  // "Мир" in CP1251, stored as the file's bytes.
  WriteFile(File("in.txt"), "\xD0\x9C\xD0\xB8\xD1\x80\n");
  ASSERT_EQ(Run("export in.txt -o ru.pdb --input-encoding UTF-8 --platform palm").status, 0);
  WriteFile(File("cp.txt"), "\xCC\xE8\xF0\n");
  ASSERT_EQ(Run("export cp.txt -o cp.pdb -i ISO-8859-1").status, 0);  // bytes kept as they are
  Result r = Run("import cp.pdb --encoding CP1251");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\xD0\x9C\xD0\xB8\xD1\x80\n");
}

TEST_F(Tool, StandardInputAndTokens) {
  WriteFile(File("in.txt"), "hi\n");
  ASSERT_EQ(Run("export - -o s.pdb", File("in.txt")).status, 0);
  Result t = Run("import s.pdb --to tokens");
  EXPECT_NE(t.out.find("100 'h'\n100 'i'\n100 #13\n4 0\n2 0\n"), std::string::npos) << t.out;
}

struct BadInput {
  const char *name;
  std::string setup;  // file content written as "bad", or a special word
  std::string message;
};
void PrintTo(const BadInput &c, std::ostream *os) { *os << c.name; }

class ToolBadInput : public Tool, public testing::WithParamInterface<BadInput> {};

TEST_P(ToolBadInput, ClearMessageNoOutputNoLeftovers) {
  const BadInput &c = GetParam();
  std::string file = "bad";
  if (c.setup == "missing") {
    file = "missing.pdb";
  } else if (c.setup == "directory") {
    mkdir(File("folder").c_str(), 0755);
    file = "folder";
  } else if (c.setup == "truncated") {
    WriteFile(File("in.txt"), Repeat("some text ", 20000));
    ASSERT_EQ(Run("export in.txt -o full.pdb").status, 0);
    std::string bytes = ReadFile(File("full.pdb"));
    WriteFile(File("bad"), bytes.substr(0, bytes.size() / 2));
    std::remove(File("full.pdb").c_str());
    std::remove(File("in.txt").c_str());
  } else {
    WriteFile(File("bad"), c.setup);
  }
  Result r = Run("import " + file + " -o out.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "palmdoc: " + file + ": " + c.message + "\n");
  EXPECT_FALSE(testing_util::FileExists(File("out.txt")));
  EXPECT_TRUE(Leftovers().empty());
}

const char kNoDatabase[] =
    "not a PalmDOC database (nor a Palm database of any kind: the file does not start with a "
    "database header)";

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolBadInput,
    testing::Values(
        BadInput{"missing", "missing", "No such file or directory"},
        BadInput{"directory", "directory", "is a directory"},
        BadInput{"empty", "", "not a PalmDOC database (the file is empty)"},
        // A text file, or any bytes that are no database header: not
        // shown as type and creator codes.
        BadInput{"not_palmdoc", std::string(100, 'x'), kNoDatabase},
        BadInput{"text_file", std::string(60, 'x') + "\nab\tcd" + std::string(40, 'x'),
                 kNoDatabase},
        BadInput{"mobipocket", PalmDatabase("BOOK", "MOBI", 3),
                 "not a PalmDOC database (type 'BOOK', creator 'MOBI': a Mobipocket book; "
                 "calibre and mobitool read it)"},
        BadInput{"no_records", PalmDatabase("TEXt", "REAd", 0),
                 "not a PalmDOC database (it holds no records)"},
        // Record 0 alone, promising text that no record holds.
        BadInput{"record0_promises_text",
                 [] {
                   std::string db = PalmDatabase("TEXt", "REAd", 1);
                   db[86 + 1] = 1;     // compression 1 (none)
                   db[86 + 6] = 0x10;  // text length 4096
                   return db;
                 }(),
                 "damaged PalmDOC database: record 0 gives a text length of 4096 bytes but the "
                 "database holds no text records (--salvage imports what can be read)"},
        BadInput{"truncated", "truncated",
                 "damaged PalmDOC database: record 4 starts beyond the end of the file: the file "
                 "is truncated (--salvage imports what can be read)"}),
    [](const testing::TestParamInfo<BadInput> &i) { return std::string(i.param.name); });

// Bytes that are no database header have no header fields to show.
TEST_F(Tool, InfoOfNoDatabaseShowsNoHeader) {
  WriteFile(File("t.pdb"), Repeat("This is a text, not a database.\n", 10));
  Result json = Run("info --json t.pdb");
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"database\":false,\"kind\":\"\",\"name\":null,\"type\":null,"
                          "\"creator\":null,\"created\":null,\"modified\":null,"
                          "\"fixed_dates\":false,\"records\":null,"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"compression\":null,\"text_length\":null,\"text_records\":null,"
                          "\"record_size\":null,\"decoded_length\":null,\"encoding\":null,"),
            std::string::npos)
      << json.out;
  EXPECT_EQ(Run("identify t.pdb").out,
            "t.pdb: not a PalmDOC database (too short for a database header)\n");
  // Too short for a header: the one problem, said once.
  WriteFile(File("s.pdb"), "short");
  EXPECT_NE(Run("info --json s.pdb")
                .out.find("\"problems\":[\"not a PalmDOC database (too short for a database "
                          "header)\"]}"),
            std::string::npos);
}

// Palm databases of other kinds are named by their type and creator, with
// what reads them, alike in identify, info and the import's refusal.
struct OtherKind {
  const char *type, *creator;
  std::string said;  // after "not a PalmDOC database ("
};
void PrintTo(const OtherKind &c, std::ostream *os) { *os << c.type << c.creator; }

class ToolOtherKind : public Tool, public testing::WithParamInterface<OtherKind> {};

TEST_P(ToolOtherKind, NamedAlikeEverywhere) {
  const OtherKind &c = GetParam();
  WriteFile(File("k.pdb"), PalmDatabase(c.type, c.creator, 2));
  std::string reason = "not a PalmDOC database (" + c.said + ")";
  Result id = Run("identify k.pdb");
  EXPECT_EQ(id.status, 1);
  EXPECT_EQ(id.out, "k.pdb: " + reason + "\n");
  Result info = Run("info k.pdb");
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.out.find("problem:       " + reason + "\n"), std::string::npos) << info.out;
  Result json = Run("info --json k.pdb");
  EXPECT_NE(json.out.find("\"palmdoc\":false,\"database\":true,"), std::string::npos) << json.out;
  Result import = Run("import k.pdb -o k.txt");
  EXPECT_EQ(import.status, 1);
  EXPECT_EQ(import.err, "palmdoc: k.pdb: " + reason + "\n");
  EXPECT_FALSE(testing_util::FileExists(File("k.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ToolOtherKind,
    testing::Values(
        OtherKind{"BOOK", "MOBI",
                  "type 'BOOK', creator 'MOBI': a Mobipocket book; calibre and mobitool read it"},
        OtherKind{"ToRa", "TRPW",
                  "type 'ToRa', creator 'TRPW': a TomeRaider database; TomeRaider reads it"},
        OtherKind{"ToGo", "ToGo", "type 'ToGo', creator 'ToGo': an iSilo document; iSilo reads it"},
        OtherKind{"SDoc", "SilX",
                  "type 'SDoc', creator 'SilX': an iSilo 3 document; iSilo reads it"},
        OtherKind{"panl", "Xyz2",
                  "type 'panl', creator 'Xyz2': a Palm OS preferences panel, not a book; it "
                  "runs on Palm OS"},
        // Any application, whatever its creator; a type alone names it.
        OtherKind{"appl", "Xyz1",
                  "type 'appl', creator 'Xyz1': a Palm OS application, not a book; it runs on "
                  "Palm OS"},
        OtherKind{"Data", "PPrs",
                  "type 'Data', creator 'PPrs': a Peanut Press book (the kind before "
                  "eReader's); eReader reads it"},
        OtherKind{"vIMG", "View",
                  "type 'vIMG', creator 'View': an ImageViewer picture, not a book; picture "
                  "viewers for Palm OS read it"},
        // An exact creator counts: Data of another program is not Plucker's.
        OtherKind{"Data", "Othr", "type 'Data', creator 'Othr'; PalmDOC has TEXt and REAd"}),
    [](const testing::TestParamInfo<OtherKind> &i) {
      return std::string(i.param.type) + i.param.creator;
    });

// Text records that hold nothing (each empty) import as an empty book,
// said, not silently; when record 0 promises text, that text is lost: a
// damaged database, imported only with --salvage, which counts the loss.
TEST_F(Tool, TextRecordsHoldingNothingAreSaid) {
  for (uint32_t said : {0u, 100u}) {
    testing_util::PdbBuilder b;
    b.records = {testing_util::Record0(2, said, 2), testing_util::Bytes{}, testing_util::Bytes{}};
    WriteFile(File("hollow.pdb"), testing_util::ToString(b.Build()));
    std::remove(File("hollow.txt").c_str());
    Result r = Run("import hollow.pdb -o hollow.txt");
    if (said > 0) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err,
                "palmdoc: hollow.pdb: damaged PalmDOC database: the text records hold 0 of the "
                "100 bytes record 0 gives: 100 are missing (--salvage imports what can be read)\n");
      EXPECT_FALSE(testing_util::FileExists(File("hollow.txt")));
      r = Run("import --salvage hollow.pdb -o hollow.txt");
      EXPECT_NE(r.err.find("salvaged what could be read: 100 of the 100 bytes of text could not "
                           "be read"),
                std::string::npos)
          << r.err;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("hollow.pdb: the text records hold no text (record 0 gives " +
                         std::to_string(said) + " bytes): imported as an empty book"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(File("hollow.txt")), "");
  }
}

// Fewer text records than the text needs: 12 288 of 50 001 bytes was
// imported as if whole. Now a damage, by import and info alike.
TEST_F(Tool, TextShortOfWhatRecordZeroGivesIsADamage) {
  std::string text;
  while (text.size() < 50000) text += "some words of text ";
  text.resize(50000);
  WriteFile(File("in.txt"), text + "\n");
  ASSERT_EQ(Run("export -q in.txt -o full.pdb").status, 0);
  std::string bytes = ReadFile(File("full.pdb"));
  // Record 0 (at the offset the first entry of the record list gives)
  // names 3 text records of the 13.
  size_t record0 =
      (static_cast<unsigned char>(bytes[80]) << 8) | static_cast<unsigned char>(bytes[81]);
  bytes[record0 + 8] = 0;
  bytes[record0 + 9] = 3;
  WriteFile(File("short.pdb"), bytes);
  Result r = Run("import short.pdb -o out.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "palmdoc: short.pdb: damaged PalmDOC database: the text records hold 12288 of the "
            "50001 bytes record 0 gives: 37713 are missing (--salvage imports what can be "
            "read)\n");
  EXPECT_FALSE(testing_util::FileExists(File("out.txt")));
  EXPECT_TRUE(Leftovers().empty());
  Result s = Run("import --salvage short.pdb -o out.txt");
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.err.find("salvaged what could be read: 37713 of the 50001 bytes of text could not "
                       "be read"),
            std::string::npos)
      << s.err;
  EXPECT_EQ(ReadFile(File("out.txt")).size(), 12288u);
  Result info = Run("info short.pdb");
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.out.find("problem:       the text records hold 12288 of the 50001 bytes record 0 "
                          "gives: 37713 are missing\n"),
            std::string::npos)
      << info.out;
}

// Records that hold more than record 0 says (a record that decodes long,
// a writer that counted wrong): the text is imported whole, and said, as
// info says it.
TEST_F(Tool, TextRecordsHoldingMoreThanRecord0SaysAreSaid) {
  for (uint32_t said : {0u, 5u}) {
    testing_util::PdbBuilder b;
    b.records = {testing_util::Record0(1, said, 1), testing_util::ToBytes("hello world\n")};
    WriteFile(File("long.pdb"), testing_util::ToString(b.Build()));
    Result r = Run("import long.pdb -o long.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("long.pdb: record 0 gives a text length of " + std::to_string(said) +
                         " bytes; the records hold 12, all imported"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(File("long.txt")), "hello world\n");
  }
}

// What an export of an empty text writes (record 0 only) the import reads
// back as an empty book in every format, with a warning; info and identify
// say what it is.
TEST_F(Tool, EmptyExportImportsAsAnEmptyBook) {
  WriteFile(File("empty.txt"), "");
  Result e = Run("export empty.txt -o e.pdb");
  ASSERT_EQ(e.status, 0) << e.err;
  const std::string warning =
      "palmdoc: e.pdb: the database holds no text records (record 0 only): imported as an empty "
      "book\n";
  Result text = Run("import e.pdb");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, warning);
  Result html = Run("import e.pdb --to html");
  EXPECT_EQ(html.status, 0) << html.err;
  EXPECT_NE(html.out.find("<body>\n</body>\n</html>\n"), std::string::npos) << html.out;
  ASSERT_EQ(Run("import e.pdb -o e.epub").status, 0);
  EXPECT_TRUE(testing_util::FileExists(File("e.epub")));
  Result info = Run("info e.pdb");
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("warning:       the database holds no text records (record 0 only)"),
            std::string::npos)
      << info.out;
  Result id = Run("identify e.pdb");
  EXPECT_NE(id.out.find("e.pdb: PalmDOC database without text (record 0 only; palmdoc import "
                        "reads it as an empty book"),
            std::string::npos)
      << id.out;
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(Tool, UnwritableOutputFolder) {
  WriteFile(File("in.txt"), "x\n");
  Result r = Run("export in.txt -o no/such/folder/b.pdb");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "palmdoc: no/such/folder/b.pdb: cannot write in its folder: No such file or directory\n");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(Tool, IdentifyUsageAndVersion) {
  WriteFile(File("in.txt"), "x\n");
  ASSERT_EQ(Run("export in.txt -o a.pdb").status, 0);
  Result r = Run("identify a.pdb in.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "a.pdb: PalmDOC database\nin.txt: not a PalmDOC database (too short for a database "
            "header)\n");
  EXPECT_EQ(Run("identify a.pdb").status, 0);
  // Why a file is not one, in the words info and import use.
  WriteFile(File("empty.pdb"), "");
  ASSERT_EQ(Run("import a.pdb -o a.epub").status, 0);
  EXPECT_EQ(Run("identify empty.pdb a.epub").out,
            "empty.pdb: not a PalmDOC database (the file is empty)\n"
            "a.epub: not a PalmDOC database (an EPUB book; palmdoc export makes one of it)\n");
  EXPECT_EQ(Run("frobnicate").status, 2);
  EXPECT_EQ(Run("import").status, 2);
  EXPECT_EQ(Run("export in.txt").status, 2);  // no -o
  EXPECT_EQ(Run("import a.pdb --to pdf").status, 2);
  EXPECT_EQ(Run("--version").out.rfind("palmdoc ", 0), 0u);
}

// The import's --encoding takes a set that keeps ASCII as it is, single- or
// multi-byte; a wide or EBCDIC set would turn every book into garbage, so it
// is a usage error, with nothing written.
TEST_F(Tool, ImportEncodingKeepsAscii) {
  WriteFile(File("in.txt"), "plain words\n");
  ASSERT_EQ(Run("export in.txt -o in.pdb").status, 0);
  const struct {
    const char *set;
    int status;
  } kCases[] = {{"UTF-16", 2}, {"UTF-16LE", 2}, {"UTF-32", 2},    {"UCS-2", 2}, {"IBM037", 2},
                {"CP437", 0},  {"EUC-JP", 0},   {"SHIFT_JIS", 0}, {"UTF-8", 0}};
  for (const auto &c : kCases) {
    std::remove(File("out.txt").c_str());
    Result r = Run(std::string("import in.pdb -o out.txt --encoding ") + c.set);
    EXPECT_EQ(r.status, c.status) << c.set << ": " << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.err,
                std::string("palmdoc: import: --encoding: a PalmDOC text keeps ASCII as it is; '") +
                    c.set +
                    "' is not such a set (WINDOWS-1252, CP1251, UTF-8, SHIFT_JIS, ... are)\n"
                    "Try 'palmdoc import --help'.\n");
      EXPECT_FALSE(testing_util::FileExists(File("out.txt"))) << c.set;
    } else {
      EXPECT_EQ(ReadFile(File("out.txt")), "plain words\n") << c.set;
    }
  }
}

// Bytes of the book that are not valid in the set it is read in are kept
// as the Latin-1 characters of their values, and said with their count
// and the first of them; a batch counts the book as changed. A book valid
// in its set is imported as before, with nothing said.
TEST_F(Tool, ImportSaysBytesNotValidInTheSet) {
  WriteFile(File("latin1.txt"), "ab\xFF\xFE cd\n");
  ASSERT_EQ(Run("export -q -i ISO-8859-1 --encoding ISO-8859-1 latin1.txt -o raw.pdb").status, 0);
  const struct {
    const char *set;
    const char *said;  // "" when nothing is
  } kCases[] = {
      {"BIG5",
       "palmdoc: raw.pdb: 2 bytes are not valid BIG5, kept as the Latin-1 characters of "
       "their values (the first: 0xFF, in the text); --encoding gives the book's set\n"},
      {"SHIFT_JIS",
       "palmdoc: raw.pdb: 2 bytes are not valid SHIFT_JIS, kept as the Latin-1 "
       "characters of their values (the first: 0xFF, in the text); --encoding gives "
       "the book's set\n"},
      {"ISO-8859-1", ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.set);
    for (const char *to : {"txt", "html"}) {
      Result r = Run(std::string("import -q -e ") + c.set + " raw.pdb -o out." + to);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, c.said);
      EXPECT_NE(ReadFile(File(std::string("out.") + to)).find("ab\xC3\xBF"), std::string::npos);
    }
    Result batch = Run(std::string("import -e ") + c.set + " raw.pdb -d out-" + c.set);
    EXPECT_NE(batch.err.find(*c.said ? "0 converted, 1 with characters changed"
                                     : "1 converted, 0 with characters changed"),
              std::string::npos)
        << batch.err;
  }
}

// A --bookmark that does not compile is a usage error before the text is
// read: nothing about the text is said first, and nothing is written.
TEST_F(Tool, BadBookmarkPatternIsAUsageErrorFirst) {
  WriteFile(File("ru.txt"), "\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 1\n");
  for (const char *pattern : {"(", "[a", "x{2"}) {
    Result r = Run(std::string("export ru.txt -o ru.pdb --bookmark '") + pattern + "'");
    EXPECT_EQ(r.status, 2) << pattern;
    EXPECT_EQ(r.err.rfind(std::string("palmdoc: export: --bookmark '") + pattern + "': ", 0), 0u)
        << r.err;
    EXPECT_FALSE(testing_util::FileExists(File("ru.pdb"))) << pattern;
  }
}

// Every command answers --help with its own usage on standard output, and a
// usage mistake names the command and points to that command's help.
TEST_F(Tool, EachCommandHasHelpAndNamesItselfInUsageErrors) {
  for (const char *command : {"identify", "info", "import", "export"}) {
    Result help = Run(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.out.rfind(std::string("usage: palmdoc ") + command, 0), 0u) << help.out;
  }
  // Its usage mistakes: CommandLine.MistakesSayWhatToTypeAndWriteNothing.
}

}  // namespace
