// Texts in every character set and shape through `palmdoc export` and back
// through `palmdoc import`: what is detected, converted, joined, bookmarked
// and named, and what the user is told.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "tests/support/tool_runner.h"
#include "tool/text/charset.h"

namespace {

using testing_util::FileExists;
using testing_util::ReadFile;
using testing_util::WriteFile;
using tool_runner::Quote;
using tool_runner::Result;
using tool_runner::Tool;

struct TextCase {
  const char *name;
  std::string input, exportArgs;
  int status;            // of the export
  std::string imported;  // what `import` gives back (when the export worked)
  std::string message;   // part of the export's standard error
  const char *importArgs = "";
};
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class ToolText : public Tool, public testing::WithParamInterface<TextCase> {};

TEST_P(ToolText, ExportThenImport) {
  const TextCase &c = GetParam();
  WriteFile(File("in.txt"), c.input);
  Result e = Run("export in.txt -o book.pdb " + c.exportArgs);
  EXPECT_EQ(e.status, c.status) << e.err;
  EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
  if (c.status != 0) {
    EXPECT_FALSE(FileExists(File("book.pdb")));
    EXPECT_TRUE(Leftovers().empty());
    return;
  }
  Result i = Run(std::string("import book.pdb ") + c.importArgs);
  ASSERT_EQ(i.status, 0) << i.err;
  EXPECT_EQ(i.out, c.imported);
}

const std::string kCafe = "Caf\xE9 cr\xE8me\n";                              // Latin-1
const std::string kLodz = "\xC5\x81\xC3\xB3\x64\xC5\xBA i Krak\xC3\xB3w\n";  // Łódź i Kraków

INSTANTIATE_TEST_SUITE_P(
    Inputs, ToolText,
    testing::Values(
        TextCase{"latin1_detected", kCafe, "", 0, "Caf\xC3\xA9 cr\xC3\xA8me\n",
                 "in.txt: read as WINDOWS-1252 (too short to tell"},
        TextCase{"wrong_encoding_given", kCafe, "--input-encoding UTF-8", 1, "",
                 "palmdoc: in.txt: line 1, column 4: byte 0xE9 is not valid UTF-8; "
                 "--input-encoding gives the text's character set\n"},
        TextCase{"utf8_bom", "\xEF\xBB\xBFh\xC3\xA9\n", "", 0, "h\xC3\xA9\n", ""},
        TextCase{"utf16le_bom", std::string("\xFF\xFEh\0\xE9\0\n\0x\0\n\0", 12), "", 0,
                 "h\xC3\xA9\nx\n", ""},
        TextCase{"utf16be_bom", std::string("\xFE\xFF\0h\0\xE9\0\r\0\n", 10), "", 0, "h\xC3\xA9\n",
                 ""},
        TextCase{"cr_only", "Mac\rline\r", "", 0, "Mac\nline\n", ""},
        TextCase{"polish_transliterated", kLodz, "--encoding WINDOWS-1252", 0,
                 "L\xC3\xB3"
                 "dz i Krak\xC3\xB3w\n",
                 "2 characters have no form in WINDOWS-1252: 2 transliterated (the first: "
                 "'\xC5\x81' as 'L')"},
        TextCase{"polish_strict", kLodz, "--strict --encoding WINDOWS-1252", 1, "",
                 "in.txt: line 1, column 1: '\xC5\x81' has no form in WINDOWS-1252"},
        // Mac text is the filter's conversion of Windows-1252, converted on
        // to the set asked for: its loss is said in the user's characters.
        TextCase{"strict_after_the_filter", "A dash \xE2\x80\x94 here.\n",
                 "--strict -p mac -e ISO-8859-1", 1, "",
                 "palmdoc: in.txt: '\xE2\x80\x94' has no form in ISO-8859-1\n"},
        TextCase{"polish_in_cp1250", kLodz, "--encoding CP1250", 0, kLodz, "", "--encoding CP1250"},
        // CP932 writes U+2212 MINUS SIGN as U+FF0D's bytes: it comes back
        // as another character, and is counted so.
        TextCase{"one_way_counted", "a \xE2\x88\x92 b\n", "--encoding SHIFT_JIS", 0,
                 "a \xEF\xBC\x8D b\n",
                 "1 character has no form in SHIFT_JIS: 1 transliterated (the first: "
                 "'\xE2\x88\x92' as '\xEF\xBC\x8D')",
                 "--encoding SHIFT_JIS"},
        // A C1 control reads back as another character: named by its code,
        // as it shows as nothing.
        TextCase{"control_named_by_its_code", "Price \xC2\x80 and caf\xC3\xA9 here.\n",
                 "-i UTF-8 -e ISO-8859-1", 0, "Price \xC2\x80 and caf\xC3\xA9 here.\n",
                 "would read differently (the first: U+0080 as '\xE2\x82\xAC')",
                 "--encoding ISO-8859-1"},
        // Bytes of every value, as compressed data has them: no text.
        TextCase{"binary_refused",
                 [] {
                   std::string all;
                   for (int i = 0; i < 512; ++i) all += static_cast<char>(i * 37 % 256);
                   return all;
                 }(),
                 "", 1, "",
                 "palmdoc: in.txt: does not look like text (54 of its first 512 bytes are control "
                 "bytes: a picture, an archive or a program?); --input-encoding gives the text's "
                 "character set\n"},
        TextCase{"wide_book_set_refused", "x\n", "--encoding UTF-16", 2, "", "is not such a set"}),
    [](const testing::TestParamInfo<TextCase> &i) { return std::string(i.param.name); });

// Windows-1251 "Глава 1\nТекст.\nГлава 2\nЕщё текст, довольно длинный, чтобы было что угадать.\n"
const std::string kRussianUtf8 =
    "\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 1\n"
    "\xD0\x92\xD1\x81\xD0\xB5 \xD1\x81\xD1\x87\xD0\xB0\xD1\x81\xD1\x82\xD0\xBB\xD0\xB8\xD0\xB2"
    "\xD1\x8B\xD0\xB5 \xD1\x81\xD0\xB5\xD0\xBC\xD1\x8C\xD0\xB8 \xD0\xBF\xD0\xBE\xD1\x85\xD0\xBE"
    "\xD0\xB6\xD0\xB8 \xD0\xB4\xD1\x80\xD1\x83\xD0\xB3 \xD0\xBD\xD0\xB0 \xD0\xB4\xD1\x80\xD1\x83"
    "\xD0\xB3\xD0\xB0.\n"
    "\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 2\n"
    "\xD0\x9A\xD0\xB0\xD0\xB6\xD0\xB4\xD0\xB0\xD1\x8F \xD0\xBD\xD0\xB5\xD1\x81\xD1\x87\xD0\xB0"
    "\xD1\x81\xD1\x82\xD0\xBB\xD0\xB8\xD0\xB2\xD0\xB0\xD1\x8F \xD1\x81\xD0\xB5\xD0\xBC\xD1\x8C"
    "\xD1\x8F \xD0\xBD\xD0\xB5\xD1\x81\xD1\x87\xD0\xB0\xD1\x81\xD1\x82\xD0\xBB\xD0\xB8\xD0\xB2"
    "\xD0\xB0 \xD0\xBF\xD0\xBE-\xD1\x81\xD0\xB2\xD0\xBE\xD0\xB5\xD0\xBC\xD1\x83.\n";

// A Chinese poem (two lines of Meng Haoran's "Spring Dawn").
const std::string kChineseUtf8 =
    "\xE6\x98\xA5\xE7\x9C\xA0\xE4\xB8\x8D\xE8\xA7\x89\xE6\x99\x93\xEF\xBC\x8C"
    "\xE5\xA4\x84\xE5\xA4\x84\xE9\x97\xBB\xE5\x95\xBC\xE9\xB8\x9F\xE3\x80\x82\n"
    "\xE5\xA4\x9C\xE6\x9D\xA5\xE9\xA3\x8E\xE9\x9B\xA8\xE5\xA3\xB0\xEF\xBC\x8C"
    "\xE8\x8A\xB1\xE8\x90\xBD\xE7\x9F\xA5\xE5\xA4\x9A\xE5\xB0\x91\xE3\x80\x82\n";

// A Russian book: its chapters bookmarked by a Cyrillic pattern, stored in
// CP1251, read back without being told the set.
TEST_F(Tool, RussianBookRoundTrip) {
  WriteFile(File("in.txt"), kRussianUtf8);
  Result e = Run("export in.txt -o book.pdb --encoding CP1251 --bookmark '^Глава [0-9]+$'");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err, "");
  Result i = Run("import book.pdb");
  ASSERT_EQ(i.status, 0) << i.err;
  EXPECT_EQ(i.out, kRussianUtf8);
  EXPECT_NE(i.err.find("text read as WINDOWS-1251 (detected"), std::string::npos) << i.err;
  Result info = Run("info --json book.pdb");
  EXPECT_NE(info.out.find("\"encoding\":\"WINDOWS-1251\",\"encoding_guessed\":true"),
            std::string::npos)
      << info.out;
  EXPECT_NE(
      info.out.find("\"bookmarks\":[{\"name\":\"\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 "
                    "1\",\"position\":0},{\"name\":\"\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 "
                    "2\",\"position\":"),
      std::string::npos)
      << info.out;
  // In Windows-1252 Cyrillic has no form.
  Result w = Run("export in.txt -o w.pdb --encoding WINDOWS-1252");
  EXPECT_EQ(w.status, 0);
  EXPECT_NE(w.err.find("characters have no form in WINDOWS-1252"), std::string::npos) << w.err;
}

