// The tool's text units on their own: reading lines in any character set,
// joining hard-wrapped lines into paragraphs, bookmark patterns on UTF-8,
// guessing a book's set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_util.h"
#include "tool/files/input.h"
#include "tool/text/book_set.h"
#include "tool/text/bookmarks.h"
#include "tool/text/charset.h"
#include "tool/text/detect.h"
#include "tool/text/line_reader.h"
#include "tool/text/paragraphs.h"
#include "tool/text/utf8.h"

namespace {

using tool::LineReader;
using tool::ParagraphMode;

struct Read {
  LineReader::Status status = LineReader::Status::kEnd;
  std::vector<std::string> lines;
  std::string encoding, bad;
  LineReader::Source source = LineReader::Source::kGiven;
  size_t controls = 0;
};

// Reads all lines of in; pieces of one line are put together again, and
// their flags and columns checked on the way.
Read ReadAll(FILE *in, const std::string &encoding) {
  Read r;
  LineReader reader(in, encoding);
  EXPECT_TRUE(reader.Start());
  LineReader::Piece piece;
  std::string line;
  uint64_t column = 1;
  while ((r.status = reader.Next(&piece)) == LineReader::Status::kPiece) {
    EXPECT_EQ(piece.first, line.empty() && column == 1);
    EXPECT_EQ(piece.column, column);
    EXPECT_LE(piece.text.size(), LineReader::kPiece);
    line.append(piece.text);
    column += piece.text.size();  // the tests' long lines are ASCII
    if (piece.last) {
      r.lines.push_back(line);
      line.clear();
      column = 1;
    }
  }
  r.encoding = reader.encoding();
  r.source = reader.source();
  r.bad = reader.badText();
  r.controls = reader.controlsRemoved();
  return r;
}

// Through a regular file, which auto may read twice.
Read ReadFileText(const std::string &bytes, const std::string &encoding = "auto") {
  testing_util::TempDir dir;
  std::string path = dir.File("in.txt");
  testing_util::WriteFile(path, bytes);
  FILE *f = std::fopen(path.c_str(), "rb");
  Read r = ReadAll(f, encoding);
  std::fclose(f);
  return r;
}

// Through a stream that cannot be read twice.
Read ReadStream(const std::string &bytes, const std::string &encoding = "auto") {
  std::string copy = bytes;
  FILE *f = fmemopen(copy.empty() ? nullptr : &copy[0], copy.size(), "rb");
  Read r = ReadAll(f, encoding);
  std::fclose(f);
  return r;
}

using Lines = std::vector<std::string>;

struct LineCase {
  const char *name;
  std::string bytes, encoding;
  Lines lines;
  std::string found;  // the set in use afterwards
};
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class LineReaderCases : public testing::TestWithParam<LineCase> {};

TEST_P(LineReaderCases, LinesAsUtf8) {
  const LineCase &c = GetParam();
  Read r = ReadFileText(c.bytes, c.encoding);
  EXPECT_EQ(r.status, LineReader::Status::kEnd) << r.bad;
  EXPECT_EQ(r.lines, c.lines);
  EXPECT_EQ(r.encoding, c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LineReaderCases,
    testing::Values(
        LineCase{
            "every_line_end", "a\nb\r\nc\rd\r\re", "auto", {"a", "b", "c", "d", "", "e"}, "UTF-8"},
        LineCase{"bom_utf8_dropped",
                 "\xEF\xBB\xBF"
                 "caf\xC3\xA9\n",
                 "auto",
                 {"caf\xC3\xA9"},
                 "UTF-8"},
        LineCase{"bom_kept_by_explicit_utf8_dropped", "\xEF\xBB\xBFx\n", "UTF-8", {"x"}, "UTF-8"},
        LineCase{"utf16le_bom",
                 std::string("\xFF\xFEh\0i\0\n\0\xE9\0\r\0\n\0", 14),
                 "auto",
                 {"hi", "\xC3\xA9"},
                 "UTF-16LE"},
        LineCase{
            "utf16be_bom", std::string("\xFE\xFF\0h\0\r\0x", 8), "auto", {"h", "x"}, "UTF-16BE"},
        LineCase{"utf32le_bom",
                 std::string("\xFF\xFE\0\0z\0\0\0\n\0\0\0", 12),
                 "auto",
                 {"z"},
                 "UTF-32LE"},
        LineCase{"latin1_detected",
                 "Caf\xE9 cr\xE8me br\xFBl\xE9"
                 "e \xE0 la fran\xE7"
                 "aise.\n",
                 "auto",
                 {"Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                  "e \xC3\xA0 la fran\xC3\xA7"
                  "aise."},
                 "WINDOWS-1252"},
        LineCase{"given_set", "\xCC\xE8\xF0\n", "CP1251", {"\xD0\x9C\xD0\xB8\xD1\x80"}, "CP1251"},
        // A CR that ends the first block read: the LF in the next is its pair.
        LineCase{"cr_lf_across_blocks",
                 std::string(65535, 'x') + "\r\ny\n",
                 "UTF-8",
                 {std::string(65535, 'x'), "y"},
                 "UTF-8"},
        LineCase{"long_line_in_pieces",
                 std::string(200000, 'x') + "\nend",
                 "UTF-8",
                 {std::string(200000, 'x'), "end"},
                 "UTF-8"},
        LineCase{"empty", "", "auto", {}, "UTF-8"}),
    [](const testing::TestParamInfo<LineCase> &i) { return std::string(i.param.name); });

TEST(LineReader, ControlBytesAreRemovedAndCounted) {
  Read r =
      ReadFileText(std::string("a\0b\x01\x08"
                               "c\td\x0C\n",
                               10));
  EXPECT_EQ(r.lines, Lines({"abc\td\x0C"}));
  EXPECT_EQ(r.controls, 3u);
}

// Bytes that do not fit the set stop the reading at their line and column;
// nothing is swallowed.
TEST(LineReader, BadBytesNamedByLineAndColumn) {
  Read r = ReadFileText("first\nCaf\xE9 cr\xE8me\n", "UTF-8");
  EXPECT_EQ(r.status, LineReader::Status::kBadText);
  EXPECT_EQ(r.bad, "line 2, column 4: byte 0xE9 is not valid UTF-8");
  EXPECT_EQ(r.lines, Lines({"first"}));

  r = ReadFileText("ok \xC3", "UTF-8");
  EXPECT_EQ(r.status, LineReader::Status::kBadText);
  EXPECT_EQ(r.bad, "line 1, column 4: the text ends inside a character (0xC3) of UTF-8");

  // 0x81 is no character of Windows-1252.
  r = ReadFileText("\xC9t\xE9\nx\x81y\n", "WINDOWS-1252");
  EXPECT_EQ(r.status, LineReader::Status::kBadText);
  EXPECT_EQ(r.bad, "line 2, column 2: byte 0x81 is not valid WINDOWS-1252");
}

// A regular file is UTF-8 only if all of it is; a stream is judged by its
// first megabyte, and a later bad byte is an error, not a quiet guess.
TEST(LineReader, LateNonUtf8Byte) {
  std::string text = std::string(3 << 20, 'a') + "\nd\xE9j\xE0 vu\n";
  Read file = ReadFileText(text);
  EXPECT_EQ(file.status, LineReader::Status::kEnd);
  EXPECT_NE(file.source, LineReader::Source::kUtf8);
  ASSERT_EQ(file.lines.size(), 2u);
  EXPECT_EQ(file.lines[1], "d\xC3\xA9j\xC3\xA0 vu");

  Read stream = ReadStream(text);
  EXPECT_EQ(stream.status, LineReader::Status::kBadText);
  EXPECT_EQ(stream.bad, "line 2, column 2: byte 0xE9 is not valid UTF-8");
}

// What WatchUtf8 is handed: all of a text found to be UTF-8 by reading it
// whole, in pieces that end between characters, and the lines as they are
// read after it; nothing it may rely on otherwise.
struct WatchCase {
  const char *name;
  std::string bytes, encoding;
  bool stream;
  bool whole;  // the watcher saw all of the bytes
};
void PrintTo(const WatchCase &c, std::ostream *os) { *os << c.name; }

class LineReaderWatch : public testing::TestWithParam<WatchCase> {};

TEST_P(LineReaderWatch, SeesAWholeUtf8TextOrSaysItDidNot) {
  const WatchCase &c = GetParam();
  testing_util::TempDir dir;
  std::string path = dir.File("in.txt");
  testing_util::WriteFile(path, c.bytes);
  std::string copy = c.bytes;
  FILE *f = c.stream ? fmemopen(&copy[0], copy.size(), "rb") : std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string seen;
  size_t pieces = 0;
  {
    LineReader reader(f, c.encoding);
    reader.WatchUtf8([&](std::string_view text) {
      size_t valid = 0;
      EXPECT_EQ(tool::utf8::Validate(text.data(), text.size(), &valid), tool::utf8::Check::kValid);
      seen.append(text);
      ++pieces;
    });
    ASSERT_TRUE(reader.Start());
    EXPECT_EQ(reader.wholeTextSeen(), c.whole);
    // (Compared as a whole: a 3 MB difference is not worth printing.)
    if (c.whole) {
      EXPECT_TRUE(seen == c.bytes) << seen.size() << " bytes seen of " << c.bytes.size();
    }
    // The lines that follow are the text's, from its start.
    LineReader::Piece piece;
    std::string text;
    while (reader.Next(&piece) == LineReader::Status::kPiece) {
      text.append(piece.text);
      if (piece.last) text += "\n";
    }
    if (c.whole) {
      EXPECT_TRUE(text == c.bytes) << text.size() << " bytes read of " << c.bytes.size();
    }
  }
  std::fclose(f);
  if (c.whole && c.bytes.size() > (1u << 20)) {
    EXPECT_GT(pieces, 2u);
  }
}

// A multi-byte character at every 64 KB boundary of the reads.
std::string StraddlingText() {
  std::string text;
  while (text.size() < (3u << 20)) {
    text += std::string(65535 - text.size() % 65536, 'a');
    text += "\xE2\x80\x94\n";  // U+2014 over the boundary
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LineReaderWatch,
    testing::Values(WatchCase{"short_file", "caf\xC3\xA9\nna\xC3\xAFve\n", "auto", false, true},
                    WatchCase{"short_stream", "caf\xC3\xA9\n", "auto", true, true},
                    WatchCase{"long_file_straddling", StraddlingText(), "auto", false, true},
                    // A stream over a megabyte is judged by its first megabyte.
                    WatchCase{"long_stream", StraddlingText(), "auto", true, false},
                    WatchCase{"late_latin1_byte", std::string(3 << 20, 'a') + "\nd\xE9j\xE0 vu\n",
                              "auto", false, false},
                    WatchCase{"byte_order_mark",
                              "\xEF\xBB\xBF"
                              "caf\xC3\xA9\n",
                              "auto", false, false},
                    WatchCase{"set_given", "caf\xC3\xA9\n", "UTF-8", false, false}),
    [](const testing::TestParamInfo<WatchCase> &i) { return std::string(i.param.name); });

// ---- Paragraphs --------------------------------------------------------------

// Writes paragraphs as [text], marks as <name>.
class Recorder : public tool::ParagraphSink {
 public:
  void StartParagraph() override { out += "["; }
  void Mark(const std::string &name) override { out += "<" + name + ">"; }
  void Text(std::string_view bytes) override { out.append(bytes); }
  void EndParagraph() override { out += "]"; }
  std::string out;
};

// Lines separated by \n; a line "#name" puts a mark before the next line.
std::string Shape(ParagraphMode mode, const std::string &text, ParagraphMode *chosen = nullptr) {
  Recorder r;
  tool::ParagraphShaper shaper(mode, &r);
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line[0] == '#') {
      shaper.Mark(line.substr(1));
      continue;
    }
    // Two pieces when it is long enough: the rule must not care.
    size_t half = line.size() / 2;
    std::string_view view = line;
    shaper.LineText(view.substr(0, half));
    shaper.LineText(view.substr(half));
    shaper.LineEnd();
  }
  shaper.Finish();
  if (chosen) *chosen = shaper.mode();
  return r.out;
}

struct ShapeCase {
  const char *name;
  ParagraphMode mode;
  std::string text, shaped;
};
void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

class Shaping : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shaping, Paragraphs) {
  EXPECT_EQ(Shape(GetParam().mode, GetParam().text), GetParam().shaped);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Shaping,
    testing::Values(
        ShapeCase{"line_keeps_everything", ParagraphMode::kLine, "a \n\n  b\n", "[a ][][  b]"},
        ShapeCase{"blank_joins", ParagraphMode::kBlank, "one  \n  two\n\nthree\nfour  \n",
                  "[one two][][three four  ]"},
        ShapeCase{"indent_starts", ParagraphMode::kIndent, "  one\ntwo\n\tthree\nfour\n",
                  "[  one two][\tthree four]"},
        ShapeCase{"mark_stands_alone", ParagraphMode::kBlank, "#Ch 1\nChapter 1\nText\nmore\n",
                  "[<Ch 1>Chapter 1][Text more]"},
        ShapeCase{"mark_in_line_mode", ParagraphMode::kLine, "a\n#m\nb\n", "[a][<m>b]"}),
    [](const testing::TestParamInfo<ShapeCase> &i) { return std::string(i.param.name); });

