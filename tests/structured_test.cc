// Markdown, HTML and EPUB through the filter's whole export: one small
// document a construct, into a database (read back by our import) and into
// unix plain text; an EPUB round trip; broken inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_util.h"
#include "tests/support/tool_runner.h"
#include "tool/document/builder.h"
#include "tool/readers/readers.h"
#include "tool/writers/zip_writer.h"

namespace {

using testing_util::FileExists;
using testing_util::ReadFile;
using testing_util::WriteFile;
using tool_runner::Quote;
using tool_runner::Result;
using tool_runner::Tool;

struct Construct {
  const char *name;
  const char *extension;  // of the input: md or html
  std::string input;
  std::string palm;  // the database's text, as `import` gives it
  std::string unix;  // the unix plain text
  // These rows show each construct alone: no space between blocks, images
  // as the filter's placeholders.
  std::string options = "--no-spacing --images placeholder";
};
void PrintTo(const Construct &c, std::ostream *os) { *os << c.name; }

class Structured : public Tool, public testing::WithParamInterface<Construct> {};

TEST_P(Structured, ThroughPalmDocAndPlainText) {
  const Construct &c = GetParam();
  std::string in = std::string("in.") + c.extension;
  WriteFile(File(in), c.input);
  Result e = Run("export " + in + " -o book.pdb " + c.options);
  ASSERT_EQ(e.status, 0) << e.err;
  Result i = Run("import --encoding WINDOWS-1252 book.pdb");
  ASSERT_EQ(i.status, 0) << i.err;
  EXPECT_EQ(i.out, c.palm);
  ASSERT_EQ(Run("export " + in + " -o plain.txt --platform unix " + c.options).status, 0);
  EXPECT_EQ(ReadFile(File("plain.txt")), c.unix);
  EXPECT_TRUE(Leftovers().empty());
}

const char kBullet[] = "\xE2\x80\xA2";  // •, Windows-1252 0x95; Latin-1 has no form: "o"

INSTANTIATE_TEST_SUITE_P(
    Constructs, Structured,
    testing::Values(
        // A footnote is the filter's note: [1] where it is referenced, its
        // text after the main text.
        Construct{"md_footnote", "md", "Night[^n].\n\n[^n]: Note.\n", "Night[1].\n\n[1] Note.\n",
                  "Night[1].\n[1] Note.\n"},
        Construct{"html_footnote", "html",
                  "<p>Night<a epub:type=\"noteref\" href=\"#n\">*</a>.</p>"
                  "<aside epub:type=\"footnote\" id=\"n\"><p>Note.</p></aside>",
                  "Night[1].\n\n[1] Note.\n", "Night[1].\n[1] Note.\n"},
        // Tables: a row, each cell a line of its own, as the filter lays them out.
        Construct{"md_table", "md", "| A | B |\n|---|---|\n| 1 | 2 |\n", "A\n\nB\n\n\n1\n\n2\n\n",
                  "\nA\n\nB\n\n\n1\n\n2\n\n"},
        Construct{"html_table", "html", "<table><tr><th>A<th>B<tr><td>1<td>2</table>",
                  "A\n\nB\n\n\n1\n\n2\n\n", "\nA\n\nB\n\n\n1\n\n2\n\n"},
        // An image: the placeholder of its format, then its alt text.
        Construct{"md_image", "md", "See:\n\n![Alt](x.wmf)\n",
                  "See:\n\n  [--- WMF  Graphic Goes Here  ---]\nAlt\n",
                  "See:\n\n  [--- WMF  Graphic Goes Here  ---]\n\n\nAlt\n"},
        Construct{"html_image", "html", "<p>See:<p><img src=\"x.bmp\" alt=\"Alt\">",
                  "See:\n\n  [--- BMP  Graphic Goes Here  ---]\nAlt\n",
                  "See:\n\n  [--- BMP  Graphic Goes Here  ---]\n\n\nAlt\n"},
        // Hidden text: left out of a database, kept in plain text.
        Construct{"md_strikethrough", "md", "a ~~x~~ y\n", "a  y\n", "a x y\n"},
        Construct{"html_hidden", "html",
                  "<p>a <del>x</del> <span style=\"display: none\">z</span>y</p>", "a  y\n",
                  "a x zy\n"},
        // Lists: a paragraph an item, with its bullet or number.
        Construct{"md_list", "md", "- one\n- two\n  1. three\n",
                  std::string(kBullet) + " one\n" + kBullet + " two\n  1. three\n",
                  "o one\no two\n  1. three\n"},
        Construct{"html_list", "html", "<ul><li>one<li>two<ol><li>three</ol></ul>",
                  std::string(kBullet) + " one\n" + kBullet + " two\n  1. three\n",
                  "o one\no two\n  1. three\n"},
        // Code: lines as they are (a database drops the white space before
        // its first visible character).
        Construct{"md_code", "md", "```\n  x  y\nz\n```\n", "x  y\nz\n", "  x  y\nz\n"},
        Construct{"html_pre", "html", "<pre>  x  y\nz</pre>", "x  y\nz\n", "  x  y\nz\n"},
        // A thematic break or <hr>: a page break.
        Construct{"md_page_break", "md", "a\n\n---\n\nb\n", "a\n\n\nb\n", "a\n\fb\n"},
        Construct{"html_page_break", "html", "<p>a</p><hr><p>b</p>", "a\n\n\nb\n", "a\n\fb\n"},
        // Emphasis and links give their text; soft breaks a space.
        Construct{"md_inline", "md", "A *b* **c** [d](http://x)\ne\n", "A b c d e\n",
                  "A b c d e\n"},
        // Tag soup: bad nesting recovered.
        Construct{"html_soup", "html", "<p>one <b>two <i>three</b> four</i><p>five",
                  "one two three four\nfive\n", "one two three four\nfive\n"}),
    [](const testing::TestParamInfo<Construct> &i) { return std::string(i.param.name); });

// What a reader sees, with the defaults (space between blocks, an image's
// alt text) unless a row says otherwise: nothing cut, nothing leaked.
std::string FontSoup(int lines) {
  std::string soup, text;
  for (int i = 1; i <= lines; ++i) soup += "<font size=2>line " + std::to_string(i) + "<br>\n";
  return soup;
}
std::string SoupLines(int lines, const char *end) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + (i < lines ? "\n" : end);
  return text;
}