// Control bytes are taken out before the filter counts positions: the
// bookmark after them points at its line.
TEST_F(Tool, ControlBytesRemovedBookmarksStayRight) {
  WriteFile(File("in.txt"), std::string("a\x01\x02"
                                        "b\nChapter 2\nx\n"));
  Result e = Run("export in.txt -o b.pdb -b '^Chapter'");
  ASSERT_EQ(e.status, 0);
  EXPECT_NE(e.err.find("2 control characters (bytes 00 to 08) removed"), std::string::npos)
      << e.err;
  EXPECT_NE(Run("info --json b.pdb").out.find("{\"name\":\"Chapter 2\",\"position\":3}"),
            std::string::npos);
  EXPECT_EQ(Run("import b.pdb").out, "ab\nChapter 2\nx\n");
}

TEST_F(Tool, BookmarkNamesGroupsLimitsAndWarnings) {
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "CHAPTER " + std::to_string(i) + ". The long title\nx\n";
  WriteFile(File("in.txt"), text);
  Result e = Run("export in.txt -o b.pdb -b '^CHAPTER ([0-9]+)' -b '^Appendix'");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.err.find("--bookmark '^Appendix' matched no line"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("300 lines matched --bookmark; a PalmDOC database keeps 255 bookmarks, so "
                       "the last 45 were dropped"),
            std::string::npos)
      << e.err;
  Result info = Run("info b.pdb");
  EXPECT_NE(info.out.find("bookmarks:     255\n"), std::string::npos);
  EXPECT_NE(info.out.find("  255\n"), std::string::npos) << info.out;  // named by the group

  // A name longer than the record holds keeps its first 14 bytes, trimmed.
  WriteFile(File("in.txt"), "Chapter One Of Many\ntext\n");
  ASSERT_EQ(Run("export in.txt -o n.pdb -b '^Chapter'").status, 0);
  EXPECT_NE(Run("info --json n.pdb").out.find("{\"name\":\"Chapter One Of\",\"position\":0}"),
            std::string::npos);
}

TEST_F(Tool, TitlesInTheBooksSet) {
  WriteFile(File("in.txt"), "x\n");
  // The file's name without its extension.
  ASSERT_EQ(Run("export in.txt -o Genesis.pdb").status, 0);
  EXPECT_NE(Run("info Genesis.pdb").out.find("name:          Genesis\n"), std::string::npos);
  // Accents stored in the book's set, shown right again.
  ASSERT_EQ(Run("export in.txt -o m.pdb --title 'Les Misérables'").status, 0);
  EXPECT_NE(Run("info m.pdb").out.find("name:          Les Mis\xC3\xA9rables\n"),
            std::string::npos);
  EXPECT_NE(ReadFile(File("m.pdb")).find("Les Mis\xE9rables"), std::string::npos);
  // Too long: the beginning is kept, with a warning.
  Result r = Run("export in.txt -o k.pdb --title 'The Holy Bible, King James Version (1611)'");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("the title is cut to the 30 bytes a database name holds: 'The Holy Bible, "
                       "King James Ver'"),
            std::string::npos)
      << r.err;
  EXPECT_NE(Run("info k.pdb").out.find("name:          The Holy Bible, King James Ver\n"),
            std::string::npos);
  EXPECT_EQ(Run("export in.txt -o s.pdb --title 'a/b'").status, 2);
}

// A long title is cut between two characters of the book's set, never
// inside one; a cut that drops only spaces is not warned about. An ASCII
// book's name is read in its own set.
TEST_F(Tool, TitlesCutOnCharacters) {
  WriteFile(File("in.txt"), "x\n");
  // "Debian 新メンテナーガイドの本です": 30 bytes end inside a character in
  // UTF-8 and in GBK.
  const std::string title =
      "Debian \xE6\x96\xB0\xE3\x83\xA1\xE3\x83\xB3\xE3\x83\x86\xE3\x83\x8A"
      "\xE3\x83\xBC\xE3\x82\xAC\xE3\x82\xA4\xE3\x83\x89\xE3\x81\xAE\xE6\x9C\xAC"
      "\xE3\x81\xA7\xE3\x81\x99";
  const struct {
    const char *set, *kept;
  } kCases[] = {
      {"UTF-8",
       "Debian \xE6\x96\xB0\xE3\x83\xA1\xE3\x83\xB3\xE3\x83\x86\xE3\x83\x8A\xE3\x83\xBC"
       "\xE3\x82\xAC"},
      {"SHIFT_JIS",
       "Debian \xE6\x96\xB0\xE3\x83\xA1\xE3\x83\xB3\xE3\x83\x86\xE3\x83\x8A"
       "\xE3\x83\xBC\xE3\x82\xAC\xE3\x82\xA4\xE3\x83\x89\xE3\x81\xAE\xE6\x9C\xAC"},
      {"GBK",
       "Debian \xE6\x96\xB0\xE3\x83\xA1\xE3\x83\xB3\xE3\x83\x86\xE3\x83\x8A\xE3\x83\xBC"
       "\xE3\x82\xAC\xE3\x82\xA4\xE3\x83\x89\xE3\x81\xAE\xE6\x9C\xAC"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.set);
    Result e =
        Run(std::string("export in.txt -o t.pdb --title '") + title + "' --encoding " + c.set);
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.err.find(std::string("the title is cut to the 30 bytes a database name holds: '") +
                         c.kept + "'"),
              std::string::npos)
        << e.err;
    EXPECT_NE(Run(std::string("info t.pdb --encoding ") + c.set)
                  .out.find(std::string("name:          ") + c.kept + "\n"),
              std::string::npos);
  }
  // The UTF-8 name of an ASCII book shows right without --encoding.
  ASSERT_EQ(Run("export in.txt -o u.pdb --encoding UTF-8 --title 'Caf\xC3\xA9'").status, 0);
  EXPECT_NE(Run("info u.pdb").out.find("name:          Caf\xC3\xA9\n"), std::string::npos);
  // 28 letters and 5 spaces: only spaces are cut.
  Result pad = Run("export in.txt -o p.pdb --title 'Twenty-eight letters of title     '");
  ASSERT_EQ(pad.status, 0);
  EXPECT_EQ(pad.err, "");
}

