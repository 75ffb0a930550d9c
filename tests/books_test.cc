// FictionBook 2, DOCX and ODT books through the export: small books made
// here for each construct and each error, and (the Interop tests) books
// written by pandoc and calibre, whose words and headings are held against
// pandoc's reading of the same file.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "tests/support/tool_runner.h"
#include "tool/writers/zip_writer.h"

namespace {

using testing_util::FileExists;
using testing_util::ReadFile;
using testing_util::WriteFile;
using tool_runner::Quote;
using tool_runner::Result;
using tool_runner::Tool;

// The bytes of a zip archive of the entries, in order.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>> &entries) {
  FILE *f = std::tmpfile();
  if (!f) return "";
  tool::ZipWriter zip(f, 0);
  for (const auto &[name, data] : entries) zip.Add(name, data);
  std::string bytes;
  if (zip.Close()) {
    std::rewind(f);
    char buf[1 << 16];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  }
  std::fclose(f);
  return bytes;
}

const char kFb2Head[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
    "xmlns:l=\"http://www.w3.org/1999/xlink\">";

std::string Fb2(const std::string &description, const std::string &bodies) {
  return std::string(kFb2Head) + "<description><title-info>" + description +
         "</title-info></description>" + bodies + "</FictionBook>";
}

// The bookmarks `info` lists, by name, in order.
std::vector<std::string> Bookmarks(const std::string &info) {
  std::vector<std::string> names;
  size_t at = info.find("bookmarks:");
  if (at == std::string::npos) return names;
  std::istringstream lines(info.substr(info.find('\n', at) + 1));
  for (std::string line; std::getline(lines, line);) {
    size_t digits = line.find_first_not_of(' ');
    size_t gap = line.find("  ", digits);
    if (digits == std::string::npos || gap == std::string::npos) break;
    names.push_back(line.substr(gap + 2));
  }
  return names;
}

struct Book {
  const char *name;
  const char *file;  // the input's name: its extension chooses the reader
  std::string content;
  std::string plain;                   // the unix plain text, in UTF-8
  std::vector<std::string> bookmarks;  // the database's, --bookmark-level 3
  std::string title{};                 // the database's name, when not the file's
};
void PrintTo(const Book &b, std::ostream *os) { *os << b.name; }

class Books : public Tool, public testing::WithParamInterface<Book> {};

TEST_P(Books, TextAndBookmarks) {
  const Book &b = GetParam();
  WriteFile(File(b.file), b.content);
  Result e = Run(std::string("export ") + b.file +
                 " -o plain.txt --platform unix -e UTF-8 --no-spacing --images placeholder");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(ReadFile(File("plain.txt")), b.plain);
  Result d = Run(std::string("export ") + b.file + " -o book.pdb --bookmark-level 3 -q");
  ASSERT_EQ(d.status, 0) << d.err;
  std::string info = Run("info book.pdb").out;
  EXPECT_EQ(Bookmarks(info), b.bookmarks) << info;
  if (!b.title.empty()) {
    EXPECT_NE(info.find("name:          " + b.title + "\n"), std::string::npos) << info;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fb2, Books,
    testing::Values(
        // The body's title is level 1, a section's title its depth: nested
        // sections give nested headings, each a bookmark down to the level;
        // a title of two paragraphs is two lines, its bookmark their words.
        Book{"fb2_sections",
             "in.fb2",
             Fb2("<book-title>War and Peace</book-title>",
                 "<body><title><p>War and Peace</p></title>"
                 "<section><title><p>Book One</p></title>"
                 "<section><title><p>Chapter</p><p>One</p></title><p>Well, Prince.</p>"
                 "<section><title><p>Deep</p></title><p>x</p></section></section></section>"
                 "<section><title><p>Book Two</p></title><p>End.</p></section></body>"),
             "War and Peace\nBook One\nChapter\nOne\nWell, Prince.\nDeep\nx\nBook Two\nEnd.\n",
             {"War and Peace", "Book One", "Chapter One", "Deep", "Book Two"},
             "War and Peace"},
        // Notes live in a later body, told where referenced (their title,
        // the number, is the filter's to write); the notes body leaves no
        // other trace.
        Book{"fb2_notes",
             "in.fb2",
             Fb2("",
                 "<body><section><p>Night<a l:href=\"#n1\" type=\"note\">1</a> fell.</p>"
                 "</section></body><body name=\"notes\"><title><p>Notes</p></title>"
                 "<section id=\"n1\"><title><p>1</p></title><p>The <emphasis>note</emphasis>."
                 "</p><p>Its second.</p></section></body>"),
             "Night[1] fell.\n[1] The note.\nIts second.\n",
             {}},
        // Inline styles give their text; struck text is hidden (kept in
        // plain text, out of a database); verse lines are lines.
        Book{"fb2_inline_and_verse",
             "in.fb2",
             Fb2("",
                 "<body><section><p>A <strong>b</strong> <emphasis>c</emphasis> "
                 "<strikethrough>d</strikethrough> H<sub>2</sub>O x<sup>2</sup> "
                 "<a l:href=\"http://x\">link</a></p><empty-line/><subtitle>Sub</subtitle>"
                 "<poem><title><p>Verse</p></title><stanza><v>Line one</v><v>Line two</v>"
                 "</stanza></poem><epigraph><p>Said.</p><text-author>Him</text-author>"
                 "</epigraph><cite><p>Quoted.</p></cite></section></body>"),
             "A b c d H2O x2 link\n\nSub\nVerse\nLine one\nLine two\nSaid.\nHim\nQuoted.\n",
             {}},
        // A table: each cell a line; an image's placeholder, of its binary's kind.
        Book{"fb2_table_and_image",
             "in.fb2",
             Fb2("",
                 "<body><section><table><tr><th>A</th><th>B</th></tr><tr><td>1</td>"
                 "<td>2</td></tr></table><image l:href=\"#pic\" alt=\"A map\"/></section>"
                 "</body><binary id=\"pic\" content-type=\"image/bmp\">Qk0=</binary>"),
             "\nA\n\nB\n\n\n1\n\n2\n\n\n  [--- BMP  Graphic Goes Here  ---]\n\n\nA map\n",
             {}},
        // Zipped: the .fb2 inside is read.
        Book{"fb2_zip",
             "in.fb2.zip",
             ZipOf({{"book.fb2", Fb2("<book-title>Zipped</book-title>",
                                     "<body><section><title><p>One</p></title><p>Zipped.</p>"
                                     "</section></body>")}}),
             "One\nZipped.\n",
             {"One"},
             "Zipped"}),
    [](const testing::TestParamInfo<Book> &i) { return std::string(i.param.name); });

// text (UTF-8) in another set.
std::string InSet(const std::string &text, const char *set) {
  iconv_t cd = iconv_open(set, "UTF-8");
  std::string out(text.size() * 4, '\0');
  char *src = const_cast<char *>(text.data()), *dst = out.data();
  size_t left = text.size(), room = out.size();
  EXPECT_NE(iconv(cd, &src, &left, &dst, &room), static_cast<size_t>(-1)) << set;
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

const char kCyrillic[] =
    "\xD0\x9D\xD1\x83, \xD0\xBA\xD0\xBD\xD1\x8F\xD0\xB7\xD1\x8C.";  // Ну, князь.

const char kW[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A DOCX of a body (w:body's content) and the other parts given.
std::string Docx(const std::string &body,
                 std::vector<std::pair<std::string, std::string>> parts = {}) {
  parts.insert(parts.begin(),
               {"word/document.xml", "<?xml version=\"1.0\"?><w:document " + std::string(kW) +
                                         "><w:body>" + body + "</w:body></w:document>"});
  return ZipOf(parts);
}
std::string P(const std::string &runs, const std::string &properties = "") {
  return "<w:p>" + (properties.empty() ? "" : "<w:pPr>" + properties + "</w:pPr>") + runs +
         "</w:p>";
}
std::string R(const std::string &text, const std::string &properties = "") {
  return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") +
         "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
std::string Styled(const std::string &style) { return "<w:pStyle w:val=\"" + style + "\"/>"; }
std::string Numbered(int numId, int ilvl) {
  return "<w:numPr><w:ilvl w:val=\"" + std::to_string(ilvl) + "\"/><w:numId w:val=\"" +
         std::to_string(numId) + "\"/></w:numPr>";
}

const char kStyles[] =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:name w:val=\"heading 1\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Mine\"><w:name w:val=\"My Heading\"/>"
    "<w:basedOn w:val=\"H1\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Deep\"><w:name w:val=\"Deep\"/>"
    "<w:pPr><w:outlineLvl w:val=\"2\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Body\"><w:name w:val=\"Body Text\"/>"
    "<w:basedOn w:val=\"Body\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Bullets\"><w:name w:val=\"List Bullet\"/>"
    "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style></w:styles>";

const char kNumbering[] =
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:abstractNum w:abstractNumId=\"7\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/>"
    "<w:lvlText w:val=\"o\"/></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"8\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/>"
    "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\">"
    "<w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%1.%2)\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"7\"/></w:num>"
    "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"8\"/></w:num></w:numbering>";

INSTANTIATE_TEST_SUITE_P(
    Docx, Books,
    testing::Values(
        // Headings by the styles' outline levels: a built-in heading, a
        // style based on one, an outline level of a style's own and of a
        // paragraph's; a style based on itself is body text. The title is
        // the document's properties'.
        Book{"docx_headings",
             "in.docx",
             Docx(P(R("One"), Styled("H1")) + P(R("Two"), Styled("Mine")) +
                      P(R("Three"), Styled("Deep")) + P(R("Four"), "<w:outlineLvl w:val=\"1\"/>") +
                      P(R("Body"), Styled("Body")),
                  {{"word/styles.xml", kStyles},
                   {"docProps/core.xml",
                    "<cp:coreProperties xmlns:cp=\"urn:cp\" xmlns:dc=\"http://purl.org/dc/"
                    "elements/1.1/\"><dc:title>A Manual</dc:title></cp:coreProperties>"}}),
             "One\nTwo\nThree\nFour\nBody\n",
             {"One", "Two", "Three", "Four"},
             "A Manual"},
        // Runs: bold, italic, underline give their text; struck text is
        // hidden; a tracked deletion is left out and an insertion kept; a
        // field gives its result, not its code; a hyperlink its text; tabs
        // and line breaks are kept, a page break is one.
        Book{"docx_runs",
             "in.docx",
             Docx(P(R("b", "<w:b/>") + R(" i", "<w:i/>") + R(" u", "<w:u w:val=\"single\"/>") +
                    R(" s", "<w:strike/>") + R(" n", "<w:strike w:val=\"0\"/>") +
                    "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins>" + R(" new") +
                    "</w:ins><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>"
                    " PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/>"
                    "</w:r>" +
                    R(" 7") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:hyperlink>" +
                    R(" link") + "</w:hyperlink><w:r><w:tab/><w:t>x</w:t><w:br/><w:t>y</w:t>" +
                    "<w:br w:type=\"page\"/><w:t>z</w:t></w:r>")),
             "b i u s n new 7 link\tx\ny\n\fz\n",
             {}},
        // Lists: bullets (a style's numbering among them) and numbers from
        // their start, a level's text naming the levels above it.
        Book{"docx_lists",
             "in.docx",
             Docx(P(R("dot"), Numbered(1, 0)) + P(R("styled"), Styled("Bullets")) +
                      P(R("three"), Numbered(2, 0)) + P(R("sub"), Numbered(2, 1)) +
                      P(R("sub2"), Numbered(2, 1)) + P(R("four"), Numbered(2, 0)) +
                      P(R("sub3"), Numbered(2, 1)),
                  {{"word/styles.xml", kStyles}, {"word/numbering.xml", kNumbering}}),
             "o dot\no styled\n3. three\n  3.a) sub\n  3.b) sub2\n4. four\n  4.a) sub3\n",
             {}},
        // A table: its grid's columns, each cell a line.
        Book{"docx_table",
             "in.docx",
             Docx("<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr><w:tc>" + P(R("A")) +
                  "</w:tc><w:tc>" + P(R("B")) + "</w:tc></w:tr><w:tr><w:tc>" + P(R("1")) +
                  "</w:tc><w:tc>" + P(R("2")) + "</w:tc></w:tr></w:tbl>" + P(R("After"))),
             "\nA\n\nB\n\n\n1\n\n2\n\nAfter\n",
             {}},
        // Footnotes and endnotes: the filter's notes, where referenced; the
        // separators and the note's own mark leave nothing.
        Book{"docx_notes",
             "in.docx",
             Docx(P(R("Foot") + "<w:r><w:footnoteReference w:id=\"2\"/></w:r>" + R(" and end") +
                    "<w:r><w:endnoteReference w:id=\"2\"/></w:r>" + R(".")),
                  {{"word/footnotes.xml",
                    std::string("<w:footnotes ") + kW +
                        "><w:footnote w:type=\"separator\" w:id=\"0\"><w:p><w:r><w:separator/>"
                        "</w:r></w:p></w:footnote><w:footnote w:id=\"2\"><w:p><w:r>"
                        "<w:footnoteRef/></w:r>" +
                        R("Down below.") + "</w:p></w:footnote></w:footnotes>"},
                   {"word/endnotes.xml", std::string("<w:endnotes ") + kW +
                                             "><w:endnote w:id=\"2\"><w:p>" + R("At the end.") +
                                             "</w:p></w:endnote></w:endnotes>"}}),
             "Foot[1] and end[2].\n[1] Down below.\n[2] At the end.\n",
             {}}),
    [](const testing::TestParamInfo<Book> &i) { return std::string(i.param.name); });

const char kOdtNames[] =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// An ODT of a text (office:text's content), with automatic styles.
std::string Odt(const std::string &text, const std::string &styles = "",
                const std::string &title = "") {
  std::vector<std::pair<std::string, std::string>> parts = {
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"content.xml", "<?xml version=\"1.0\"?><office:document-content " + std::string(kOdtNames) +
                          "><office:automatic-styles>" + styles +
                          "</office:automatic-styles><office:body><office:text>" + text +
                          "</office:text></office:body></office:document-content>"}};
  if (!title.empty())
    parts.push_back({"meta.xml", "<office:document-meta " + std::string(kOdtNames) +
                                     "><office:meta><dc:title>" + title +
                                     "</dc:title></office:meta></office:document-meta>"});
  return ZipOf(parts);
}

INSTANTIATE_TEST_SUITE_P(
    Odt, Books,
    testing::Values(
        // Headings by their outline level; the title is meta.xml's; white
        // space collapses, but for the spaces and tabs the text counts
        // out; a soft page break is nothing.
        Book{"odt_headings",
             "in.odt",
             Odt("<text:h text:outline-level=\"1\">One</text:h><text:h text:outline-level=\"3\">"
                 "Three</text:h><text:p>a  <text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/>"
                 "d<text:soft-page-break/> e</text:p><text:h>Bare</text:h>",
                 "", "An Essay"),
             "One\nThree\na    b\tc\nd e\nBare\n",
             {"One", "Three", "Bare"},
             "An Essay"},
        // Spans of a struck or undisplayed style are hidden; others, and
        // links, give their text; notes are the filter's, their citation
        // the filter's number.
        Book{"odt_spans_and_notes",
             "in.odt",
             Odt("<text:p>A <text:span text:style-name=\"B\">bold</text:span> <text:span "
                 "text:style-name=\"S\">struck</text:span> <text:a>link</text:a>.<text:note "
                 "text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
                 "<text:note-body><text:p>Below.</text:p><text:p>Again.</text:p></text:note-body>"
                 "</text:note> End.</text:p>",
                 "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties "
                 "fo:font-weight=\"bold\"/></style:style><style:style style:name=\"S\" "
                 "style:family=\"text\"><style:text-properties "
                 "style:text-line-through-style=\"solid\"/></style:style>"),
             "A bold struck link.[1] End.\n[1] Below.\nAgain.\n",
             {}},
        // Lists by their style's levels: bullets, numbers from a start.
        Book{"odt_lists",
             "in.odt",
             Odt("<text:list text:style-name=\"L\"><text:list-item><text:p>dot</text:p><text:list>"
                 "<text:list-item><text:p>two</text:p></text:list-item><text:list-item><text:p>"
                 "three</text:p></text:list-item></text:list></text:list-item></text:list>",
                 "<text:list-style style:name=\"L\"><text:list-level-style-bullet "
                 "text:level=\"1\"/><text:list-level-style-number text:level=\"2\" "
                 "style:num-format=\"a\" style:num-suffix=\")\" text:start-value=\"2\"/>"
                 "</text:list-style>"),
             "o dot\n  b) two\n  c) three\n",
             {}},
        // A table: its columns (repeated ones counted), each cell a line.
        Book{"odt_table",
             "in.odt",
             Odt("<table:table><table:table-column table:number-columns-repeated=\"2\"/>"
                 "<table:table-row><table:table-cell><text:p>A</text:p></table:table-cell>"
                 "<table:table-cell><text:p>B</text:p></table:table-cell></table:table-row>"
                 "</table:table>"),
             "\nA\n\nB\n\n",
             {}}),
    [](const testing::TestParamInfo<Book> &i) { return std::string(i.param.name); });

// A file that is not a DOCX or ODT document, or one that cannot be read
// whole, is an error that says why, and nothing is written.
TEST_F(Tool, OfficeBadDocuments) {
  struct Case {
    const char *name, *file;
    std::string content, said;
  } cases[] = {
      {"not a zip", "in.odt", "plain text",
       "not an ODT document: not a zip archive, or a damaged one"},
      {"no content", "in.odt", ZipOf({{"meta.xml", "<x/>"}}),
       "not an ODT document: it has no content.xml"},
      {"a zip bomb", "in.odt", Odt("<text:p>" + std::string(80u << 20, ' ') + "</text:p>"),
       "content.xml inflates to more than 200 times its compressed size (a zip bomb?); it is not "
       "read"},
      {"not a zip", "in.docx", "plain text",
       "not a DOCX document: not a zip archive, or a damaged one"},
      {"no document", "in.docx", ZipOf({{"word/styles.xml", kStyles}}),
       "not a DOCX document: it has no word/document.xml"},
      {"not well-formed", "in.docx",
       ZipOf({{"word/document.xml", "<w:document " + std::string(kW) + "><w:body>"}}),
       "word/document.xml: line 1: Extra content at the end of the document"},
      {"a zip bomb", "in.docx", Docx(P(R(std::string(80u << 20, ' ')))),
       "word/document.xml inflates to more than 200 times its compressed size (a zip bomb?); it "
       "is not read"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.name);
    WriteFile(File(c.file), c.content);
    Result e = Run(std::string("export ") + c.file + " -o out.pdb");
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "palmdoc: " + std::string(c.file) + ": " + c.said + "\n");
    EXPECT_FALSE(FileExists(File("out.pdb")));
  }
}

// The set a book declares is the one its bytes are read in, checked as an
// HTML page's is: a declaration of UTF-8 that the bytes belie is a guess,
// said in a warning.
TEST_F(Tool, Fb2ReadInTheSetItDeclares) {
  struct Case {
    const char *declared, *written, *warning;
  } cases[] = {{"windows-1251", "WINDOWS-1251", ""},
               {"koi8-r", "KOI8-R", ""},
               {"utf-8", "UTF-8", ""},
               {"UTF-8", "WINDOWS-1251", "declares UTF-8, but its bytes are not UTF-8"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.declared);
    std::string book = "<?xml version=\"1.0\" encoding=\"" + std::string(c.declared) +
                       "\"?><FictionBook><body><section><p>" + kCyrillic +
                       "</p></section></body></FictionBook>";
    WriteFile(File("in.fb2"), InSet(book, c.written));
    Result e = Run("export in.fb2 -o book.pdb");
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(Run("import book.pdb").out, std::string(kCyrillic) + "\n");
    EXPECT_EQ(e.err.find("declares"), *c.warning ? e.err.find(c.warning) : std::string::npos)
        << e.err;
  }
}

// What cannot be read is said, and nothing is written; what is not
// well-formed is read by the HTML parser, with a warning.
TEST_F(Tool, Fb2BadBooks) {
  std::string bomb = Fb2("", "<body><p>x</p>" + std::string(80u << 20, ' ') + "</body>");
  struct Case {
    const char *name, *file;
    std::string content, said;
    bool made;
  } cases[] = {
      {"no book in the zip", "in.fb2.zip", ZipOf({{"a.txt", "x"}, {"b.txt", "y"}}),
       "palmdoc: in.fb2.zip: not an FB2 book: the zip archive holds no .fb2 file\n", false},
      {"a damaged zip", "in.fb2.zip", "PK\x03\x04 and nothing of a zip",
       "palmdoc: in.fb2.zip: not an FB2 book: a damaged zip archive\n", false},
      {"a zip bomb", "in.fb2.zip", ZipOf({{"bomb.fb2", bomb}}),
       "palmdoc: in.fb2.zip: bomb.fb2 inflates to more than 200 times its compressed size (a "
       "zip bomb?); it is not read\n",
       false},
      {"not well-formed", "in.fb2", Fb2("", "<body><p>Kept <b>text</p></body>"),
       "not well-formed XML", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(File("out.txt").c_str());
    WriteFile(File(c.file), c.content);
    Result e = Run(std::string("export ") + c.file + " -o out.txt");
    if (c.made) {
      EXPECT_EQ(e.status, 0) << e.err;
      EXPECT_NE(e.err.find(c.said), std::string::npos) << e.err;
      EXPECT_NE(ReadFile(File("out.txt")).find("Kept text"), std::string::npos);
    } else {
      EXPECT_EQ(e.status, 1);
      EXPECT_EQ(e.err, c.said);
      EXPECT_FALSE(FileExists(File("out.txt")));
    }
  }
}

// -r takes .fb2, .fb2.zip, .docx and .odt books from a folder, and their
// extension chooses the reader.
TEST_F(Tool, BooksOfAFolder) {
  ASSERT_EQ(std::system(("mkdir -p " + Quote(File("in"))).c_str()), 0);
  WriteFile(File("in/a.fb2"), Fb2("<book-title>Plain</book-title>", "<body><p>A.</p></body>"));
  WriteFile(File("in/b.FB2.ZIP"),
            ZipOf({{"b.fb2", Fb2("<book-title>Zipped</book-title>", "<body><p>B.</p></body>")}}));
  WriteFile(File("in/c.docx"), Docx(P(R("C."))));
  WriteFile(File("in/d.odt"), Odt("<text:p>D.</text:p>"));
  Result e = Run("export -r in -d out -q");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(Run("info out/a.pdb").out.find("name:          Plain\n"), std::string::npos);
  EXPECT_NE(Run("info out/b.pdb").out.find("name:          Zipped\n"), std::string::npos);
  EXPECT_EQ(Run("import out/c.pdb").out, "C.\n");
  EXPECT_EQ(Run("import out/d.pdb").out, "D.\n");
}

// The words of a text, in order: runs of letters and digits (any byte past
// ASCII is a letter, so that Cyrillic counts). pandoc's plain text writes
// a superscript digit (a note's number in calibre's books) as its Unicode
// form: read as the digit. A list's bullet is no word (pandoc writes "-").
std::vector<std::string> Words(std::string text) {
  static const std::pair<const char *, const char *> kSuperscripts[] = {
      {"\xC2\xB9", "1"}, {"\xC2\xB2", "2"}, {"\xC2\xB3", "3"}};
  for (const auto &[from, to] : kSuperscripts)
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, 2, to);
  for (size_t at; (at = text.find("\xE2\x80\xA2")) != std::string::npos;) text.replace(at, 3, " ");
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u >= 0x80) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

bool Have(const char *program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

class Peers : public Tool {
 protected:
  int Shell(const std::string &command) {
    return std::system(("cd " + Quote(File("")) + " && " + command + " >/dev/null 2>&1").c_str());
  }
  // Our text of a book against pandoc's plain text of it, word for word;
  // our bookmarks (every level) against pandoc's headings, in order (a
  // bookmark's name is the start of its heading's).
  // standalone: pandoc's text starts with the document's title block (its
  // title and author, which DOCX and ODT keep as paragraphs too).
  void AgreesWithPandoc(const std::string &book, bool standalone = false) {
    Result e = Run("export " + book + " -o ours.pdb --bookmark-level 6 -e UTF-8 -q");
    ASSERT_EQ(e.status, 0) << e.err;
    ASSERT_EQ(Shell("pandoc " + book + (standalone ? " -s" : "") + " -t plain -o theirs.txt"), 0);
    EXPECT_EQ(Words(Run("import ours.pdb --encoding UTF-8").out),
              Words(ReadFile(File("theirs.txt"))));
    ASSERT_EQ(Shell("pandoc " + book + " -t gfm -o theirs.md"), 0);
    std::vector<std::string> headings;
    std::istringstream lines(ReadFile(File("theirs.md")));
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] != '#') continue;
      // Its text without the emphasis and the anchors (<span id>) pandoc
      // writes in it.
      std::string text;
      int tag = 0;
      for (char c : line.substr(line.find(' ') + 1)) {
        if (c == '<') ++tag;
        else if (c == '>' && tag > 0) --tag;
        else if (tag == 0 && c != '*' && c != '_') text += c;
      }
      headings.push_back(text);
    }
    // A bookmark keeps what a database's bookmark holds: the heading's start.
    std::vector<std::string> marks = Bookmarks(Run("info ours.pdb --encoding UTF-8").out);
    ASSERT_EQ(marks.size(), headings.size()) << testing::PrintToString(marks);
    for (size_t i = 0; i < marks.size(); ++i) {
      EXPECT_FALSE(marks[i].empty());
      EXPECT_EQ(marks[i], headings[i].substr(0, marks[i].size()));
    }
  }
};

// The Markdown the peers write their books from: headings in two levels,
// a note, emphasis, a quote, a list, Cyrillic.
const char kSource[] =
    "---\ntitle: The Book\n---\n\n# Part One\n\nIntro with *emphasis* and **strength** "
    "and a note.[^1]\n\n## Chapter A\n\n\xD0\x9D\xD1\x83, "
    "\xD0\xBA\xD0\xBD\xD1\x8F\xD0\xB7\xD1\x8C, "
    "said she.\n\n> A quote here.\n\n- one\n- two\n\n# Part Two\n\nThe last words.\n\n"
    "[^1]: The note text.\n";

TEST_F(Peers, InteropFb2OfPandoc) {
  if (!Have("pandoc")) GTEST_SKIP() << "pandoc is not installed";
  WriteFile(File("in.md"), kSource);
  ASSERT_EQ(Shell("pandoc in.md -o theirs.fb2"), 0);
  AgreesWithPandoc("theirs.fb2");
}

TEST_F(Peers, InteropFb2OfCalibre) {
  if (!Have("ebook-convert") || !Have("pandoc")) GTEST_SKIP() << "calibre or pandoc is missing";
  WriteFile(File("in.md"), kSource);
  ASSERT_EQ(Shell("pandoc in.md -s -o in.html"), 0);
  ASSERT_EQ(Shell("ebook-convert in.html theirs.fb2 --sectionize toc"), 0);
  AgreesWithPandoc("theirs.fb2");
}

TEST_F(Peers, InteropOdtOfPandoc) {
  if (!Have("pandoc")) GTEST_SKIP() << "pandoc is not installed";
  WriteFile(File("in.md"), kSource);
  ASSERT_EQ(Shell("pandoc in.md -o theirs.odt"), 0);
  AgreesWithPandoc("theirs.odt", true);
}

TEST_F(Peers, InteropDocxOfPandoc) {
  if (!Have("pandoc")) GTEST_SKIP() << "pandoc is not installed";
  WriteFile(File("in.md"), kSource);
  ASSERT_EQ(Shell("pandoc in.md -o theirs.docx"), 0);
  AgreesWithPandoc("theirs.docx", true);
}

TEST_F(Peers, InteropDocxOfCalibre) {
  if (!Have("ebook-convert") || !Have("pandoc")) GTEST_SKIP() << "calibre or pandoc is missing";
  WriteFile(File("in.md"), kSource);
  ASSERT_EQ(Shell("pandoc in.md -s -o in.html"), 0);
  ASSERT_EQ(Shell("ebook-convert in.html theirs.docx"), 0);
  AgreesWithPandoc("theirs.docx", true);
}

}  // namespace