// A book hard-wrapped at 70 columns, its paragraphs separated by blank lines,
// with a short stanza and a list of contents in it.
std::string WrappedBook() {
  std::string para =
      "It was the best of times, it was the worst of times, it was the age of\n"
      "wisdom, it was the age of foolishness, it was the epoch of belief, it\n"
      "was the epoch of incredulity, it was the season of Light.\n\n";
  std::string book = "CONTENTS\nI. The Period\nII. The Mail\nIII. The Night Shadows\n\n";
  for (int i = 0; i < 6; ++i) book += para;
  book += "    Tyger Tyger, burning bright,\n    In the forests of the night;\n\n";
  return book + para;
}

TEST(Shaping, AutoChoosesBlankAndKeepsShortLines) {
  ParagraphMode chosen;
  std::string shaped = Shape(ParagraphMode::kAuto, WrappedBook(), &chosen);
  EXPECT_EQ(chosen, ParagraphMode::kBlank);
  EXPECT_EQ(shaped.rfind("[CONTENTS][I. The Period][II. The Mail][III. The Night Shadows][]", 0),
            0u)
      << shaped;
  EXPECT_NE(shaped.find("[It was the best of times, it was the worst of times, it was the age of "
                        "wisdom, it was the age of foolishness, it was the epoch of belief, it "
                        "was the epoch of incredulity, it was the season of Light.][]"),
            std::string::npos)
      << shaped;
  EXPECT_NE(shaped.find("[    Tyger Tyger, burning bright,][    In the forests of the night;]"),
            std::string::npos)
      << shaped;
}