TEST_F(Tool, HardWrappedBookJoinedIntoParagraphs) {
  std::string para =
      "It was the best of times, it was the worst of times, it was the age of\n"
      "wisdom, it was the age of foolishness, it was the epoch of belief.\n\n";
  std::string book = "CONTENTS\nI. The Period\nII. The Mail\n\n";
  for (int i = 0; i < 5; ++i) book += para;
  book += "    Tyger Tyger, burning bright,\n    In the forests of the night;\n";
  WriteFile(File("in.txt"), book);
  std::string joined =
      "It was the best of times, it was the worst of times, it was the age of wisdom, it was the "
      "age of foolishness, it was the epoch of belief.\n\n";
  for (const char *rule : {"blank", "auto"}) {
    Result e = Run(std::string("export in.txt -o b.pdb --paragraphs ") + rule);
    ASSERT_EQ(e.status, 0) << e.err;
    std::string out = Run("import b.pdb").out;
    EXPECT_NE(out.find(joined), std::string::npos) << rule << "\n" << out;
    if (std::string(rule) == "auto") {
      EXPECT_NE(e.err.find("--paragraphs auto chose blank (hard-wrapped at about"),
                std::string::npos)
          << e.err;
      // Contents and verse stay line by line.
      EXPECT_EQ(out.rfind("CONTENTS\nI. The Period\nII. The Mail\n\n", 0), 0u) << out;
      EXPECT_NE(out.find("    Tyger Tyger, burning bright,\n    In the forests of the night;\n"),
                std::string::npos)
          << out;
    }
  }
  // A book stored hard-wrapped, joined on the way out: a <p> a paragraph.
  ASSERT_EQ(Run("export in.txt -o w.pdb").status, 0);
  Result html = Run("import w.pdb -o w.html --paragraphs blank");
  ASSERT_EQ(html.status, 0) << html.err;
  std::string page = ReadFile(File("w.html"));
  EXPECT_NE(page.find("<p>" + joined.substr(0, joined.size() - 2) + "</p>\n"), std::string::npos)
      << page;
  EXPECT_EQ(page.find("<br>"), std::string::npos);
}

TEST_F(Tool, PlainTextInTheSetAsked) {
  WriteFile(File("in.txt"), "caf\xC3\xA9 \xE2\x82\xAC\n");  // café €
  // unix writes ISO-8859-1, which has no euro sign; UTF-8 is converted
  // from it.
  Result r = Run("export in.txt -o u.txt --encoding UTF-8");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(File("u.txt")), "caf\xC3\xA9 EUR\n");
  EXPECT_NE(r.err.find("1 character has no form in ISO-8859-1 (the unix platform's set; its text "
                       "is made from WINDOWS-1252)"),
            std::string::npos)
      << r.err;
  // unix text is made from Windows-1252, whatever --encoding asks: the
  // loss names that set and the way that keeps the letters.
  WriteFile(File("ru.txt"), kRussianUtf8);
  Result ru = Run("export ru.txt -o ru.u.txt --encoding UTF-8");
  ASSERT_EQ(ru.status, 0) << ru.err;
  EXPECT_NE(ru.err.find("no form in ISO-8859-1 (the unix platform's set; its text is made from "
                        "WINDOWS-1252)"),
            std::string::npos)
      << ru.err;
  // A letter lost on each of the two steps: one count, not two that read
  // as if they disagreed.
  WriteFile(File("two.txt"), "\xE2\x80\x94 \xD0\x96\n");  // — Ж
  Result two = Run("export two.txt -o two.d.txt --platform dos");
  EXPECT_EQ(
      two.err,
      "palmdoc: two.txt: 2 characters have no form in ISO-8859-1 (the dos platform's set; "
      "its text is made from WINDOWS-1252): 1 transliterated, 1 became '?' (the first: "
      "'\xD0\x96' as '?'); --platform win --encoding SET writes a text in any set of a byte a "
      "character, and a database (--platform palm) any text\n");
  EXPECT_NE(ru.err.find("--platform win --encoding SET"), std::string::npos) << ru.err;
  // win copies a set of a byte a character as it is.
  ASSERT_EQ(Run("export ru.txt -o r.txt --platform win --encoding CP1251").status, 0);
  std::string expected;
  for (char c : kRussianUtf8) {
    if (c == '\n') expected += "\r\n";
    else expected += c;
  }
  WriteFile(File("expected.txt"), expected);
  ASSERT_EQ(std::system(("iconv -f UTF-8 -t CP1251 " + Quote(File("expected.txt")) + " > " +
                         Quote(File("expected.cp1251")))
                            .c_str()),
            0);
  EXPECT_EQ(ReadFile(File("r.txt")), ReadFile(File("expected.cp1251")));
  // With no set named, win takes the first Windows set that holds the text,
  // from a text file and from a document alike.
  Result chosen = Run("export ru.txt -o chosen.txt --platform win");
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.err,
            "palmdoc: ru.txt: output set WINDOWS-1251, chosen from the text (--encoding names "
            "another)\n");
  EXPECT_EQ(ReadFile(File("chosen.txt")), ReadFile(File("expected.cp1251")));
  WriteFile(File("ru.md"), kRussianUtf8);
  ASSERT_EQ(Run("export ru.md -o md.txt --platform win --no-spacing").status, 0);
  EXPECT_EQ(ReadFile(File("md.txt")).substr(0, 6), ReadFile(File("expected.cp1251")).substr(0, 6));
  // Western text stays Windows-1252, without a word.
  Result western = Run("export in.txt -o w.txt --platform win");
  EXPECT_EQ(western.err.find("chosen from the text"), std::string::npos) << western.err;
}

TEST_F(Tool, StandardInputAndOutputConventions) {
  WriteFile(File("in.txt"), "Chapter 1\nhi\n");
  ASSERT_EQ(Run("export in.txt -o b.pdb -b Chapter").status, 0);
  // A database through a pipe, for import and info.
  Result i = Run("import -", File("b.pdb"));
  EXPECT_EQ(i.status, 0) << i.err;
  EXPECT_EQ(i.out, "Chapter 1\nhi\n");
  Result info = Run("info -", File("b.pdb"));
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("file:          standard input"), std::string::npos) << info.out;
  Result bad = Run("import -", File("in.txt"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("palmdoc: standard input: not a PalmDOC database", 0), 0u) << bad.err;
  // HTML when the output's name says so.
  ASSERT_EQ(Run("import b.pdb -o page.html").status, 0);
  EXPECT_EQ(ReadFile(File("page.html")).rfind("<!DOCTYPE html>", 0), 0u);
  ASSERT_EQ(Run("import b.pdb -o page.txt").status, 0);
  EXPECT_EQ(ReadFile(File("page.txt")), "Chapter 1\nhi\n");
  EXPECT_TRUE(Leftovers().empty());
}