const char kPandocHtml[] =
    "<p>A footnote.<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\"\nrole=\"doc-noteref\">"
    "<sup>1</sup></a> And more.</p>\n<figure>\n<img src=\"pic.png\" alt=\"The alt\" />\n"
    "<figcaption aria-hidden=\"true\">The caption</figcaption>\n</figure>\n"
    "<section class=\"footnotes footnotes-end-of-document\"\nrole=\"doc-endnotes\">\n<hr />\n<ol>\n"
    "<li id=\"fn1\" role=\"doc-endnote\"><p>The note.<a href=\"#fnref1\"\nclass=\"footnote-back\" "
    "role=\"doc-backlink\">\xE2\x86\xA9\xEF\xB8\x8E</a></p></li>\n</ol>\n</section>\n";

INSTANTIATE_TEST_SUITE_P(
    ReaderSees, Structured,
    testing::Values(
        // Tag soup deeper than libxml2's tree keeps: every line is there.
        Construct{"font_soup_400_deep", "html", FontSoup(400), SoupLines(400, "\n\n"),
                  SoupLines(400, "\n\n"), ""},
        // Text after the page's end tags (old pages have it) is read too.
        Construct{"text_after_the_end", "html",
                  "<html><body><p>one</p></body></html><p>after the end</P></BODY ></html>",
                  "one\n\nafter the end\n", "one\nafter the end\n", ""},
        // A page's own entities are expanded; an XHTML page that falls back
        // to the HTML parser keeps them, and its DTD is no text.
        Construct{
            "xhtml_internal_entity", "xhtml",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE html [<!ENTITY who \"the inner one\">]>\n"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>X &who; Y</p></body></html>",
            "X the inner one Y\n", "X the inner one Y\n", ""},
        Construct{"dtd_on_the_html_fallback", "xhtml",
                  "<!DOCTYPE html [\n<!ENTITY who \"inner\">\n<!-- ] > -->\n]>\n"
                  "<p>X &who; Y<br>Z</p>",
                  "X inner Y\nZ\n", "X inner Y\nZ\n", ""},
        // Hidden in every form: left out of a database, kept in plain text.
        Construct{"bare_hidden", "html",
                  "<p>a <span hidden>x</span> b <span hidden=\"hidden\">y</span> c</p>",
                  "a  b  c\n", "a x b y c\n", ""},
        Construct{"style_rule", "html",
                  "<style>/* chrome */ p.menu, #bar { display : none } .ad { color: red }\n"
                  "@media print { p { display: none } }</style>"
                  "<p class=\"x menu\">Menu</p><div id=\"bar\">Bar</div><p class=\"ad\">Ad</p>",
                  "Ad\n", "Menu\nBar\nAd\n", ""},
        // Page chrome is left out; an article's own header and footer stay.
        Construct{"nav_chrome", "html",
                  "<header>Site</header><nav>Home</nav><div role=\"navigation\">Contents</div>"
                  "<div role=\"search\">Find</div><main><article><header><h1>Title</h1></header>"
                  "<p>Body.</p><footer>By me</footer></article></main>"
                  "<footer role=\"contentinfo\">Copyright</footer><script>x()</script>"
                  "<noscript>Enable</noscript><template>T</template>",
                  "Title\n\nBody.\n\nBy me\n", "Title\nBody.\nBy me\n", ""},
        // Sphinx's page: its sidebar and related links are navigation, a
        // heading's permalink no text.
        Construct{"sphinx_chrome", "html",
                  "<div class=\"related\" role=\"navigation\"><h3>Navigation</h3>index</div>"
                  "<div class=\"body\" role=\"main\"><section id=\"intro\"><h1>Intro<a "
                  "class=\"headerlink\" href=\"#intro\" title=\"Link\">\xC2\xB6</a></h1>"
                  "<p>Text.</p></section></div><div class=\"sphinxsidebar\" role=\"navigation\">"
                  "<h3>Table of Contents</h3><h3>This Page</h3></div>",
                  "Intro\n\nText.\n", "Intro\nText.\n", ""},
        // pandoc's notes: the reference keeps its space, the back-link and
        // the list of notes leave no trace; a figure gives its caption.
        Construct{"pandoc_notes_and_figure", "html", kPandocHtml,
                  "A footnote.[1] And more.\n\nThe caption\n\n[1] The note.\n",
                  "A footnote.[1] And more.\nThe caption\n[1] The note.\n", ""},
        Construct{"figure_without_caption", "html",
                  "<figure><img src=\"a.png\" alt=\"Only alt\"></figure>", "Only alt\n",
                  "Only alt\n", ""},
        // Space between blocks in a database (plain text has none); off.
        Construct{
            "md_spacing", "md", "# Head\n\nOne.\n\nTwo.\n\n- a\n- b\n\nEnd.\n",
            std::string("Head\n\nOne.\n\nTwo.\n\n") + kBullet + " a\n" + kBullet + " b\n\nEnd.\n",
            "Head\nOne.\nTwo.\no a\no b\nEnd.\n", ""},
        Construct{"md_no_spacing", "md", "# Head\n\nOne.\n\nTwo.\n", "Head\nOne.\nTwo.\n",
                  "Head\nOne.\nTwo.\n", "--no-spacing"},
        Construct{"html_spacing", "html", "<h1>Head</h1><div><p>One.</p></div><p>Two.<p>Three.",
                  "Head\n\nOne.\n\nTwo.\n\nThree.\n", "Head\nOne.\nTwo.\nThree.\n", ""},
        // Images three ways.
        Construct{"images_alt", "html", "<p>See <img src=\"x.bmp\" alt=\"a map\"> here.</p>",
                  "See a map here.\n", "See a map here.\n", ""},
        Construct{"images_none", "html", "<p>See <img src=\"x.bmp\" alt=\"a map\"> here.</p>",
                  "See here.\n", "See here.\n", "--images none"},
        Construct{"images_placeholder", "md", "See:\n\n![Alt](x.wmf)\n",
                  "See:\n\n  [--- WMF  Graphic Goes Here  ---]\nAlt\n",
                  "See:\n\n  [--- WMF  Graphic Goes Here  ---]\n\n\nAlt\n",
                  "--images placeholder"}),
    [](const testing::TestParamInfo<Construct> &i) { return std::string(i.param.name); });

TEST_F(Tool, HeadingsAreBookmarksDownToTheLevelAndTheTitleIsTheDocuments) {
  WriteFile(File("book.md"),
            "---\ntitle: \"A Book\"\n---\n# One\n\ntext\n\n## Two\n\nmore\n\n### Three\n\nend\n");
  ASSERT_EQ(Run("export book.md -o b.pdb").status, 0);
  Result info = Run("info --json b.pdb");
  EXPECT_NE(info.out.find("\"name\":\"A Book\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"bookmarks\":[{\"name\":\"One\",\"position\":0},{\"name\":\"Two\","),
            std::string::npos)
      << info.out;
  EXPECT_EQ(info.out.find("Three\",\"position"), std::string::npos);
  ASSERT_EQ(Run("export book.md -o c.pdb --bookmark-level 3").status, 0);
  EXPECT_NE(Run("info --json c.pdb").out.find("{\"name\":\"Three\""), std::string::npos);
  // HTML: its <title>; headings of any nesting.
  WriteFile(File("p.html"), "<title>Page</title><div><h2>Deep <em>one</em></h2><p>x</div>");
  ASSERT_EQ(Run("export p.html -o p.pdb").status, 0);
  Result p = Run("info --json p.pdb");
  EXPECT_NE(p.out.find("\"name\":\"Page\""), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("{\"name\":\"Deep one\",\"position\":0}"), std::string::npos) << p.out;
  // Options for text only are refused with these inputs.
  EXPECT_EQ(Run("export book.md -o d.pdb --paragraphs blank").status, 2);
  EXPECT_EQ(Run("export book.md -o d.pdb --bookmark-level 9").status, 2);
}

// PalmDOC → EPUB (ours) → PalmDOC keeps the text and the bookmarks.
TEST_F(Tool, EpubRoundTrip) {
  WriteFile(File("in.txt"), ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt"));
  ASSERT_EQ(Run("export in.txt -o Genesis.pdb -b '^(Ge[0-9]+):1 '").status, 0);
  ASSERT_EQ(Run("import Genesis.pdb -o Genesis.epub").status, 0);
  Result e = Run("export Genesis.epub -o again.pdb");
  ASSERT_EQ(e.status, 0) << e.err;
  Result a = Run("info --json Genesis.pdb"), b = Run("info --json again.pdb");
  auto marks = [](const std::string &json) {
    std::string names;
    for (size_t at = 0; (at = json.find("{\"name\":\"", at)) != std::string::npos; at += 9)
      names += json.substr(at + 9, json.find('"', at + 9) - at - 9) + ",";
    return names;
  };
  EXPECT_EQ(marks(b.out), marks(a.out));
  EXPECT_NE(b.out.find("\"name\":\"Genesis\""), std::string::npos);
  // Page breaks stand between the chapter files: the text is the same but
  // for blank lines.
  auto words = [](const std::string &text) {
    std::string out;
    bool space = false;
    for (char c : text) {
      if (c == ' ' || c == '\n' || c == '\f') {
        space = true;
        continue;
      }
      if (space && !out.empty()) out += ' ';
      space = false;
      out += c;
    }
    return out;
  };
  EXPECT_EQ(words(Run("import again.pdb").out), words(Run("import Genesis.pdb").out));
}

// An EPUB of another producer's (calibre's, from a public-domain text).
TEST_F(Tool, InteropEpubOfAnotherProducer) {
  if (std::system("command -v ebook-convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "calibre is not installed";
  WriteFile(File("in.txt"), ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt"));
  ASSERT_EQ(std::system(("cd " + Quote(File("")) +
                         " && ebook-convert in.txt theirs.epub --title Genesis >/dev/null 2>&1")
                            .c_str()),
            0);
  Result e = Run("export theirs.epub -o theirs.pdb");
  ASSERT_EQ(e.status, 0) << e.err;
  std::string text = Run("import theirs.pdb").out;
  EXPECT_NE(text.find("In the beginning God created the heaven and the earth."), std::string::npos);
  EXPECT_NE(text.find("deliver it unto him by that the sun goeth down"), std::string::npos);
  // calibre writes typographic apostrophes: the set is still told right.
  EXPECT_NE(text.find("neighbour\xE2\x80\x99s raiment"), std::string::npos) << text.substr(0, 300);
  EXPECT_NE(Run("info theirs.pdb").out.find("name:          Genesis"), std::string::npos);
}

// The words of a text, in order.
std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// pandoc's EPUB of a note and a figure: the note's reference keeps its
// space, its back-link and list leave nothing, the figure gives its
// caption once.
TEST_F(Tool, InteropPandocEpubNotesAndFigure) {
  if (std::system("command -v pandoc >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pandoc is not installed";
  WriteFile(File("in.md"),
            "---\ntitle: Notes\n---\n\nA footnote.[^1] And more.\n\n![The caption](pic.png)\n\n"
            "[^1]: The note.\n");
  ASSERT_EQ(
      std::system(("cd " + Quote(File("")) + " && pandoc in.md -o in.epub 2>/dev/null").c_str()),
      0);
  Result e = Run("export in.epub -o in.txt --platform unix -e UTF-8");
  ASSERT_EQ(e.status, 0) << e.err;
  std::string text = ReadFile(File("in.txt"));
  EXPECT_NE(text.find("A footnote.[1] And more.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[1] The note.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("The caption"), text.rfind("The caption")) << text;
  EXPECT_NE(text.find("The caption"), std::string::npos) << text;
  for (const char *leak : {"??", "\xE2\x80\xA2", "\xE2\x86\xA9", "]>"})
    EXPECT_EQ(text.find(leak), std::string::npos) << leak << " in " << text;
}

// A site whose first page lists its chapters, in folders, one chapter
// linking the next: --follow-links gives calibre's words in calibre's
// order. (Where a chapter links to a later one than the next, calibre
// reads that one first; the first page's order is kept here.)
TEST_F(Tool, InteropFollowLinksAgainstCalibre) {
  if (std::system("command -v ebook-convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "calibre is not installed";
  ASSERT_EQ(std::system(("mkdir -p " + Quote(File("site/ch"))).c_str()), 0);
  // Whole documents: calibre follows a link to a file it sees is HTML.
  auto page = [](const std::string &title, const std::string &body) {
    return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" + body +
           "</body></html>";
  };
  std::string toc;
  for (int i = 1; i <= 3; ++i)
    toc += "<p><a href=\"ch/" + std::to_string(i) + ".html\">Chapter " + std::to_string(i) +
           "</a></p>";
  WriteFile(File("site/index.html"), page("Manual", toc));
  for (int i = 1; i <= 3; ++i) {
    std::string n = std::to_string(i), body;
    for (int p = 0; p < 5; ++p)
      body += "<p>Paragraph " + std::to_string(p) + " of chapter " + n + " tells its part.</p>";
    if (i == 1) body += "<p>See <a href=\"2.html\">the next chapter</a>.</p>";
    WriteFile(File("site/ch/" + n + ".html"), page("Chapter " + n, body));
  }
  ASSERT_EQ(std::system(("cd " + Quote(File("")) +
                         " && ebook-convert site/index.html theirs.txt >/dev/null 2>&1")
                            .c_str()),
            0);
  Result e = Run("export site/index.html -o ours.txt --follow-links");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(Words(ReadFile(File("ours.txt"))), Words(ReadFile(File("theirs.txt"))));
}

// An EPUB 3 of our own making: chapters in two files, the table of
// contents in a nav document (one entry inside a chapter), and the notes in
// a document of their own.
TEST_F(Tool, EpubWithNavigationAndNotesElsewhere) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>t</title></head><body>";
  {
    FILE *f = std::fopen(File("book.epub").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    tool::ZipWriter zip(f, 0);
    zip.Add("mimetype", "application/epub+zip", true);
    zip.Add("META-INF/container.xml",
            "<?xml version=\"1.0\"?><container version=\"1.0\" "
            "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
            "full-path=\"OPS/book.opf\" media-type=\"application/oebps-package+xml\"/>"
            "</rootfiles></container>");
    zip.Add("OPS/book.opf",
            "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
            "version=\"3.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
            "<dc:title>Far &amp; Near</dc:title></metadata><manifest>"
            "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
            "media-type=\"application/xhtml+xml\"/>"
            "<item id=\"c1\" href=\"text/one.xhtml\" media-type=\"application/xhtml+xml\"/>"
            "<item id=\"c2\" href=\"text/two%20b.xhtml\" media-type=\"application/xhtml+xml\"/>"
            "<item id=\"n\" href=\"text/notes.xhtml\" media-type=\"application/xhtml+xml\"/>"
            "</manifest><spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/>"
            "<itemref idref=\"n\"/></spine></package>");
    zip.Add("OPS/nav.xhtml",
            head +
                "<nav epub:type=\"toc\"><ol><li><a href=\"text/one.xhtml\">First</a>"
                "</li><li><a href=\"text/one.xhtml#later\">Later</a></li><li><a "
                "href=\"text/two%20b.xhtml\">Second</a></li></ol></nav></body></html>");
    zip.Add("OPS/text/one.xhtml",
            head +
                "<h1>One</h1><p>Start<a epub:type=\"noteref\" href=\"notes.xhtml#n1\">1</a>."
                "</p><p id=\"later\">Later on.</p></body></html>");
    zip.Add("OPS/text/two b.xhtml", head + "<h1>Two</h1><p>End.</p></body></html>");
    zip.Add(
        "OPS/text/notes.xhtml",
        head + "<aside epub:type=\"footnote\" id=\"n1\"><p>Far note.</p></aside></body></html>");
    ASSERT_TRUE(zip.Close());
    std::fclose(f);
  }
  Result e = Run("export book.epub -o book.pdb --no-spacing");
  ASSERT_EQ(e.status, 0) << e.err;
  Result info = Run("info --json book.pdb");
  EXPECT_NE(info.out.find("\"name\":\"Far & Near\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"bookmarks\":[{\"name\":\"First\",\"position\":0},{\"name\":"
                          "\"Later\",\"position\":14},{\"name\":\"Second\",\"position\":"),
            std::string::npos)
      << info.out;
  // Page breaks between the files; the note after the text, numbered where
  // it is referenced.
  EXPECT_EQ(Run("import book.pdb").out,
            "One\nStart[1].\nLater on.\n\n\nTwo\nEnd.\n\n\n\n[1] Far note.\n");
}

// HTML's named entities in XHTML whatever its DOCTYPE: the XHTML 1.x DTDs
// that define them are never loaded, so a page or an EPUB 2 chapter with
// the usual header lost every &eacute; without a word. Each reads as the
// same body read as HTML does; a name neither defines is kept and said.
TEST_F(Tool, XhtmlEntitiesWhateverTheDoctype) {
  const std::string body =
      "<p>caf&eacute; &mdash; na&iuml;ve&nbsp;text &copy; 2001 &amp; &lt;&#233;&gt;</p>";
  const std::string xmlns =
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title>"
      "</head><body>";
  WriteFile(File("as.html"), "<html><body>" + body + "</body></html>");
  ASSERT_EQ(Run("export as.html -o html.pdb --encoding UTF-8").status, 0);
  const std::string expected = Run("import --encoding UTF-8 html.pdb").out;
  ASSERT_EQ(expected,
            "caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve\xC2\xA0text \xC2\xA9 2001 & <\xC3\xA9>\n");
  const std::string w3 = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML ";
  const struct {
    const char *name, *doctype;
  } kCases[] = {
      {"XHTML 1.0 Strict",
       "-//W3C//DTD XHTML 1.0 Strict//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"},
      {"XHTML 1.0 Transitional",
       "-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"},
      {"XHTML 1.1",
       "-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">"},
      {"HTML 5", nullptr},
      {"none", ""},
      {"an unknown external DTD", "-//Example//DTD Book//EN\" \"book.dtd\">"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    std::string doctype = !c.doctype ? "<!DOCTYPE html>"
                          : *c.doctype == '\0'
                              ? ""
                              : "<!DOCTYPE html PUBLIC \"" + std::string(c.doctype);
    std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype + "\n" + xmlns +
                       body + "</body></html>";
    WriteFile(File("page.xhtml"), page);
    Result e = Run("export page.xhtml -o page.pdb --encoding UTF-8");
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.err, "") << e.err;
    EXPECT_EQ(Run("import --encoding UTF-8 page.pdb").out, expected);
  }

  // The same page as an EPUB 2 chapter.
  {
    FILE *f = std::fopen(File("two.epub").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    tool::ZipWriter zip(f, 0);
    zip.Add("mimetype", "application/epub+zip", true);
    zip.Add("META-INF/container.xml",
            "<?xml version=\"1.0\"?><container version=\"1.0\" "
            "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
            "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/>"
            "</rootfiles></container>");
    zip.Add("content.opf",
            "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
            "version=\"2.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
            "<dc:title>Two</dc:title></metadata><manifest>"
            "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
            "</manifest><spine><itemref idref=\"c1\"/></spine></package>");
    zip.Add("c1.xhtml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + w3 +
                            "1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n" +
                            xmlns + body + "<p>&nosuch;</p></body></html>");
    ASSERT_TRUE(zip.Close());
    std::fclose(f);
  }
  Result e = Run("export two.epub -o two.pdb --encoding UTF-8");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.err.find("&nosuch; is an entity neither the page nor HTML defines; kept as written"),
            std::string::npos)
      << e.err;
  EXPECT_EQ(Run("import --encoding UTF-8 two.pdb").out, expected + "\n&nosuch;\n");
}

TEST_F(Tool, BrokenStructuredInputs) {
  // A truncated archive: a clear error, no output, nothing left.
  WriteFile(File("in.txt"), "Some text\n");
  ASSERT_EQ(Run("export in.txt -o b.pdb").status, 0);
  ASSERT_EQ(Run("import b.pdb -o b.epub").status, 0);
  std::string epub = ReadFile(File("b.epub"));
  WriteFile(File("cut.epub"), epub.substr(0, epub.size() / 2));
  Result r = Run("export cut.epub -o cut.pdb");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("palmdoc: cut.epub: not an EPUB", 0), 0u) << r.err;
  EXPECT_FALSE(FileExists(File("cut.pdb")));
  WriteFile(File("not.epub"), "plain text, not a zip");
  EXPECT_EQ(Run("export not.epub -o n.pdb").status, 1);
  // A zip whose container holds no element (the fuzzer's find).
  {
    FILE *f = std::fopen(File("hollow.epub").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    tool::ZipWriter zip(f, 0);
    zip.Add("mimetype", "application/epub+zip", true);
    zip.Add("META-INF/container.xml", "<?xml version=\"1.0\"?>");
    ASSERT_TRUE(zip.Close());
    std::fclose(f);
  }
  r = Run("export hollow.epub -o h.pdb");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "palmdoc: hollow.epub: not an EPUB: its package document cannot be read\n");
  // Markdown of one 10 MB line, and lists nested 5000 deep: converted.
  WriteFile(File("long.md"), std::string(10u << 20, 'x'));
  Result l = Run("export long.md -o long.pdb");
  EXPECT_EQ(l.status, 0) << l.err;
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += std::string(2 * i, ' ') + "- item\n";
  WriteFile(File("nested.md"), nested);
  EXPECT_EQ(Run("export nested.md -o nested.pdb").status, 0);
  std::string soup;
  for (int i = 0; i < 5000; ++i) soup += "<div><table><tr><td><b><p>";
  WriteFile(File("soup.html"), soup + "deep");
  EXPECT_EQ(Run("export soup.html -o soup.pdb").status, 0);
  EXPECT_TRUE(Leftovers().empty());
}

// Nesting past what the reader follows is refused with a word, and no
// book is written: not a book cut short.
TEST_F(Tool, NestingPastTheLimitIsRefused) {
  std::string deep;
  for (int i = 0; i < 1100000; ++i) deep += "<b>";
  WriteFile(File("deep.html"), deep + "x");
  Result r = Run("export deep.html -o deep.pdb");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "palmdoc: deep.html: elements nested deeper than 1048576; the rest of the document "
            "is not read\n");
  EXPECT_FALSE(FileExists(File("deep.pdb")));
  EXPECT_TRUE(Leftovers().empty());
}

// A page's set: what it declares, else UTF-8 when its bytes are, else a
// guess that is said; --input-encoding wins over what the page declares.
TEST_F(Tool, APageIsReadInItsSet) {
  const std::string utf8 = "Привет, мир. Это короткий текст о погоде.";
  const std::string cp1251 =
      "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0. \xDD\xF2\xEE \xEA\xEE\xF0\xEE\xF2\xEA\xE8\xE9 "
      "\xF2\xE5\xEA\xF1\xF2 \xEE \xEF\xEE\xE3\xEE\xE4\xE5.";
  const std::string koi8 =
      "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2. \xFC\xD4\xCF \xCB\xCF\xD2\xCF\xD4\xCB\xC9\xCA "
      "\xD4\xC5\xCB\xD3\xD4 \xCF \xD0\xCF\xC7\xCF\xC4\xC5.";
  const std::string guessed = "read as WINDOWS-1251 (too short to tell";
  // The page's characters (ASCII and Cyrillic here) in UTF-16LE, no mark.
  auto utf16le = [](const std::string &text) {
    std::string wide;
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned c = static_cast<unsigned char>(text[i]);
      if (c >= 0xC0) c = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
      wide += static_cast<char>(c & 0xFF);
      wide += static_cast<char>(c >> 8);
    }
    return wide;
  };
  const struct {
    const char *name, *extension;
    std::string page, options;
    std::string said;  // a warning the export gives, or "" for none of "read as"
  } kCases[] = {
      {"UTF-8, undeclared", "html", "<p>" + utf8 + "</p>", "", ""},
      {"UTF-8 with a mark", "html", "\xEF\xBB\xBF<p>" + utf8 + "</p>", "", ""},
      {"Windows-1251, undeclared", "html", "<p>" + cp1251 + "</p>", "", guessed},
      {"Windows-1251, declared", "html",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
       "charset=windows-1251\"></head><body><p>" +
           cp1251 + "</p></body></html>",
       "", ""},
      {"KOI8-R given, UTF-8 declared", "html", "<meta charset=\"utf-8\"><p>" + koi8 + "</p>",
       "--input-encoding KOI8-R", ""},
      // libxml2 alone would read it as ISO-8859-1, with no word.
      {"Windows-1251 declared as UTF-8", "html", "<meta charset=\"utf-8\"><p>" + cp1251 + "</p>",
       "", "declares UTF-8, but its bytes are not UTF-8; " + guessed},
      {"KOI8-R declared past 1024 bytes", "html",
       "<!-- " + std::string(2000, '-') + " --><meta charset='koi8-r'><p>" + koi8 + "</p>", "", ""},
      {"XHTML in Windows-1251, undeclared", "xhtml",
       "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>" + cp1251 + "</p></body></html>", "",
       guessed},
      {"UTF-16LE without a mark", "html", utf16le("<p>" + utf8 + "</p>"), "",
       "read as UTF-16LE (detected"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    std::string in = std::string("page.") + c.extension;
    WriteFile(File(in), c.page);
    Result e = Run("export " + in + " -o book.pdb --encoding UTF-8 " + c.options);
    ASSERT_EQ(e.status, 0) << e.err;
    if (c.said.empty()) EXPECT_EQ(e.err.find("read as"), std::string::npos) << e.err;
    else EXPECT_NE(e.err.find(c.said), std::string::npos) << e.err;
    EXPECT_EQ(e.err.find("not well-formed"), std::string::npos) << e.err;
    Result i = Run("import --encoding UTF-8 book.pdb");
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_EQ(i.out, utf8 + "\n");
  }
  // A set named wrongly is an error that says where, not a book of '?'.
  std::remove(File("book.pdb").c_str());
  WriteFile(File("page.html"), "<p>" + cp1251 + "</p>");
  Result wrong = Run("export page.html -o book.pdb --input-encoding UTF-8");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            "palmdoc: page.html: byte 0xCF at offset 3 is not valid UTF-8; --input-encoding gives "
            "the page's character set\n");
  EXPECT_FALSE(FileExists(File("book.pdb")));
  // A byte that is not of the set guessed or declared (0x98 is none of
  // Windows-1251's) stopped libxml2 there: an empty book, with exit 0.
  const std::string stray = cp1251.substr(0, 10) + "\x98" + cp1251.substr(10);
  const struct {
    std::string page;
    const char *said;
  } kStray[] = {
      {"<p>" + stray + stray + "</p>",
       "byte 0x98 at offset 13 is not valid WINDOWS-1251 (the set guessed for the page)"},
      {"<meta charset=\"windows-1251\"><p>" + stray + "</p>",
       "byte 0x98 at offset 42 is not valid windows-1251 (the set the page declares)"},
  };
  for (const auto &c : kStray) {
    WriteFile(File("page.html"), c.page);
    Result r = Run("export page.html -o book.pdb");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("palmdoc: page.html: ") + c.said +
                         "; --input-encoding gives the page's character set\n");
    EXPECT_FALSE(FileExists(File("book.pdb")));
  }
}

// A page read twice from what cannot be read twice: standard input gives
// the whole page.
TEST_F(Tool, HtmlFromStandardInput) {
  const std::string page = "<title>T</title><h1>Head</h1><p>Body <b>text</b>.</p>";
  WriteFile(File("in.html"), page);
  Result r = Run("export - --from html -o stdin.txt", File("in.html"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(File("stdin.txt")), "Head\nBody text.\n");
}

// An external entity is never loaded, even from beside the page; the
// reader says so.
TEST_F(Tool, ExternalEntitiesAreNotLoaded) {
  WriteFile(File("secret.txt"), "SECRET");
  WriteFile(File("ext.xhtml"),
            "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY x SYSTEM \"secret.txt\">]>"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>A &x; B</p></body></html>");
  Result r = Run("export ext.xhtml -o ext.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(File("ext.txt")).find("SECRET"), std::string::npos);
  EXPECT_EQ(r.err, "palmdoc: ext.xhtml: &x; is an external entity; it is not loaded\n");
}

// An EPUB of one chapter (body: its <body>'s content), listed `times` in
// the spine.
void WriteOneChapterEpub(const std::string &path, const std::string &body, int times) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  tool::ZipWriter zip(f, 6);
  zip.Add("mimetype", "application/epub+zip", true);
  zip.Add("META-INF/container.xml",
          "<?xml version=\"1.0\"?><container version=\"1.0\" "
          "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
          "full-path=\"b.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
          "</container>");
  std::string spine;
  for (int i = 0; i < times; ++i) spine += "<itemref idref=\"c\"/>";
  zip.Add("b.opf",
          "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
          "<metadata/><manifest><item id=\"c\" href=\"c.xhtml\" "
          "media-type=\"application/xhtml+xml\"/></manifest><spine>" +
              spine + "</spine></package>");
  zip.Add("c.xhtml",
          "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" + body + "</body></html>");
  ASSERT_TRUE(zip.Close());
  std::fclose(f);
}

// A chapter of 4 million empty elements: a tree of it took ~50 bytes a
// node; read as a stream it takes what the builder needs.
TEST_F(Tool, ManyElementsAreReadInBoundedMemory) {
  std::string body = "<p>start</p>";
  body.reserve(17u << 20);
  for (int i = 0; i < 4000000; ++i) body += "<i/>";
  body += "<p>end</p>";
  WriteOneChapterEpub(File("bomb.epub"), body, 1);
  body.clear();
  body.shrink_to_fit();
  // Measured through peak_of: a child forked from this test would count
  // the test's own memory in its peak.
  Measured m = RunMeasured({"export", "bomb.epub", "-o", "bomb.txt"});
  ASSERT_EQ(m.status, 0) << m.err;
  ASSERT_GT(m.peakBytes, 0);
  EXPECT_EQ(ReadFile(File("bomb.txt")), "start\nend\n");
#ifndef PALMDOC_SANITIZE
  EXPECT_LT(m.peakBytes, 64L << 20);
#endif
}

// A spine that lists its one chapter 200 times: read once, and said so.
TEST_F(Tool, ASpineLoopReadsEachDocumentOnce) {
  std::string body;
  for (int i = 0; i < 20000; ++i) body += "<p>verse " + std::to_string(i) + "</p>";
  WriteOneChapterEpub(File("loop.epub"), body, 200);
  Result r = Run("export loop.epub -o loop.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "palmdoc: loop.epub: the spine lists 199 of its documents again; each is read once\n");
  std::string text = ReadFile(File("loop.txt"));
  EXPECT_LT(text.size(), 300000u);  // one chapter's text, not 200 of them
  EXPECT_EQ(text.rfind("verse 19999\n"), text.size() - 12);
  EXPECT_EQ(text.find("verse 0\n"), text.rfind("verse 0\n"));
}

// Markers nested on one line ("- - - ... x"): a list a marker, and an
// indent a level made the text quadratic (20 KB gave 100 MB).
TEST_F(Tool, NestedListMarkersGiveTextOfTheirSize) {
  std::string chain;
  for (int i = 0; i < 100000; ++i) chain += "- ";
  WriteFile(File("chain.md"), chain + "x\n");
  Result r = Run("export chain.md -o chain.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = ReadFile(File("chain.txt"));
  EXPECT_LT(text.size(), 20 * chain.size());
  EXPECT_NE(text.find("x\n"), std::string::npos);
}

// Past its limit the builder keeps nothing more, and a reader stops with
// an error instead of a cut book.
TEST(Builder, RefusesTextPastItsLimit) {
  tool::DocumentBuilder builder("WINDOWS-1252");
  builder.SetTextLimit(1000);
  tool::StructuredInput in;
  std::string page;
  for (int i = 0; i < 200; ++i) page += "<p>line " + std::to_string(i) + "</p>";
  EXPECT_FALSE(tool::BuildFromHtml(page, false, &in, &builder));
  EXPECT_TRUE(builder.full());
  EXPECT_LE(builder.textBytes(), 1000u);
  EXPECT_NE(in.error.find("longer than one PalmDOC database holds"), std::string::npos) << in.error;
}

// A small site: each page once (one link loops back), after a page break
// with its title's bookmark, in reading order: depth first over the pages
// each page found first (the first page lists One and Two; One links to
// Two, but found Deep), so a chapter's link to a later one does not pull
// it forward. A link out of the folder, one to the network and one too
// many links away are not followed.
TEST_F(Tool, FollowLinksBringsInTheSiteInReadingOrder) {
  ASSERT_EQ(
      std::system(("mkdir -p " + Quote(File("site/part")) + " " + Quote(File("other"))).c_str()),
      0);
  WriteFile(File("other/secret.html"), "<title>Secret</title><p>Outside.</p>");
  WriteFile(File("site/index.html"),
            "<title>Index</title><nav><a href=\"part/one.html\">One</a></nav><h1>Book</h1>"
            "<p>Start. <a href=\"part/one.html#x\">one</a> <a href=\"two.html\">two</a> "
            "<a href=\"../other/secret.html\">out</a> <a href=\"http://example.com/x.html\">"
            "net</a></p>");
  WriteFile(File("site/part/one.html"),
            "<title>One</title><h1>One</h1><p>First.</p><a href=\"../index.html\">back</a> "
            "<a href=\"../two.html\">next</a> <a href=\"deep.html\">deeper</a>");
  WriteFile(File("site/part/deep.html"),
            "<title>Deep</title><p>Deep.</p><a href=\"deeper.html\">x</a>");
  WriteFile(File("site/part/deeper.html"), "<title>Deeper</title><p>Too deep.</p>");
  WriteFile(File("site/two.html"), "<title>Two</title><p>Second.</p>");
  Result r = Run("export site/index.html -o site.pdb --follow-links --link-depth 2 --no-spacing");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Run("import site.pdb").out,
            "Book\nStart. one two out net\n\n\nOne\nFirst.\nback next deeper\n\n\nDeep.\nx\n\n\n"
            "Second.\n");
  Result info = Run("info --json site.pdb");
  EXPECT_NE(info.out.find("\"name\":\"Index\""), std::string::npos) << info.out;
  size_t marks = info.out.find("\"bookmarks\":[");
  ASSERT_NE(marks, std::string::npos);
  std::string names;
  for (size_t at = marks; (at = info.out.find("{\"name\":\"", at)) != std::string::npos; at += 9)
    names += info.out.substr(at + 9, info.out.find('"', at + 9) - at - 9) + ",";
  EXPECT_EQ(names, "Book,One,Deep,Two,");
  // Without the option the page is alone; the option is for HTML.
  ASSERT_EQ(Run("export site/index.html -o alone.txt").status, 0);
  EXPECT_EQ(ReadFile(File("alone.txt")), "Book\nStart. one two out net\n");
  WriteFile(File("a.md"), "x\n");
  EXPECT_EQ(Run("export a.md -o a.pdb --follow-links").status, 2);
}

// Raw HTML blocks in Markdown are left out, and said, with the first's
// line in the file (front matter counted); a comment is no text, and
// inline tags lose only themselves.
TEST_F(Tool, MarkdownRawHtmlLeftOutIsSaid) {
  WriteFile(
      File("h.md"),
      "---\ntitle: T\n---\n# T\n\nText.\n\n<div class=\"x\">\nHidden words\n</div>\n\n"
      "<!-- a comment -->\n\nMore <sup>1</sup> text.\n\n<table><tr><td>cell</td></tr></table>\n");
  Result e = Run("export h.md -o h.pdb");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err,
            "palmdoc: h.md: 2 blocks of raw HTML left out (the first at line 8): a book made of "
            "Markdown keeps no HTML\n");
  EXPECT_EQ(Run("import h.pdb").out, "T\n\nText.\n\nMore 1 text.\n");
  WriteFile(File("c.md"), "Text <!-- inline --> and\n\n<!-- a block comment -->\n");
  EXPECT_EQ(Run("export c.md -o c.pdb").err, "");
}

// A DocBook site's Prev/Up/Next tables, the same above and below every
// page, are left out; the pages' own text stays, once each.
TEST_F(Tool, FollowLinksLeavesOutDocBookNavigation) {
  ASSERT_EQ(std::system(("mkdir -p " + Quote(File("site"))).c_str()), 0);
  auto page = [](const std::string &title, const std::string &prev, const std::string &next,
                 const std::string &body) {
    std::string nav = "<table width=\"100%\"><tr><td><a accesskey=\"p\" href=\"" + prev +
                      "\">Prev</a></td><td>Up</td><td><a accesskey=\"n\" href=\"" + next +
                      "\">Next</a></td></tr></table>";
    return "<html><head><title>" + title + "</title></head><body><div class=\"navheader\">" + nav +
           "</div><div class=\"chapter\"><h1>" + title + "</h1><p>" + body +
           "</p></div><div class=\"navfooter\"><hr/>" + nav + "</div></body></html>";
  };
  WriteFile(File("site/index.html"), page("One", "index.html", "two.html", "First page."));
  WriteFile(File("site/two.html"), page("Two", "index.html", "index.html", "Second page."));
  Result r = Run("export site/index.html -o site.txt --follow-links");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = ReadFile(File("site.txt"));
  EXPECT_EQ(text.find("Prev"), std::string::npos) << text;
  EXPECT_EQ(text.find("Next"), std::string::npos) << text;
  EXPECT_NE(text.find("First page."), std::string::npos) << text;
  EXPECT_NE(text.find("Second page."), std::string::npos) << text;
}

// A link to a page of the folder that is not there: the book is short of
// a page, and the export says which (once, however many links name it).
TEST_F(Tool, FollowLinksNamesAMissingPage) {
  ASSERT_EQ(std::system(("mkdir -p " + Quote(File("site/part"))).c_str()), 0);
  WriteFile(File("site/index.html"),
            "<title>Index</title><p><a href=\"part/gone.html\">a</a> "
            "<a href=\"part/gone.html#x\">b</a> <a href=\"two.html\">c</a></p>");
  WriteFile(File("site/two.html"), "<title>Two</title><p>Second. <a href=\"lost.html\">d</a></p>");
  Result r = Run("export site/index.html -o site.txt --follow-links");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("part/gone.html: linked from index.html but not found; left out"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("part/gone.html"), r.err.rfind("part/gone.html")) << r.err;
  EXPECT_NE(r.err.find("lost.html: linked from two.html but not found"), std::string::npos)
      << r.err;
  EXPECT_NE(ReadFile(File("site.txt")).find("Second."), std::string::npos);
}

// Every linked page the book is left without is named, once, with the
// reason: not there, out of the first page's folder (by its path, or by a
// link that leads out), or no file to read (a folder, a FIFO).
TEST_F(Tool, FollowLinksNamesEveryPageLeftOut) {
  ASSERT_EQ(std::system(
                ("mkdir -p " + Quote(File("site/dir.html")) + " " + Quote(File("other"))).c_str()),
            0);
  WriteFile(File("other/secret.html"), "<title>Secret</title><p>Outside.</p>");
  WriteFile(File("other/away.html"), "<title>Away</title><p>Outside.</p>");
  ASSERT_EQ(::symlink("../other/away.html", File("site/out.html").c_str()), 0);
  ASSERT_EQ(::mkfifo(File("site/pipe.html").c_str(), 0600), 0);
  const std::pair<const char *, const char *> kCases[] = {
      {"gone.html", "gone.html: linked from index.html but not found; left out"},
      {"../other/secret.html",
       "../other/secret.html: linked from index.html but outside the first page's folder; "
       "left out"},
      {"out.html",
       "out.html: linked from index.html but outside the first page's folder; left out"},
      {"pipe.html",
       "pipe.html: linked from index.html but not a file (a folder, a FIFO or a device); left "
       "out"},
      {"dir.html",
       "dir.html: linked from index.html but not a file (a folder, a FIFO or a device); left "
       "out"}};
  std::string page = "<title>Index</title><p>Start.";
  for (const auto &[href, said] : kCases)
    page += std::string(" <a href=\"") + href + "\">a</a> <a href=\"" + href + "#x\">b</a>";
  WriteFile(File("site/index.html"), page + "</p>");
  Result r = Run("export site/index.html -o site.txt --follow-links");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto &[href, said] : kCases) {
    size_t at = r.err.find(said);
    EXPECT_NE(at, std::string::npos) << href << ": " << r.err;
    EXPECT_EQ(r.err.find(std::string(href) + ": linked", at + 1), std::string::npos)
        << href << " said twice: " << r.err;
  }
  EXPECT_EQ(r.err.find("Outside."), std::string::npos);
  EXPECT_EQ(ReadFile(File("site.txt")).find("Outside."), std::string::npos);
}

}  // namespace
