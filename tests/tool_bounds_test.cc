// Hostile input meets a bound before the parsers spend time or memory on
// it: each limit just past its cap gives its error, writes nothing and
// stays within a stated peak (wait4's ru_maxrss); just at the cap, or
// where the reader can go on (nesting past the depth limit is read at that
// depth, with a warning), the book is made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "tests/support/tool_runner.h"

namespace {

using testing_util::FileExists;
using testing_util::ReadFile;
using testing_util::WriteFile;
using tool_runner::Tool;

constexpr long kMB = 1L << 20;

// The tool's peak held against a bound. Under the sanitizers a peak says
// nothing of the tool (their allocator keeps freed memory in quarantine:
// 528 MB for a 32 MB text streamed through in 24 MB), so only the plain
// builds check it.
void ExpectPeakBelow(long peakBytes, long bound) {
  EXPECT_GT(peakBytes, 0);
#if !defined(PALMDOC_SANITIZE)
  EXPECT_LT(peakBytes, bound);
#else
  (void)bound;
#endif
}

std::string Repeat(const std::string &s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string Attributes(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"x\"";
  return out;
}

std::string TableOf(size_t columns) {
  return "|" + Repeat("a|", columns) + "\n|" + Repeat("-|", columns) + "\n|" +
         Repeat("b|", columns) + "\n";
}

struct Bound {
  const char *name;
  const char *file;
  std::string content;
  std::string error;  // after "palmdoc: FILE: "; empty: the book is made
  long peakMB;
  std::string warning{};  // said when the book is made
};

void PrintTo(const Bound &b, std::ostream *os) { *os << b.name; }

class Bounds : public Tool, public testing::WithParamInterface<Bound> {};

TEST_P(Bounds, RefusedEarlyOrMadeWithinPeak) {
  const Bound &b = GetParam();
  WriteFile(File(b.file), b.content);
  Measured m = RunMeasured({"export", b.file, "-o", "out.pdb", "-q"});
  if (b.error.empty()) {
    EXPECT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(m.err,
              b.warning.empty() ? "" : "palmdoc: " + std::string(b.file) + ": " + b.warning + "\n");
    EXPECT_TRUE(FileExists(File("out.pdb")));
  } else {
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.err, "palmdoc: " + std::string(b.file) + ": " + b.error + "\n");
    EXPECT_FALSE(FileExists(File("out.pdb")));
  }
  ExpectPeakBelow(m.peakBytes, b.peakMB * kMB);
}

const char kAttributes[] = "an element has more than 1024 attributes; the page is not read";
const char kXhtml[] = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">";

INSTANTIATE_TEST_SUITE_P(
    Limits, Bounds,
    testing::Values(
        Bound{"HtmlAttributesAtCap", "at.html",
              "<html><body><p" + Attributes(1024) + ">text</p></body></html>", "", 32},
        Bound{"HtmlAttributesPastCap", "past.html",
              "<html><body><p" + Attributes(1025) + ">text</p></body></html>", kAttributes, 32},
        // Unquoted and bare attributes count alike.
        Bound{"HtmlBareAttributesPastCap", "bare.html",
              "<p" + Repeat(" b", 600) + Repeat(" c=1", 425) + ">text</p>", kAttributes, 32},
        // The XML parser's refusal is final: no second reading by the HTML parser.
        Bound{"XhtmlAttributesPastCap", "past.xhtml",
              std::string(kXhtml) + "<body><p" + Attributes(1025) + ">t</p></body></html>",
              kAttributes, 32},
        // A '>' inside a quoted value does not end the tag.
        Bound{"QuotedGreaterThanDoesNotEndTheTag", "quoted.html",
              "<p title=\"a>b\"" + Attributes(1024) + ">text</p>", kAttributes, 32},
        // Inside a comment or a script, nothing is an attribute.
        Bound{"CommentAndScriptHoldNoAttributes", "script.html",
              "<!-- <p" + Attributes(2000) + "> --><script>if (a<b" + Attributes(2000) +
                  ") x();</script><p>text</p>",
              "", 32},
        Bound{"TableAtCap", "at.md", TableOf(1000), "", 32},
        Bound{"TableHeaderPastCap", "header.md", TableOf(1001),
              "a table row has more than 1000 columns (line 1); the document is not read", 32},
        Bound{"TableRowPastCap", "row.md", TableOf(3) + "|" + Repeat("c|", 1001) + "\n",
              "a table row has more than 1000 columns (line 4); the document is not read", 32},
        // Pipes outside a table are text.
        Bound{"PipesOutsideATable", "pipes.md", Repeat("|", 5000) + "\n", "", 32},
        Bound{"ListDepthAtCap", "at-depth.md", Repeat("- ", 32) + "x\n", "", 32},
        Bound{"ListDepthPastCap", "list.md", "intro\n\n" + Repeat("- ", 33) + "x\n", "", 32,
              "lists and block quotes nest deeper than 32 levels (line 3); what is deeper is "
              "read at the deepest level"},
        Bound{"QuoteDepthPastCap", "quote.md", Repeat("> ", 33) + "x\n", "", 32,
              "lists and block quotes nest deeper than 32 levels (line 1); what is deeper is "
              "read at the deepest level"},
        // Nesting by indentation, a level a line.
        Bound{"StairsPastCap", "stairs.md",
              [] {
                std::string s;
                for (int i = 0; i < 40; ++i) s += std::string(2 * i, ' ') + "- x\n";
                return s;
              }(),
              "", 32,
              "lists and block quotes nest deeper than 32 levels (line 33); what is deeper is "
              "read at the deepest level"},
        // A thematic break and a fenced block's lines open nothing.
        Bound{"BreaksAndFencesAreNotLists", "fence.md",
              Repeat("* ", 40) + "\n\n```\n" + Repeat("- ", 40) + "x\n```\n", "", 32},
        // Read in pieces of whole blocks (a text past 256 KB): the bounds
        // and the raw HTML are counted over the whole text, and a book's
        // notes defined at its end reach each piece, within a few trees.
        Bound{"ListDepthPastCapInPieces", "deep-pieces.md",
              Repeat("A paragraph of a long book.\n\n", 20000) + Repeat("- ", 33) + "x\n\n" +
                  Repeat("Another paragraph.\n\n", 20000),
              "", 32,
              "lists and block quotes nest deeper than 32 levels (line 40001); what is deeper "
              "is read at the deepest level"},
        Bound{"RawHtmlCountedInPieces", "html-pieces.md",
              Repeat("Text.\n\n", 30000) + Repeat("<div>raw</div>\n\nMore text.\n\n", 30000), "",
              64,
              "30000 blocks of raw HTML left out (the first at line 60001): a book made of "
              "Markdown keeps no HTML"},
        Bound{"NotesAtTheEndInPieces", "notes-pieces.md",
              [] {
                std::string body, notes;
                for (int i = 0; i < 100000; ++i) {
                  body += "A paragraph of the book, and its note[^" + std::to_string(i) + "].\n\n";
                  notes += "[^" + std::to_string(i) + "]: The note of paragraph " +
                           std::to_string(i) + ".\n\n";
                }
                return body + notes;
              }(),
              "", 100},  // 176 MB parsed whole
        // 31 levels a line, 35,000 lines: cmark-gfm's tree of 34,000 of them took 520 MB.
        Bound{"NestedOpeningsPastBudget", "many.md", Repeat(Repeat("- ", 31) + "x\n", 35000),
              "more than 1048576 lists and block quotes open inside another on the same line "
              "(line 34953); the document is not read",
              48}),
    [](const testing::TestParamInfo<Bound> &info) { return std::string(info.param.name); });

// A book of pieces with its notes at its end: each reference, in whatever
// piece, gets its note, and none stays a "[^n]".
TEST_F(Tool, NotesAtTheEndReachEveryPiece) {
  std::string body, notes;
  for (int i = 0; i < 20000; ++i) {
    body += "Paragraph " + std::to_string(i) + " of the book[^" + std::to_string(i) + "].\n\n";
    notes += "[^" + std::to_string(i) + "]: Note " + std::to_string(i) + ".\n\n";
  }
  WriteFile(File("notes.md"), body + notes);
  Measured m = RunMeasured({"export", "notes.md", "-o", "notes.txt", "-q"});
  ASSERT_EQ(m.status, 0) << m.err;
  std::string text = ReadFile(File("notes.txt"));
  EXPECT_EQ(text.find("[^"), std::string::npos);
  for (int i : {0, 7777, 19999})
    EXPECT_NE(text.find("Note " + std::to_string(i) + "."), std::string::npos) << i;
}

// Past the depth limit the markers are taken out and their text stays, at
// the deepest level: 32 bullets' indent, no more.
TEST_F(Tool, NestingPastTheLimitKeepsItsText) {
  WriteFile(File("deep.md"), Repeat("- ", 40) + "deep text\n\n> > plain\n");
  Measured m = RunMeasured({"export", "deep.md", "-o", "deep.txt", "-q"});
  ASSERT_EQ(m.status, 0) << m.err;
  std::string text = ReadFile(File("deep.txt"));
  // The bullet of plain text is an "o"; the indent stops at eight levels.
  EXPECT_NE(text.find("\n" + std::string(16, ' ') + "o deep text\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 33);
  EXPECT_NE(text.find("plain"), std::string::npos);
}

// A paragraph of 32 MB without a tag: the HTML push parser would hold it
// whole until its end; broken as it streams, the export holds a few MB and
// loses no character of it.
TEST_F(Tool, LongRunOfTextIsStreamed) {
  const size_t n = 32u << 20;
  WriteFile(File("run.html"), "<html><body><p>" + std::string(n, 'a') + "</p></body></html>");
  Measured m = RunMeasured({"export", "run.html", "-o", "run.txt", "-q"});
  ASSERT_EQ(m.status, 0) << m.err;
  ExpectPeakBelow(m.peakBytes, 24 * kMB);
  std::string text = ReadFile(File("run.txt"));
  EXPECT_EQ(text.size(), n + 1);
  EXPECT_EQ(text.find_first_not_of('a'), n);
}

// A sparse page: 128 MB of NUL bytes after its <p>. NULs are no text; the
// export completes in a few MB (the text is empty, and says so).
TEST_F(Tool, SparsePageIsReadInBoundedMemory) {
  WriteFile(File("sparse.html"), "<html><body><p>x");
  ASSERT_EQ(truncate(File("sparse.html").c_str(), 128L << 20), 0);
  Measured m = RunMeasured({"export", "sparse.html", "-o", "sparse.txt", "-q"});
  EXPECT_EQ(m.status, 0) << m.err;
  ExpectPeakBelow(m.peakBytes, 24 * kMB);
  EXPECT_EQ(ReadFile(File("sparse.txt")), "x\n");
}

// What the parser must hold whole (a comment to its end) is bounded: past
// 64 MB the read stops with an error, and nothing is written.
TEST_F(Tool, HeldMarkupPastItsBoundIsRefused) {
  WriteFile(File("comment.html"), "<html><body><p>x<!--");
  ASSERT_EQ(truncate(File("comment.html").c_str(), 70L << 20), 0);
  Measured m = RunMeasured({"export", "comment.html", "-o", "comment.pdb", "-q"});
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err,
            "palmdoc: comment.html: more than 64 MB of the page in one tag, comment or script, "
            "or in a run of text with no place to break it; the page is not read\n");
  EXPECT_FALSE(FileExists(File("comment.pdb")));
  ExpectPeakBelow(m.peakBytes, 200 * kMB);
}

}  // namespace