// The filter writes a database of one record for no text, which readers
// (ours too) refuse: the user hears of it when it is made.
TEST_F(Tool, EmptyInputIsWarnedAbout) {
  for (const char *text : {"", "  \n\n"}) {
    WriteFile(File("in.txt"), text);
    Result e = Run("export in.txt -o book.pdb");
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err,
              "palmdoc: book.pdb: the text is empty: the database holds no text, and some readers "
              "refuse such a file\n");
  }
}

TEST_F(Tool, HelpVersionAndUsageErrors) {
  for (const char *command : {"identify", "info", "import", "export"}) {
    Result help = Run(std::string("help ") + command);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, Run(std::string(command) + " --help").out);
  }
  EXPECT_EQ(Run("-V").out, Run("--version").out);
  Result r = Run("export --paragraphs nope in.txt -o x.pdb");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "palmdoc: export: --paragraphs takes line, blank, indent or auto, not 'nope'\n"
            "Try 'palmdoc export --help'.\n");
  r = Run("import --frobnicate x.pdb");
  EXPECT_EQ(r.err,
            "palmdoc: import: unknown option '--frobnicate'\nTry 'palmdoc import --help'.\n");
  r = Run("info -e");
  EXPECT_EQ(r.err, "palmdoc: info: option '-e' needs a value\nTry 'palmdoc info --help'.\n");
  EXPECT_EQ(Run("export -i NO-SUCH-SET in.txt -o x.pdb").status, 2);
}

// A database cut in half: info names what is missing, --salvage brings back
// what is there and says what it could not.
TEST_F(Tool, SalvageSaysWhatItCouldNotRead) {
  std::string text;
  while (text.size() < 200000) text += "some text ";
  WriteFile(File("in.txt"), text + "\n");
  ASSERT_EQ(Run("export in.txt -o full.pdb").status, 0);
  std::string bytes = ReadFile(File("full.pdb"));
  WriteFile(File("half.pdb"), bytes.substr(0, bytes.size() / 2));
  Result info = Run("info half.pdb");
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.out.find("missing:       records 26 to 49 (beyond the end of the file)\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("problem:       the text records hold "), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(" of the 200001 bytes record 0 gives: "), std::string::npos) << info.out;
  Result r = Run("import --salvage half.pdb -o got.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("palmdoc: half.pdb: salvaged what could be read: 1 damaged text record "
                       "(25); records 26 to 49 are missing (the file is truncated); "),
            std::string::npos)
      << r.err;
  std::string got = ReadFile(File("got.txt"));
  EXPECT_GT(got.size(), 90000u);
  EXPECT_EQ(text.compare(0, got.size() - 100, got, 0, got.size() - 100), 0);
}

// Damage after the first megabyte of text (the records the set guess reads
// first) is found while the filter converts: the import to a file still
// fails with the same message and leaves nothing; to standard output it
// fails before a byte is written; --salvage imports and reports it.
TEST_F(Tool, DamageLateInTheBookIsFoundBeforeTheOutputIsNamed) {
  std::string text;
  for (int i = 0; text.size() < 1500000; ++i) text += "line " + std::to_string(i) + " of it\n";
  WriteFile(File("in.txt"), text);
  ASSERT_EQ(Run("export -q in.txt -o book.pdb").status, 0);
  std::string bytes = ReadFile(File("book.pdb"));
  // Record 300 begins about 1.2 MB into the text; a back-reference as its
  // first token has nothing to copy.
  size_t entry = 78 + 8 * 300;
  size_t offset = (static_cast<size_t>(static_cast<uint8_t>(bytes[entry])) << 24) |
                  (static_cast<size_t>(static_cast<uint8_t>(bytes[entry + 1])) << 16) |
                  (static_cast<size_t>(static_cast<uint8_t>(bytes[entry + 2])) << 8) |
                  static_cast<uint8_t>(bytes[entry + 3]);
  bytes[offset] = '\x80';
  bytes[offset + 1] = '\x09';
  WriteFile(File("bad.pdb"), bytes);
  const std::string refused =
      "palmdoc: bad.pdb: damaged PalmDOC database: text record 300 is damaged: its compressed "
      "data end early or are corrupt (--salvage imports what can be read)\n";

  Result toFile = Run("import -q bad.pdb -o out.txt");
  EXPECT_EQ(toFile.status, 1);
  EXPECT_EQ(toFile.err, refused);
  EXPECT_FALSE(testing_util::FileExists(File("out.txt")));
  EXPECT_TRUE(Leftovers().empty());

  Result toPipe = Run("import -q bad.pdb -o -");
  EXPECT_EQ(toPipe.status, 1);
  EXPECT_EQ(toPipe.err, refused);
  EXPECT_EQ(toPipe.out, "");

  Result salvaged = Run("import -q --salvage bad.pdb -o out.txt");
  ASSERT_EQ(salvaged.status, 0) << salvaged.err;
  EXPECT_NE(salvaged.err.find("salvaged what could be read: 1 damaged text record (300)"),
            std::string::npos)
      << salvaged.err;
  std::string got = ReadFile(File("out.txt"));
  EXPECT_EQ(got.compare(0, 299 * 4096, text, 0, 299 * 4096), 0);
  EXPECT_EQ(got.compare(got.size() - 100000, 100000, text, text.size() - 100000, 100000), 0);
}

// On a terminal (script(1) gives the tool one): the export's bar goes on
// through the compression and ends at 100 %; no bar is drawn into text that
// goes to the same terminal. The bar is drawn at once here
// (PALMDOC_PROGRESS_DELAY_MS=0), so the result does not depend on how long
// the work takes.
TEST_F(Tool, ProgressBarOnATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  std::string text;
  while (text.size() < (1u << 20))
    text += "And God saw the light, that it was good: and God divided.\n";
  WriteFile(File("in.txt"), text);
  auto onTerminal = [&](const std::string &args) {
    std::string cmd = "cd " + Quote(File("")) + " && PALMDOC_PROGRESS_DELAY_MS=0 script -qec " +
                      Quote(std::string(PALMDOC_TOOL) + " " + args) + " typescript >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << args;
    return ReadFile(File("typescript"));
  };
  std::string bar = onTerminal("export in.txt -o b.pdb");
  EXPECT_NE(bar.find("palmdoc: compressing ["), std::string::npos);
  EXPECT_NE(bar.find("] 100%"), std::string::npos);
  std::string shown = onTerminal("import b.pdb");
  EXPECT_EQ(shown.find("palmdoc: importing"), std::string::npos);
}