TEST(Shaping, AutoLeavesUnwrappedAndVerseNumberedTextsAlone) {
  // One paragraph a line already: long lines of every length.
  std::string unwrapped;
  for (int i = 0; i < 20; ++i) unwrapped += std::string(40 + i * 13, 'w') + "\n";
  ParagraphMode chosen;
  EXPECT_EQ(Shape(ParagraphMode::kAuto, unwrapped, &chosen),
            Shape(ParagraphMode::kLine, unwrapped));
  EXPECT_EQ(chosen, ParagraphMode::kLine);
  // Wrapped, but with neither blank nor indented lines to tell paragraphs.
  std::string verses;
  for (int i = 1; i <= 20; ++i)
    verses += "Ge1:" + std::to_string(i) +
              " And God said, Let there be light: and there was light. And God\nsaw the light.\n";
  EXPECT_EQ(Shape(ParagraphMode::kAuto, verses, &chosen), Shape(ParagraphMode::kLine, verses));
  EXPECT_EQ(chosen, ParagraphMode::kLine);
}

// ---- Bookmarks ---------------------------------------------------------------

class Bookmarks : public testing::Test {
 protected:
  void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(Bookmarks, CharactersNotBytesAndGroupsName) {
  tool::BookmarkPatterns p;
  std::string error;
  ASSERT_TRUE(p.Add("^Глава [0-9]+$", &error)) << error;
  ASSERT_TRUE(p.Add("^[[:upper:]]{5}$", &error)) << error;  // five letters, of any script
  ASSERT_TRUE(p.Add("^BOOK ([^.]*)\\.", &error)) << error;
  ASSERT_TRUE(p.Add("^never", &error)) << error;
  std::string name;
  EXPECT_TRUE(p.Match("Глава 12", &name));
  EXPECT_EQ(name, "Глава 12");
  EXPECT_TRUE(p.Match("ΑΒΓΔΕ", &name));  // ten bytes
  EXPECT_FALSE(p.Match("ΑΒΓΔ", &name));
  EXPECT_TRUE(p.Match("BOOK  The First . of many", &name));
  EXPECT_EQ(name, "The First");  // the group, trimmed
  EXPECT_EQ(p.Unmatched(), std::vector<std::string>({"^never"}));
  EXPECT_FALSE(p.Add("(unclosed", &error));
  EXPECT_FALSE(error.empty());
}

// ---- A book's set ------------------------------------------------------------

TEST(GuessTextSet, AsciiUtf8AndSingleByteBooks) {
  EXPECT_EQ(tool::GuessTextSet("plain").how, tool::SetGuess::kAscii);
  EXPECT_EQ(tool::GuessTextSet("caf\xC3\xA9").name, "UTF-8");
  // Russian in CP1251: "Все счастливые семьи похожи друг на друга, каждая
  // несчастливая семья несчастлива по-своему."
  std::string ru =
      "\xC2\xF1\xE5 \xF1\xF7\xE0\xF1\xF2\xEB\xE8\xE2\xFB\xE5 \xF1\xE5\xEC\xFC\xE8 \xEF\xEE\xF5\xEE"
      "\xE6\xE8 \xE4\xF0\xF3\xE3 \xED\xE0 \xE4\xF0\xF3\xE3\xE0, \xEA\xE0\xE6\xE4\xE0\xFF \xED\xE5"
      "\xF1\xF7\xE0\xF1\xF2\xEB\xE8\xE2\xE0\xFF \xF1\xE5\xEC\xFC\xFF \xED\xE5\xF1\xF7\xE0\xF1\xF2"
      "\xEB\xE8\xE2\xE0 \xEF\xEE-\xF1\xE2\xEE\xE5\xEC\xF3.";
  tool::SetGuess guess = tool::GuessTextSet(ru);
  EXPECT_EQ(guess.how, tool::SetGuess::kDetected);
  EXPECT_EQ(guess.name, "WINDOWS-1251");
  EXPECT_TRUE(tool::IsSingleByteAsciiSet("CP1251"));
  EXPECT_TRUE(tool::IsSingleByteAsciiSet("KOI8-R"));
  EXPECT_FALSE(tool::IsSingleByteAsciiSet("UTF-8"));
  EXPECT_FALSE(tool::IsSingleByteAsciiSet("UTF-16"));
  EXPECT_FALSE(tool::IsSingleByteAsciiSet("SHIFT_JIS"));
}

// uchardet's answer corrected by what the bytes say.
TEST(CorrectGuess, PrefersTheSetsWritersUse) {
  const struct {
    const char *found;
    size_t fed, high, c1, typographic;
    const char *expected;
  } kCases[] = {
      // Bullets and ellipses alone, in a short list or a long page.
      {"ISO-8859-7", 300, 40, 40, 40, "WINDOWS-1252"},
      {"WINDOWS-1250", 100000, 200, 120, 190, "WINDOWS-1252"},
      // Bytes 0x80..0x9F: the Windows set of the script.
      {"ISO-8859-7", 1000, 400, 10, 0, "WINDOWS-1253"},
      {"ISO-8859-2", 1000, 300, 5, 10, "WINDOWS-1250"},
      {"ISO-8859-5", 1000, 500, 3, 0, "WINDOWS-1251"},
      {"MAC-CYRILLIC", 1000, 500, 100, 0, "WINDOWS-1251"},
      // Without them the answer stands.
      {"ISO-8859-7", 1000, 400, 0, 0, "ISO-8859-7"},
      {"WINDOWS-1251", 1000, 500, 50, 10, "WINDOWS-1251"},
      // A few Polish letters among typographic bytes: not mostly typographic.
      {"WINDOWS-1250", 1000, 30, 0, 12, "WINDOWS-1250"},
      {"ISO-8859-1", 1000, 300, 0, 0, "WINDOWS-1252"},
      {"MACINTOSH", 1000, 20, 0, 0, "WINDOWS-1252"},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(tool::CorrectGuess(c.found, c.fed, c.high, c.c1, c.typographic), c.expected)
        << c.found << " " << c.high << "/" << c.fed;
}

// A few characters of an East Asian text, which uchardet takes for Western
// ones, are told by their byte structure; Western and Cyrillic words whose
// bytes happen to pair up are not taken for them.
TEST(EastAsianSetOf, TellsShortTextsByTheirStructure) {
  auto in = [](const char *set, const std::string &utf8) {
    return tool::Converter("UTF-8", set).Convert(utf8);
  };
  const std::string spring = "\xE6\x98\xA5\xE7\x9C\xA0\xE4\xB8\x8D\xE8\xA7\x89\xE6\x99\x93";
  const std::string springTrad = "\xE6\x98\xA5\xE7\x9C\xA0\xE4\xB8\x8D\xE8\xA6\xBA\xE6\x9B\x89";
  const std::string japanese =
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86"
      "\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88";  // 日本語のテキスト
  const std::string korean =
      "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8D\xEC\x8A\xA4"
      "\xED\x8A\xB8";  // 한국어 텍스트
  const struct {
    std::string bytes;
    const char *hint, *expected;
  } kCases[] = {
      {in("GBK", spring), "", "GBK"},
      {in("BIG5", springTrad), "", "BIG5"},
      {in("CP932", japanese), "", "SHIFT_JIS"},
      {in("CP949", korean), "", "EUC-KR"},
      // Where two sets fit alike, uchardet's answer decides.
      {in("CP949", korean), "UHC", "EUC-KR"},
      {in("WINDOWS-1252", "na\xC3\xAFve \xC3\xA9l\xC3\xA8ve caf\xC3\xA9"), "", ""},
      {in("WINDOWS-1252", "\xC3\x80 LA CARTE \xC3\x89T\xC3\x89"), "", ""},
      {in("WINDOWS-1251", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), "", ""},
      {"one \xE4 alone", "", ""},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(tool::EastAsianSetOf(c.bytes, c.hint), c.expected) << c.bytes;
  // Over uchardet's answer for a short text: Chinese read as Greek is
  // capitals after small letters and symbols; real Greek and Russian stand.
  const std::string hello = "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C";  // 你好世界
  EXPECT_EQ(tool::EastAsianRescue(in("GBK", hello), "ISO-8859-7", true), "GBK");
  EXPECT_EQ(tool::EastAsianRescue(in("GBK", hello), "ISO-8859-7", false), "");
  EXPECT_EQ(tool::EastAsianRescue(
                in("ISO-8859-7", "\xCE\x97 \xCE\xB3\xCE\xBB\xCF\x8E\xCF\x83\xCF\x83\xCE\xB1"),
                "ISO-8859-7", true),
            "");
  EXPECT_EQ(
      tool::EastAsianRescue(in("WINDOWS-1251", "\xD0\xA0\xD0\xB0\xD0\xB7 \xD0\xB4\xD0\xB2\xD0\xB0"),
                            "WINDOWS-1251", true),
      "");
  // And GuessTextSet calls such a guess short.
  tool::SetGuess g = tool::GuessTextSet(in("GBK", spring) + "\n");
  EXPECT_EQ(g.name, "GBK");
  EXPECT_EQ(g.how, tool::SetGuess::kShort);
}

// The export's read-back: the set an import would guess against the set
// the book was written in, word by word.
TEST(ReadBackWarning, SaysHowABookWouldReadBack) {
  // "CafÃ©" in Windows-1252 is valid UTF-8, which an import takes it for.
  std::string mojibake = "Caf\xC3\xA9 au lait, caf\xC3\xA9 noir\n";
  EXPECT_EQ(tool::ReadBackWarning(mojibake, true, "WINDOWS-1252"),
            "reads back as UTF-8, not WINDOWS-1252: 2 words would read differently (the first: "
            "'Caf\xC3\x83\xC2\xA9' as 'Caf\xC3\xA9'); import with --encoding WINDOWS-1252");
  EXPECT_TRUE(tool::IsReadBackWarning(tool::ReadBackWarning(mojibake, false, "WINDOWS-1252")));
  EXPECT_NE(tool::ReadBackWarning(mojibake, false, "WINDOWS-1252").find("of its first 0 KB"),
            std::string::npos);
  // Read back as written: ASCII in any set, a set under another name, a
  // Cyrillic book uchardet recognises.
  EXPECT_EQ(tool::ReadBackWarning("plain text\n", true, "KOI8-R"), "");
  std::string ru = tool::Converter("UTF-8", "WINDOWS-1251")
                       .Convert(
                           "\xD0\x92\xD1\x81\xD0\xB5 \xD1\x81\xD1\x87\xD0\xB0\xD1\x81\xD1\x82"
                           "\xD0\xBB\xD0\xB8\xD0\xB2\xD1\x8B\xD0\xB5 \xD1\x81\xD0\xB5\xD0\xBC"
                           "\xD1\x8C\xD0\xB8 \xD0\xBF\xD0\xBE\xD1\x85\xD0\xBE\xD0\xB6\xD0\xB8 "
                           "\xD0\xB4\xD1\x80\xD1\x83\xD0\xB3 \xD0\xBD\xD0\xB0 \xD0\xB4\xD1\x80"
                           "\xD1\x83\xD0\xB3\xD0\xB0.\n");
  EXPECT_EQ(tool::ReadBackWarning(ru, true, "CP1251"), "");
  std::string sjis = tool::Converter("UTF-8", "CP932")
                         .Convert("C:\\Windows \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n");
  EXPECT_EQ(tool::ReadBackWarning(sjis, true, "SHIFT_JIS"), "");
}

// UTF-16 and UTF-32 without a byte-order mark, by their NUL bytes; other
// texts with a NUL or two are not taken for them.
TEST(WideFormByNuls, TellsUtf16AndUtf32) {
  const std::string english = "It was the best of times, it was the worst of times.\n";
  const std::string polish =
      "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 "
      "ja\xC5\xBA\xC5\x84, \xC5\x81\xC3\xB3\x64\xC5\xBA.\n";
  const std::string russian =
      "\xD0\x92\xD1\x81\xD0\xB5 \xD1\x81\xD1\x87\xD0\xB0\xD1\x81\xD1\x82\xD0\xBB\xD0\xB8\xD0\xB2"
      "\xD1\x8B\xD0\xB5 \xD1\x81\xD0\xB5\xD0\xBC\xD1\x8C\xD0\xB8 \xD0\xBF\xD0\xBE\xD1\x85\xD0\xBE"
      "\xD0\xB6\xD0\xB8.\n";
  const struct {
    std::string utf8;
    const char *form, *expected;
  } kCases[] = {
      {english, "UTF-16LE", "UTF-16LE"}, {english, "UTF-16BE", "UTF-16BE"},
      {polish, "UTF-16LE", "UTF-16LE"},  {russian, "UTF-16BE", "UTF-16BE"},
      {english, "UTF-32LE", "UTF-32LE"}, {polish, "UTF-32BE", "UTF-32BE"},
  };
  for (const auto &c : kCases) {
    std::string wide = tool::Converter("UTF-8", c.form).Convert(c.utf8);
    EXPECT_EQ(tool::WideFormByNuls(wide), c.expected) << c.form;
  }
  EXPECT_EQ(tool::WideFormByNuls(english), "");
  EXPECT_EQ(tool::WideFormByNuls(std::string("a\0b\x01\x08"
                                             "c\td\x0C\n",
                                             10)),
            "");
  EXPECT_EQ(tool::WideFormByNuls(english + std::string(1, '\0') + english), "");
  // A NUL-padded binary: NULs everywhere is no text.
  EXPECT_EQ(tool::WideFormByNuls(std::string(64, '\0')), "");
}

// The book's set: the first of the list that holds every character fed.
TEST(BookSetChooser, FirstSetThatHoldsEverything) {
  const struct {
    std::vector<std::string> pieces;
    const char *expected;
  } kCases[] = {
      {{}, "WINDOWS-1252"},
      {{"plain ASCII"}, "WINDOWS-1252"},
      {{"caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\xA2 \xE2\x82\xAC"}, "WINDOWS-1252"},
      {{"\xC5\x81\xC3\xB3\x64\xC5\xBA"}, "WINDOWS-1250"},
      // Russian and a Polish letter: no single set holds both.
      {{"\xD0\x9C\xD0\xB8\xD1\x80", "\xC5\x81"}, "UTF-8"},
      {{"\xD0\x9C\xD0\xB8\xD1\x80"}, "WINDOWS-1251"},
      {{"Rom\xC3\xA2n\xC4\x83: \xC8\x99i \xC8\x9B"}, "ISO-8859-16"},  // ș and ț with commas
      {{"\xE4\xB8\xAD\xE6\x96\x87"}, "UTF-8"},
      // A character cut off at the end of a piece is left alone.
      {{"\xD0\x9C\xD0"}, "WINDOWS-1251"},
  };
  for (const auto &c : kCases) {
    tool::BookSetChooser chooser;
    for (const std::string &p : c.pieces) chooser.Feed(p);
    EXPECT_EQ(chooser.Choose(), c.expected) << (c.pieces.empty() ? "" : c.pieces[0]);
  }
}

// When no single-byte set holds a text, the characters that kept it from
// the closest one, and what that one would write for them.
TEST(BookSetChooser, SaysWhyNoSetHoldsTheText) {
  const struct {
    std::string text;
    const char *expected;
  } kCases[] = {
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC5\x81\xC3\xB3\x64\xC5\xBA",
       "no single-byte set holds U+0141 '\xC5\x81', U+00F3 '\xC3\xB3' and U+017A '\xC5\xBA'; "
       "WINDOWS-1251 would write them as 'L', 'o' and 'z'"},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6\xE4\xB8\xB2",
       "no single-byte set holds U+4E2D '\xE4\xB8\xAD', U+6587 '\xE6\x96\x87', U+5B57 "
       "'\xE5\xAD\x97' and 2 more"},
      {"caf\xC3\xA9", ""},
  };
  // Transliteration follows the locale's character type, as in the tool.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const auto &c : kCases) {
    tool::BookSetChooser chooser;
    chooser.Feed(c.text);
    EXPECT_EQ(chooser.WhyNoneHolds(tool::AutoBookSets()), c.expected) << c.text;
  }
  std::setlocale(LC_CTYPE, "C");
}

