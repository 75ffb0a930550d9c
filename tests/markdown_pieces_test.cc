// Markdown read in pieces of whole top-level blocks gives the document the
// whole text gives: the definitions a piece uses from elsewhere (links,
// footnotes, before or after it, in a list or a quote) reach it, the first
// of a label wins, and nothing borrowed is read twice. Each case is built
// whole and then in pieces as small as a block, and the tokens compared.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "palmdoc/document_model.h"
#include "palmdoc/hostlib.h"
#include "tool/document/builder.h"
#include "tool/readers/readers.h"

namespace {

struct Built {
  bool ok = false;
  std::string tokens, title, warnings, error;
};

// The document's tokens, each its code and its bytes, as one string.
Built Build(const std::string &markdown, size_t pieceBytes) {
  tool::DocumentBuilder builder("WINDOWS-1252");
  builder.SetSpacing(true);
  tool::StructuredInput in;
  in.images = tool::ImageMode::kPlaceholder;  // an image's kind tells its link's target
  Built b;
  b.ok = tool::BuildFromMarkdownInPieces(markdown, pieceBytes, &in, &builder);
  b.title = in.title;
  b.error = in.error;
  for (const std::string &w : in.warnings) b.warnings += w + "\n";
  if (!b.ok) return b;
  sdm::TokenSource *source = builder.source();
  for (;;) {
    uint16_t code;
    const uint8_t *bytes;
    size_t length;
    if (source->Next(&code, &bytes, &length) != 0) break;
    b.tokens += std::to_string(code) + ":" +
                std::string(reinterpret_cast<const char *>(bytes), bytes ? length : 0) + "|";
  }
  return b;
}

std::string Repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// An image's placeholder of a kind (DocumentBuilder::ImageKind), in the tokens.
std::string Placeholder(int kind) {
  return "601:" + std::string{static_cast<char>(kind), '\0'} + "|";
}

struct Case {
  const char *name;
  std::string markdown;
  std::string shows;  // what the whole document's tokens hold
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Pieces : public testing::TestWithParam<Case> {};

TEST_P(Pieces, GiveTheWholeTextsDocument) {
  const Case &c = GetParam();
  Built whole = Build(c.markdown, SIZE_MAX);
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_NE(whole.tokens.find(c.shows), std::string::npos) << whole.tokens;
  for (size_t bytes : {size_t{1}, size_t{8}, size_t{40}}) {
    Built pieces = Build(c.markdown, bytes);
    ASSERT_TRUE(pieces.ok) << pieces.error;
    EXPECT_EQ(pieces.tokens, whole.tokens) << bytes << " bytes a piece";
    EXPECT_EQ(pieces.title, whole.title);
    EXPECT_EQ(pieces.warnings, whole.warnings);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Markdown, Pieces,
    testing::Values(
        // Definitions after their use, as a converted book has its notes.
        Case{"NotesAtTheEnd", "x[^1]\n\ny[^2] z[^1]\n\nmore\n\n[^1]: one\n\n[^2]: two\n", "one"},
        Case{"NotesBeforeUse", "[^a]: first note\n\ntext\n\nthen[^a]\n", "first note"},
        Case{"LinkDefinedLater", "see ![p][a] and [b]\n\nmiddle\n\n[a]: p.bmp\n[b]: /u\n",
             Placeholder(3)},
        // The first definition of a label wins, wherever the use is.
        Case{"FirstLinkWins", "![p][a]\n\n[a]: x.wmf\n\nmid\n\n[a]: x.bmp\n\n![q][A]\n",
             Placeholder(4)},
        Case{"FirstNoteWins", "[^n]: first\n\nx[^n]\n\nmid\n\n[^n]: second\n\ny[^n]\n", "first"},
        Case{"OwnNoteAfterAnEarlierOne", "a[^n]\n\n[^n]: early\n\nb\n\nc[^n]\n\n[^n]: late\n",
             "early"},
        // Definitions inside containers, and containers inside notes.
        Case{"LinkInAListItem", "- [a]: p.pict\n- item\n\ntext\n\n![i][a]\n", Placeholder(1)},
        Case{"LinkInAQuote", "![i][a]\n\npara\n\n> [a]: q.bmp\n> quoted\n", Placeholder(3)},
        Case{"NoteInAListItem", "- item\n\n  [^n]: nested note\n\nafter\n\nref[^n]\n", "nested"},
        Case{"NoteOfBlocks", "a[^n]\n\n[^n]: one\nlazy\n\n    second para\n\n    - item\n\nafter\n",
             "lazy"},
        Case{"NoteInANote", "a[^x]\n\n[^x]: see[^y]\n\nb[^y]\n\n[^y]: inner\n", "inner"},
        Case{"LinkInANote", "a[^x]\n\n[^x]: ![i][r]\n\nb\n\n[r]: n.wmf\n", Placeholder(4)},
        // What only looks like a definition.
        Case{"FencedNotDefinitions", "```\n[^n]: code\n[a]: /code\n```\n\nx[^n] [a]\n", "code"},
        Case{"IndentedNotADefinition", "    [^n]: code\n\nx[^n]\n", "code"},
        Case{"DefinitionThenText", "[a]: /u\ntext [a]\n\nmore [a]\n", "text"},
        Case{"SetextAfterDefinition", "[a]: /u\nTitle [a]\n=====\n\n[a]\n", "Title"},
        Case{"TitleOnLaterLines", "![i][a]\n\n[a]:\nx.bmp\n'the title'\n\nend\n", Placeholder(3)},
        Case{"TableCells", "| a | b |\n|---|---|\n| [x] | y[^n] |\n\n[x]: /u\n\n[^n]: cell note\n",
             "cell note"},
        Case{"TableAfterALine",
             "a[^n]\n\nintro [r]\n| a | b |\n|---|---|\n| 1 | 2 |\n\n[^n]: t\n[r]: /u\n", "intro"},
        Case{"TableAfterASetextHeading", "Head [r]\n-\n| a | b |\n|---|---|\n\n[r]: /u\n", "Head"},
        // Labels compared as cmark-gfm folds them.
        Case{"NoteLabelCase", "x[^Ab]\n\np\n\n[^aB]: folded\n", "folded"},
        Case{"NoteLabelCyrillic",
             "x[^\xD0\x96\xD1\x83\xD0\xBA]\n\np\n\n[^\xD0\xB6\xD1\x83\xD0\xBA]: cyr\n", "cyr"},
        Case{"NoteLabelSharpS", "x[^SS]\n\np\n\n[^\xC3\x9F]: sharp\n", "sharp"},
        Case{"NoteLabelBlanks", "x[^ n ]\n\np\n\n[^n]: blank\n", "blank"},
        Case{"NoteUndefined", "x[^none] y\n\n[^other]: unused\n", "none"},
        // Line ends, front matter, an open fence, raw HTML's line.
        Case{"CarriageReturns", "a[^n]\r\rb\r\r[^n]: cr note\r", "cr note"},
        Case{"CrLf", "a[^n]\r\n\r\nb\r\n\r\n[^n]: crlf note\r\n", "crlf note"},
        Case{"ByteOrderMark", "\xEF\xBB\xBFtext[^n]\n\nmore\n\n[^n]: bom\n", "bom"},
        Case{"NoLastLineEnd", "a[^n]\n\n[^n]: last", "last"},
        Case{"OpenFenceAtTheEnd", "x[^n]\n\n[^n]: note\n\n```\ncode [^n]\n", "code"},
        Case{"HtmlLines",
             "---\ntitle: T\n---\na\n\n<div>\nx\n</div>\n\nb[^n]\n\n<p>y</p>\n\n[^n]: h\n", "h"},
        Case{"HeadingTitle", "text\n\n# Head[^n] one\n\n## Two\n\n[^n]: in heading\n", "Head"},
        // Raw HTML that ends on a line of its own closing (a comment, <pre>)
        // holds that line: cmark-gfm gives the block's end a line early.
        Case{"CommentOfLines", "a[^n]\n\n<!--\nhidden\n-->\n\nb\n\n[^n]: after\n", "after"},
        Case{"PreAfterNuls", std::string("\0\0\n<pre>WIND\n</pre>", 19), "?"},
        Case{"DeepListCut", "intro\n\n" + Repeat("- ", 33) + "x[^n]\n\n[^n]: deep\n", "deep"}));

}  // namespace