// The books of three scripts as another reader reads them: calibre's own
// PalmDOC input, which guesses the set of the text.
TEST_F(Tool, InteropCalibreReadsOurBooksInTheirScripts) {
  if (std::system("command -v ebook-convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "calibre is not installed";
  std::string western =
      "It was the best of times, it was the worst of times, it was the age of\n"
      "wisdom, it was the age of foolishness, it was the epoch of belief.\n\n";
  std::string book;
  for (int i = 0; i < 10; ++i) book += western;
  const struct {
    const char *name;
    std::string text, args, expected;
  } kBooks[] = {
      {"ru", kRussianUtf8, "--encoding CP1251 --bookmark '^Глава'",
       "\xD0\xBD\xD0\xB5\xD1\x81\xD1\x87\xD0\xB0\xD1\x81\xD1\x82\xD0\xBB\xD0\xB8\xD0\xB2\xD0\xB0 "
       "\xD0\xBF\xD0\xBE-\xD1\x81\xD0\xB2\xD0\xBE\xD0\xB5\xD0\xBC\xD1\x83."},
      {"pl",
       "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84, "
       "\xC5\x81\xC3\xB3\x64\xC5\xBA jest du\xC5\xBCym miastem w Polsce.\n",
       "--encoding CP1250", "\xC5\x81\xC3\xB3\x64\xC5\xBA jest du\xC5\xBCym miastem"},
      {"en", book, "--paragraphs auto", "it was the age of wisdom, it was the age of foolishness"},
      // No options: a UTF-8 book.
      {"zh", kChineseUtf8, "", "\xE6\x98\xA5\xE7\x9C\xA0\xE4\xB8\x8D\xE8\xA7\x89\xE6\x99\x93"},
  };
  for (const auto &b : kBooks) {
    std::string name = b.name;
    WriteFile(File(name + ".txt"), b.text);
    Result e = Run("export " + name + ".txt -o " + name + ".pdb " + b.args);
    ASSERT_EQ(e.status, 0) << e.err;
    ASSERT_EQ(std::system(("cd " + Quote(File("")) + " && ebook-convert " + name + ".pdb " + name +
                           "-calibre.txt >/dev/null 2>&1")
                              .c_str()),
              0)
        << name;
    EXPECT_NE(ReadFile(File(name + "-calibre.txt")).find(b.expected), std::string::npos) << name;
  }
}

// Texts of many scripts, exported with no options: each book's set is the
// first of the list that holds the text (named unless it is Windows-1252),
// and the import reads it back exactly without being told.
struct ScriptCase {
  const char *name;
  std::string text;
  const char *bookSet;  // "" for WINDOWS-1252, which is not announced
};
void PrintTo(const ScriptCase &c, std::ostream *os) { *os << c.name; }

class DefaultBookSet : public Tool, public testing::WithParamInterface<ScriptCase> {};

TEST_P(DefaultBookSet, ChosenFromTheTextAndReadBack) {
  const ScriptCase &c = GetParam();
  WriteFile(File("in.txt"), c.text);
  Result e = Run("export in.txt -o book.pdb");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err.find("no form in"), std::string::npos) << e.err;
  if (*c.bookSet)
    EXPECT_NE(e.err.find(std::string("book set ") + c.bookSet + ", chosen from the text"),
              std::string::npos)
        << e.err;
  else EXPECT_EQ(e.err.find("book set"), std::string::npos) << e.err;
  Result i = Run("import book.pdb");
  ASSERT_EQ(i.status, 0) << i.err;
  EXPECT_EQ(i.out, c.text) << i.err;
  // From a pipe the whole text is seen too.
  std::string piped = "cd " + Quote(File("")) + " && cat in.txt | " + Quote(PALMDOC_TOOL) +
                      " export - -o piped.pdb 2>/dev/null";
  ASSERT_EQ(std::system(piped.c_str()), 0);
  EXPECT_EQ(Run("import piped.pdb").out, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DefaultBookSet,
    testing::Values(
        ScriptCase{"western",
                   "\xE2\x80\x9C"
                   "Caf\xC3\xA9\xE2\x80\x9D \xE2\x80\x94 a na\xC3\xAFve "
                   "r\xC3\xA9sum\xC3\xA9\xE2\x80\xA6\n\xE2\x80\xA2 one\n\xE2\x80\xA2 two\n",
                   ""},
        ScriptCase{"cyrillic", kRussianUtf8, "WINDOWS-1251"},
        ScriptCase{"greek",
                   "\xCE\x97 \xCE\xB3\xCE\xBB\xCF\x8E\xCF\x83\xCF\x83\xCE\xB1 \xCE\xBC\xCE\xBF"
                   "\xCF\x85 \xCE\xAD\xCE\xB4\xCF\x89\xCF\x83\xCE\xB1\xCE\xBD \xCE\xB5\xCE\xBB"
                   "\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAE, \xCF\x84\xCE\xBF \xCF\x83"
                   "\xCF\x80\xCE\xAF\xCF\x84\xCE\xB9 \xCF\x86\xCF\x84\xCF\x89\xCF\x87\xCE\xB9"
                   "\xCE\xBA\xCF\x8C \xCF\x83\xCF\x84\xCE\xB9\xCF\x82 \xCE\xB1\xCE\xBC\xCE\xBC"
                   "\xCE\xBF\xCF\x85\xCE\xB4\xCE\xB9\xCE\xAD\xCF\x82 \xCF\x84\xE2\x80\x99 "
                   "\xCE\x8C\xCE\xBC\xCE\xB7\xCF\x81\xCE\xBF\xCF\x85.\n",
                   "WINDOWS-1253"},
        ScriptCase{"polish",
                   "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 "
                   "ja\xC5\xBA\xC5\x84. \xC5\x81\xC3\xB3\x64\xC5\xBA jest du\xC5\xBCym "
                   "miastem w \xC5\x9Brodkowej Polsce, nad rzek\xC4\x85.\n",
                   "WINDOWS-1250"},
        ScriptCase{"turkish",
                   "T\xC3\xBCrk\xC3\xA7"
                   "e \xC3\xB6\xC4\x9Frenmek kolay de\xC4\x9Fil; "
                   "\xC4\xB0stanbul'da ya\xC5\x9F\x61yan \xC3\xA7ocuklar\xC4\xB1n "
                   "\xC3\xA7o\xC4\x9Fu iki dil konu\xC5\x9Fur.\n",
                   "WINDOWS-1254"},
        ScriptCase{"baltic",
                   "Lietuvi\xC5\xB3 kalba yra vien\xC4\x85 i\xC5\xA1 seniausi\xC5\xB3 "
                   "gyv\xC5\xB3j\xC5\xB3 kalb\xC5\xB3; j\xC4\x85 vartoja \xC4\xAFvair\xC5\xABs "
                   "\xC5\xBEmon\xC4\x97s.\n",
                   "WINDOWS-1257"},
        ScriptCase{"chinese", kChineseUtf8, "UTF-8"},
        ScriptCase{"japanese",
                   "\xE5\x90\xBE\xE8\xBC\xA9\xE3\x81\xAF\xE7\x8C\xAB\xE3\x81\xA7\xE3\x81\x82"
                   "\xE3\x82\x8B\xE3\x80\x82\xE5\x90\x8D\xE5\x89\x8D\xE3\x81\xAF\xE3\x81\xBE"
                   "\xE3\x81\xA0\xE7\x84\xA1\xE3\x81\x84\xE3\x80\x82\n",
                   "UTF-8"}),
    [](const testing::TestParamInfo<ScriptCase> &i) { return std::string(i.param.name); });

// The set is chosen from all of a text, not from its first megabyte: the
// characters that decide it come only after it here. What the message says
// of them (which the closest set lacks, in the order they come) is what it
// says of the same characters in a short text.
TEST_F(Tool, BookSetIsChosenFromCharactersPastTheFirstMegabyte) {
  std::string ascii;
  while (ascii.size() <= (1u << 20)) ascii += "a line of plain text, nothing more\n";
  const struct {
    const char *name;
    std::string head, tail;  // before and after the megabyte of ASCII
    const char *set;
  } kCases[] = {
      {"polish", "", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85\n",
       "WINDOWS-1250"},
      // Cyrillic, then Polish, Cyrillic and characters no single-byte set
      // holds: UTF-8, and why.
      {"mixed", "\xD0\xB6\xD0\xB8\n",
       "\xC5\x81\xC3\xB3\xC5\xBC \xD0\xB6\xD0\xB8 \xE2\x82\xAC \xE4\xB8\xAD\n", "UTF-8"},
  };
  for (const auto &c : kCases) {
    std::string name = c.name;
    WriteFile(File(name + "-short.txt"), c.head + c.tail);
    WriteFile(File(name + ".txt"), c.head + ascii + c.tail);
    Result shortOne = Run("export -q " + name + "-short.txt -o " + name + "-short.pdb");
    Result longOne = Run("export -q " + name + ".txt -o " + name + ".pdb");
    ASSERT_EQ(shortOne.status, 0) << shortOne.err;
    ASSERT_EQ(longOne.status, 0) << longOne.err;
    size_t at = shortOne.err.find("book set ");
    ASSERT_NE(at, std::string::npos) << shortOne.err;
    std::string said = shortOne.err.substr(at, shortOne.err.find('\n', at) - at);
    EXPECT_NE(said.find(std::string("book set ") + c.set + ", chosen"), std::string::npos) << said;
    EXPECT_NE(longOne.err.find(said), std::string::npos) << said << "\n" << longOne.err;
    // (The import guesses from the book's beginning, which is ASCII: it is
    // told the set.)
    Result back = Run("import --encoding " + std::string(c.set) + " " + name + ".pdb");
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(back.out == c.head + ascii + c.tail) << name;
  }
}

// Our own Markdown export with bullets, ellipses and quotes is read back as
// Windows-1252, not as a Greek or Central European set.
TEST_F(Tool, OurMarkdownBookReadsBackAsWindows1252) {
  std::string md = "# Files\n\nThe `fs` module\xE2\x80\xA6 \xE2\x80\x9Cquoted\xE2\x80\x9D.\n\n";
  for (int i = 0; i < 12; ++i)
    md += "* item " + std::to_string(i) + " \xE2\x80\x94 see `fs.read()`\xE2\x80\xA6\n";
  WriteFile(File("fs.md"), md);
  Result e = Run("export fs.md -o fs.pdb");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err.find("book set"), std::string::npos) << e.err;
  Result i = Run("import fs.pdb");
  ASSERT_EQ(i.status, 0) << i.err;
  EXPECT_NE(i.err.find("WINDOWS-1252"), std::string::npos) << i.err;
  EXPECT_NE(i.out.find("module\xE2\x80\xA6 \xE2\x80\x9Cquoted\xE2\x80\x9D"), std::string::npos)
      << i.out;
  EXPECT_NE(i.out.find("\xE2\x80\xA2"), std::string::npos) << i.out;  // the bullets
  EXPECT_EQ(i.out.find("\xC2\x95"), std::string::npos) << i.out;      // no C1 controls
  EXPECT_EQ(i.out.find("\xC2\x85"), std::string::npos) << i.out;
}

// UTF-16 and UTF-32 without a byte-order mark are told by their NUL bytes.
TEST_F(Tool, WideTextsWithoutMarkAreRecognised) {
  const std::string polish =
      "Zaż\xC3\xB3łć gęślą jaźń.\nŁódź jest dużym miastem w środkowej Polsce.\n";
  const struct {
    const char *set;
  } kForms[] = {{"UTF-16LE"}, {"UTF-16BE"}, {"UTF-32LE"}, {"UTF-32BE"}};
  for (const auto &f : kForms) {
    WriteFile(File("in.txt"), polish);
    std::string cmd =
        "cd " + Quote(File("")) + " && iconv -f UTF-8 -t " + f.set + " in.txt > wide.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_NE(ReadFile(File("wide.txt")).rfind("\xFF\xFE", 0), 0u);  // no mark
    Result e = Run("export wide.txt -o book.pdb");
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.err.find(std::string("read as ") + f.set), std::string::npos) << e.err;
    EXPECT_EQ(e.err.find("control"), std::string::npos) << e.err;  // no NULs taken out
    EXPECT_EQ(Run("import book.pdb").out, polish) << f.set;
  }
  // Chinese in UTF-16 has too few NULs to tell: the warning about them
  // names the option that reads it.
  WriteFile(File("in.txt"), kChineseUtf8);
  ASSERT_EQ(std::system(("cd " + Quote(File("")) +
                         " && iconv -f UTF-8 -t UTF-16LE in.txt > "
                         "wide.txt")
                            .c_str()),
            0);
  Result e = Run("export wide.txt -o book.pdb");
  EXPECT_NE(e.err.find("removed; a text of UTF-16 or UTF-32 without a byte-order mark is read "
                       "with --input-encoding UTF-16LE"),
            std::string::npos)
      << e.err;
  ASSERT_EQ(Run("export wide.txt -o book.pdb -i UTF-16LE").status, 0);
  EXPECT_EQ(Run("import book.pdb").out, kChineseUtf8);
}