// Where a buffer may be cut in a set of several bytes a character: before a
// character the buffer ends inside, never more than one character's bytes.
TEST(WholeCharacters, CutsOnlyACharacterLeftShort) {
  const struct {
    const char *set;
    std::string bytes;
    size_t whole;
  } kCases[] = {
      {"UTF-8", "abc", 3},
      {"UTF-8", "ab\xE2\x80", 2},             // an ellipsis cut after two of its bytes
      {"UTF-8", "\xF0\x9F\x98", 0},           // a four-byte character cut short
      {"UTF-8", "a\xFF\xFE!", 4},             // stray bytes are characters of their own
      {"UTF-8", "a\xFD\xA0\xA0\xA0\x89", 6},  // an old six-byte form: no character of ours
      {"UTF-8", "a\xF8\x88\x80\x80\x80", 6},  // and the five-byte one
      {"SHIFT_JIS", "a\x82", 1},
      {"GBK", "\xD6\xD0\xCE", 2},
      {"WINDOWS-1252", "\xE2\x80", 2},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(tool::WholeCharacters(c.set, c.bytes), c.whole) << c.set << " " << c.bytes.size();
}

// The white space of each set, at a line's start and end.
TEST(WhiteSpace, UnicodeSpacesOfTheSet) {
  const struct {
    const char *set;
    std::string line;
    size_t leading, textEnd;
  } kCases[] = {
      {"WINDOWS-1252", "\xA0 \txy\xA0", 3, 5},
      {"UTF-8", "\xC2\xA0\xE3\x80\x80x\xE2\x80\x83 ", 5, 6},
      {"UTF-8", "\xC2\xA0\xC2\xA0", 4, 0},
      // In Shift_JIS the ideographic space (81 40) is found at a line's
      // start only: "@" after a lead byte 81 may end another character.
      {"SHIFT_JIS", "\x81\x40x\x81\x40", 2, 5},
      {"KOI8-R", "\x9Ax", 1, 2},  // KOI8-R's no-break space is 0x9A
  };
  for (const auto &c : kCases) {
    tool::WhiteSpace white(c.set);
    EXPECT_EQ(white.Leading(c.line), c.leading) << c.set;
    EXPECT_EQ(white.TextEnd(c.line), c.textEnd) << c.set;
  }
}

// The loss report names the first character lost; one that is not UTF-8
// (a stray byte of the input) is shown by its bytes, never as ''.
struct ShownCase {
  const char *name;
  std::string character;
  const char *said;
};

class LossReport : public testing::TestWithParam<ShownCase> {};

TEST_P(LossReport, NamesTheFirstCharacterReadably) {
  tool::Losses l;
  l.replaced = 1;
  l.firstOffset = 0;
  l.firstCharacter = GetParam().character;
  l.firstForm = "?";
  std::string said = tool::DescribeLosses(l, "ISO-8859-1");
  EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LossReport,
    testing::Values(ShownCase{"utf8", "\xE2\x82\xAC", "(the first: '\xE2\x82\xAC' as '?')"},
                    ShownCase{"stray_byte", "\xFF", "(the first: the byte 0xFF as '?')"},
                    ShownCase{"cut_sequence", "\xE2\x82",
                              "(the first: the bytes 0xE2 0x82 as '?')"},
                    ShownCase{"nothing", "", "(the first: a character as '?')"}),
    [](const testing::TestParamInfo<ShownCase> &i) { return std::string(i.param.name); });

// A stream copied so that it can be read twice stops at a limit: the
// export's choice of a book's set never fills the temporary folder with
// more than a database could hold.
TEST(SpooledInput, StopsPastItsLimit) {
  for (size_t bytes : {size_t{10}, size_t{11}}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string data(bytes, 'x');
    ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fds[1]);
    tool::SpooledInput spooled;
    std::string error;
    bool ok = spooled.Spool(fds[0], &error, 10);
    close(fds[0]);
    EXPECT_EQ(ok, bytes <= 10) << bytes;
    EXPECT_EQ(spooled.exceeded(), bytes > 10) << bytes;
    if (ok) {
      EXPECT_EQ(testing_util::ReadFile(spooled.path()), data);
    }
  }
}

}  // namespace