// No-break spaces and the other Unicode spaces are white space to every
// paragraph rule: a line of them is blank, one that begins with them is
// indented.
struct SpaceCase {
  const char *name, *rule;
  std::string input, imported;
};
void PrintTo(const SpaceCase &c, std::ostream *os) { *os << c.name; }

class UnicodeSpaces : public Tool, public testing::WithParamInterface<SpaceCase> {};

TEST_P(UnicodeSpaces, AreWhiteSpace) {
  const SpaceCase &c = GetParam();
  WriteFile(File("in.txt"), c.input);
  for (const char *set : {"WINDOWS-1252", "UTF-8"}) {
    Result e =
        Run(std::string("export in.txt -o b.pdb --encoding ") + set + " --paragraphs " + c.rule);
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(Run("import b.pdb").out, c.imported) << set;
  }
}

const std::string kNbsp = "\xC2\xA0";
std::string Wrapped(const std::string &indent) {
  std::string s;
  for (int p = 0; p < 6; ++p)
    s += indent +
         "The first line of a paragraph that is wrapped at about sixty\n"
         "columns, and its second line, which ends the paragraph here.\n";
  return s;
}
std::string JoinedParagraphs(const std::string &indent, const std::string &between) {
  std::string s;
  for (int p = 0; p < 6; ++p)
    s += std::string(p ? between : "") + indent +
         "The first line of a paragraph that is wrapped at about sixty columns, and its second "
         "line, which ends the paragraph here.\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UnicodeSpaces,
    testing::Values(
        SpaceCase{"blank", "blank", "one\ntwo\n" + kNbsp + " " + kNbsp + "\nthree\nfour\n",
                  "one two\n\nthree four\n"},
        SpaceCase{"indent", "indent", kNbsp + kNbsp + "one\ntwo\n" + kNbsp + kNbsp + "three\n",
                  kNbsp + kNbsp + "one two\n" + kNbsp + kNbsp + "three\n"},
        SpaceCase{"auto_indented", "auto", Wrapped(kNbsp + kNbsp),
                  JoinedParagraphs(kNbsp + kNbsp, "")},
        SpaceCase{"auto_blank_lines", "auto",
                  [] {
                    std::string s;
                    for (int p = 0; p < 6; ++p)
                      s += std::string(p ? kNbsp + "\n" : "") +
                           "The first line of a paragraph that is wrapped at about sixty\n"
                           "columns, and its second line, which ends the paragraph here.\n";
                    return s;
                  }(),
                  JoinedParagraphs("", "\n")}),
    [](const testing::TestParamInfo<SpaceCase> &i) { return std::string(i.param.name); });

// What a database cannot keep is said, once: blank lines before the text
// and past two in a row, and a missing last line end.
TEST_F(Tool, ShortenedBlankLinesAndTheLastLineEndAreReported) {
  WriteFile(File("in.txt"), "\n\n\nfirst\n\n\n\n\n\nsecond\n\n\nthird");
  Result e = Run("export in.txt -o b.pdb");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.err.find("in.txt: 3 blank lines before the text and 3 blank lines past two in a row "
                       "dropped"),
            std::string::npos)
      << e.err;
  EXPECT_NE(e.err.find("in.txt: the last line has no line end"), std::string::npos) << e.err;
  EXPECT_EQ(Run("import b.pdb").out, "first\n\n\nsecond\n\n\nthird\n");
  // A centred title loses its indent, and says so; later indents stay.
  WriteFile(File("in.txt"), "    \tTitle\n  indented\n");
  Result t = Run("export in.txt -o t.pdb");
  EXPECT_EQ(t.err,
            "palmdoc: in.txt: 5 blanks before the first text dropped: a PalmDOC text begins "
            "with its first visible character (a centred title is not centred)\n");
  EXPECT_EQ(Run("import t.pdb").out, "Title\n  indented\n");
  // A text the database keeps as it is says nothing of the kind.
  WriteFile(File("in.txt"), "first\n\n\nsecond\n");
  Result quiet = Run("export in.txt -o q.pdb");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(Run("import q.pdb").out, "first\n\n\nsecond\n");
}

// A header's dates decoded, and the fixed one our export writes named.
TEST_F(Tool, InfoShowsTheDates) {
  WriteFile(File("in.txt"), "x\n");
  ASSERT_EQ(Run("export in.txt -o b.pdb").status, 0);
  Result text = Run("info b.pdb");
  EXPECT_NE(text.out.find("modified:      1973-08-16T"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("(the fixed date palmdoc export writes"), std::string::npos) << text.out;
  EXPECT_NE(Run("info --json b.pdb").out.find("\"fixed_dates\":true"), std::string::npos);
  // A date with its high bit set counts from 1904: 0xBC1A2B3C is 2004-01-01.
  std::string db = ReadFile(File("b.pdb"));
  const char palm[] = "\xBC\x1A\x2B\x3C";
  db.replace(40, 4, palm, 4);  // the modification date
  WriteFile(File("p.pdb"), db);
  Result p = Run("info --json p.pdb");
  EXPECT_NE(p.out.find("\"modified\":\"2004-01-01T19:53:32Z\""), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("\"fixed_dates\":false"), std::string::npos) << p.out;
}

// Books of several bytes a character: long lines cross records and the
// import's buffer, and every character comes back, guessed or named.
TEST_F(Tool, MultiByteBooksReadBackExactly) {
  // Japanese with "ソ" and "表", whose second byte in Shift_JIS is 0x5C.
  const std::string ja =
      "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\xE3\x81\xAE\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x80\x82"
      "\xE5\x90\xBE\xE8\xBC\xA9\xE3\x81\xAF\xE7\x8C\xAB\xE3\x81\xA7\xE3\x81\x82\xE3\x82\x8B"
      "\xE3\x80\x82";
  const std::string zh = kChineseUtf8.substr(0, kChineseUtf8.find('\n'));
  // 대한민국의 수도는 서울이다.
  const std::string ko =
      "\xEB\x8C\x80\xED\x95\x9C\xEB\xAF\xBC\xEA\xB5\xAD\xEC\x9D\x98 \xEC\x88\x98\xEB\x8F\x84"
      "\xEB\x8A\x94 \xEC\x84\x9C\xEC\x9A\xB8\xEC\x9D\xB4\xEB\x8B\xA4.";
  // 春眠不覺曉，處處聞啼鳥。
  const std::string zht =
      "\xE6\x98\xA5\xE7\x9C\xA0\xE4\xB8\x8D\xE8\xA6\xBA\xE6\x9B\x89\xEF\xBC\x8C\xE8\x99\x95"
      "\xE8\x99\x95\xE8\x81\x9E\xE5\x95\xBC\xE9\xB3\xA5\xE3\x80\x82";
  const struct {
    const char *set;
    std::string line;
  } kBooks[] = {{"SHIFT_JIS", ja}, {"GBK", zh},    {"GB18030", zh},
                {"BIG5", zht},     {"EUC-KR", ko}, {"UTF-8", ja}};
  for (const auto &b : kBooks) {
    std::string long_line;
    while (long_line.size() < 120000) long_line += b.line;  // over 64 KB in any of them
    std::string text = b.line + "\nChapter 2\n" + long_line + "\n" + b.line + "\n";
    WriteFile(File("in.txt"), text);
    Result e = Run(std::string("export in.txt -o b.pdb -q -b '^Chapter' -e ") + b.set);
    ASSERT_EQ(e.status, 0) << b.set << e.err;
    EXPECT_EQ(e.err, "") << b.set;
    Result i = Run(std::string("import b.pdb -e ") + b.set);
    ASSERT_EQ(i.status, 0) << b.set << i.err;
    EXPECT_EQ(i.out, text) << b.set;
    ASSERT_EQ(Run(std::string("import b.pdb -o b.html -e ") + b.set).status, 0);
    EXPECT_NE(ReadFile(File("b.html")).find(long_line), std::string::npos) << b.set;
    // The bookmark counts bytes: it points at its line in any set.
    EXPECT_NE(Run(std::string("info b.pdb -e ") + b.set).out.find("Chapter 2"), std::string::npos);
  }
  // Guessed: what the import reads without being told.
  for (const auto &b : kBooks) {
    std::string text;
    for (int k = 0; k < 40; ++k) text += b.line + "\n";
    WriteFile(File("in.txt"), text);
    ASSERT_EQ(Run(std::string("export in.txt -o g.pdb -e ") + b.set).status, 0);
    EXPECT_EQ(Run("import g.pdb").out, text) << b.set;
  }
}

// A file larger than any database's text is refused before it is read:
// a sparse file of NULs, which the reading would otherwise take minutes on.
TEST_F(Tool, FileLargerThanAnyDatabaseIsRefusedUnread) {
  const uint64_t largest = uint64_t{8} * 65534 * 4096;
  FILE *f = std::fopen(File("huge.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(largest + 1)), 0);
  std::fclose(f);
  for (const char *args : {"", "-e CP1251 -i UTF-16LE"}) {
    Result e = Run(std::string("export huge.txt -o b.pdb ") + args);
    EXPECT_EQ(e.status, 1) << args;
    EXPECT_NE(e.err.find("huge.txt: the file (" + std::to_string(largest + 1) +
                         " bytes) holds more text than one PalmDOC database takes"),
              std::string::npos)
        << e.err;
    EXPECT_FALSE(FileExists(File("b.pdb")));
  }
}

// A document from a pipe is built twice for the set's choice: the second
// reading finds the whole document again, not an empty pipe.
TEST_F(Tool, DocumentFromAPipeIsChosenForAndKept) {
  // "# Глава\n\nТекст.\n"
  WriteFile(File("in.md"),
            "# \xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0\n\n\xD0\xA2\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82"
            ".\n");
  std::string cmd = "cd " + Quote(File("")) + " && cat in.md | " + Quote(PALMDOC_TOOL) +
                    " export - --from markdown -o b.pdb 2>err.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(File("err.txt"));
  EXPECT_NE(ReadFile(File("err.txt")).find("book set WINDOWS-1251, chosen from the text"),
            std::string::npos);
  EXPECT_NE(Run("import b.pdb").out.find("\xD0\xA2\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82."),
            std::string::npos);
}

// The language an HTML page or EPUB says, from the book's set where a set
// is made for one language.
TEST_F(Tool, LanguageFromTheBooksSet) {
  const struct {
    const char *set, *language;
  } kCases[] = {{"WINDOWS-1254", "tr"},  {"SHIFT_JIS", "ja"}, {"BIG5", "zh-Hant"},
                {"WINDOWS-1250", "und"}, {"UTF-8", "und"},    {"CP1251", "ru"}};
  WriteFile(File("in.txt"), "text\n");
  for (const auto &c : kCases) {
    ASSERT_EQ(Run(std::string("export in.txt -o b.pdb -e ") + c.set).status, 0) << c.set;
    ASSERT_EQ(Run(std::string("import b.pdb -o b.html -e ") + c.set).status, 0) << c.set;
    EXPECT_NE(ReadFile(File("b.html")).find(std::string("lang=\"") + c.language + "\""),
              std::string::npos)
        << c.set;
  }
}

}  // namespace

// Every set the tool offers, both ways: a text that ends in a letter of the
// set, written as a book in it and read back, and read from a file in it.
// A decoder with state (glibc's CP1255 holds a Hebrew letter back for a
// combining mark) loses that last letter unless each conversion is ended.
struct SetCase {
  const char *set;
  std::string text;  // UTF-8, all of it in the set
};
void PrintTo(const SetCase &c, std::ostream *os) { *os << c.set; }

class EverySet : public Tool, public testing::WithParamInterface<SetCase> {};

TEST_P(EverySet, BookAndInputRoundTripExactly) {
  const SetCase &c = GetParam();
  const std::string set = c.set;
  WriteFile(File("in.txt"), c.text);
  Result e = Run("export in.txt -o book.pdb --encoding " + set);
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err.find("no form in"), std::string::npos) << e.err;
  for (const char *to : {"txt", "html"}) {
    Result i = Run("import book.pdb --encoding " + set + " -o back." + to);
    ASSERT_EQ(i.status, 0) << to << ": " << i.err;
  }
  EXPECT_EQ(ReadFile(File("back.txt")), c.text);
  std::string html = ReadFile(File("back.html"));
  std::string lastLine = c.text.substr(c.text.rfind('\n', c.text.size() - 2) + 1);
  lastLine.pop_back();
  EXPECT_NE(html.find(lastLine), std::string::npos) << html;

  // The same text as a file in the set, read with --input-encoding, written
  // as a UTF-8 book.
  tool::Losses losses;
  WriteFile(File("in-set.txt"), tool::Converter("UTF-8", set).Convert(c.text, &losses));
  ASSERT_EQ(losses.total(), 0u);
  Result u = Run("export in-set.txt -o utf8.pdb --encoding UTF-8 --input-encoding " + set);
  ASSERT_EQ(u.status, 0) << u.err;
  EXPECT_EQ(Run("import utf8.pdb --encoding UTF-8").out, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, EverySet,
    testing::Values(
        SetCase{"WINDOWS-1252",
                "Caf\xC3\xA9 cr\xC3\xA8me\nna\xC3\xAFve \xC3\xA9"
                "\n"},
        SetCase{"WINDOWS-1250", "\xC5\x81\xC3\xB3\x64\xC5\xBA\nmiasto \xC5\xBC\n"},
        SetCase{"WINDOWS-1251", "\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0\n\xD0\xB5\xD1\x91\n"},
        SetCase{"WINDOWS-1253", "\xCE\x97 \xCE\xB3\xCE\xBB\xCF\x8E\xCF\x83\xCF\x83\xCE\xB1\n"},
        SetCase{"WINDOWS-1254", "\xC4\xB0stanbul \xC4\x9F\n"},
        SetCase{"WINDOWS-1257", "Lietuvi\xC5\xB3 \xC4\x97\n"},
        // "Hebrew: שלום עולם" and a pointed "שָׁלוֹם": the last letter ends the text.
        SetCase{"WINDOWS-1255",
                "Hebrew: \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95"
                "\xD7\x9C\xD7\x9D\n\xD7\xA9\xD6\xB8\xD7\x81\xD7\x9C\xD7\x95"
                "\xD6\xB9\xD7\x9D\n"},
        // "Tiếng Việt": the marks CP1258 writes apart are joined again.
        SetCase{"CP1258", "Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t\n"},
        SetCase{"WINDOWS-1256", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\n"},
        SetCase{"KOI8-R", "\xD0\x9C\xD0\xB8\xD1\x80 \xE2\x94\x80\n\xD0\xAF\n"},
        SetCase{"ISO-8859-3",
                "\xC4\xA6"
                "ad \xC4\x9D\n"},
        SetCase{"ISO-8859-4", "\xC4\xB8 \xC5\xAB\n"}, SetCase{"ISO-8859-10", "\xC3\xB0 \xC5\x8B\n"},
        SetCase{"ISO-8859-13", "\xC4\x97 \xC5\xB3\n"},
        SetCase{"ISO-8859-14", "\xE1\xB8\x82 \xC5\xB5\n"},
        SetCase{"ISO-8859-16", "\xC8\x99i \xC8\x9B\n"},
        SetCase{"UTF-8", "\xE2\x80\x90 \xF0\x9F\x98\x80 \xE4\xB8\xAD\n"},
        // "C:\Windows ~ ～ 日本語": Shift_JIS is read as browsers read it.
        SetCase{"SHIFT_JIS", "C:\\Windows ~ \xEF\xBD\x9E \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n"},
        SetCase{"CP932", "\xE3\x81\x8B\xE3\x81\xAA \xE2\x85\xA0\n"},
        SetCase{"GBK", "\xE6\x98\xA5\xE7\x9C\xA0 \xE2\x82\xAC\n"},
        SetCase{"GB18030", "\xE6\x98\xA5 \xE2\x82\xAC \xF0\x9F\x98\x80\n"},
        SetCase{"BIG5", "\xE6\x98\xA5\xE7\x9C\xA0\xE4\xB8\x8D\xE8\xA6\xBA\n"},
        // "한국어 똠방각하": 똠 is in Unified Hangul, not in KS X 1001.
        SetCase{"EUC-KR", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\x98\xA0\xEB\xB0\xA9\n"}),
    [](const testing::TestParamInfo<SetCase> &i) {
      std::string n;
      for (const char *p = i.param.set; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });
