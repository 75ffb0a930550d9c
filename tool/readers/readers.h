// The structured inputs of `palmdoc export`: Markdown (cmark-gfm, with the
// GitHub tables, strikethrough and footnotes), HTML and XHTML (libxml2's
// parsers, which recover from tag soup) and EPUB 2 and 3 (minizip reads the
// archive, libxml2 its package, navigation and documents). Markdown is
// parsed in pieces of whole top-level blocks (cmark-gfm builds a tree of
// each); HTML and each EPUB document are read as streams, so memory does
// not grow with them. Each describes its input to a DocumentBuilder.
#ifndef TOOL_READERS_READERS_H_
#define TOOL_READERS_READERS_H_

#include <functional>
#include <string>
#include <vector>

#include "tool/document/builder.h"
#include "tool/readers/html_walker.h"

namespace tool {

struct StructuredInput {
  int bookmarkLevel = 2;  // headings down to this level get bookmarks
  ImageMode images = ImageMode::kAlt;
  // HTML: the local pages it links to as well, down to this many links
  // away (0: the page alone).
  int linkDepth = 0;
  // HTML: the set of a page that declares none ("auto": UTF-8 when its
  // bytes are, else guessed); any other set is the pages' set, whatever
  // they declare.
  std::string inputEncoding = "auto";
  std::string title;                  // found in the document: front matter, <title>, dc:title
  std::string error;                  // why the input could not be read
  std::vector<std::string> warnings;  // what was read otherwise than written
  // The warning of bytes not valid in the input's set, kept as Latin-1
  // characters (also in warnings), or "": --strict refuses the input for it.
  std::string invalid;
};

// Markdown, as UTF-8 text (every text is Markdown). False with in->error
// when its tables are wider, or its lists and quotes open inside each
// other more often, than cmark-gfm's tree is let grow (markdown.cc);
// nesting past the depth limit is read at that depth, with a warning.
bool BuildFromMarkdown(const std::string &utf8, StructuredInput *in, DocumentBuilder *out);
// The same, parsed in pieces of at least pieceBytes of whole top-level
// blocks (BuildFromMarkdown's are 256 KB), each given the link reference and
// footnote definitions it uses from elsewhere: one tree at a time in
// memory. Any piece size gives the same document.
bool BuildFromMarkdownInPieces(const std::string &utf8, size_t pieceBytes, StructuredInput *in,
                               DocumentBuilder *out);
// HTML or XHTML bytes (the page's own charset, else UTF-8). xml: parse as
// XML first (XHTML), the HTML parser when that fails (with a warning).
bool BuildFromHtml(const std::string &bytes, bool xml, StructuredInput *in, DocumentBuilder *out);
// An EPUB file: its spine's documents in order, a page break between them,
// a bookmark per entry of its table of contents. False with in->error.
bool BuildFromEpub(const std::string &path, StructuredInput *in, DocumentBuilder *out);

// The files of those formats, for the table below: the bytes read whole
// and handed to the functions above (an EPUB by its path; not from standard
// input, since it is read at random).
bool ReadMarkdownFile(const std::string &path, const std::string &inputEncoding,
                      StructuredInput *in, DocumentBuilder *out);
bool ReadHtmlFile(const std::string &path, const std::string &inputEncoding, StructuredInput *in,
                  DocumentBuilder *out);
bool ReadXhtmlFile(const std::string &path, const std::string &inputEncoding, StructuredInput *in,
                   DocumentBuilder *out);
bool ReadEpubFile(const std::string &path, const std::string &inputEncoding, StructuredInput *in,
                  DocumentBuilder *out);
// A FictionBook 2 book, or one zipped alone (told by its bytes, not its
// name); a zipped one is read from a file.
bool ReadFb2File(const std::string &path, const std::string &inputEncoding, StructuredInput *in,
                 DocumentBuilder *out);
// A word processor's document: DOCX (its word/document.xml) or ODT (its
// content.xml), read from a file.
bool ReadDocxFile(const std::string &path, const std::string &inputEncoding, StructuredInput *in,
                  DocumentBuilder *out);
bool ReadOdtFile(const std::string &path, const std::string &inputEncoding, StructuredInput *in,
                 DocumentBuilder *out);

// What those read with: the file at path ("-": standard input) whole, as
// UTF-8 text converted from its set (auto finds it) with any line ends made
// LF. False with *error.
// A set that was guessed is said in *readAs (empty when it was given, or
// told by a byte-order mark or by being UTF-8).
bool ReadTextFile(const std::string &path, const std::string &inputEncoding, std::string *utf8,
                  std::string *error, std::string *readAs = nullptr);

// The inputs `palmdoc export` reads, one row a format, in the order of
// --from's list. Adding a format is a file of its own (its Build function),
// a row in Readers() (readers.cc) and the file's line in CMakeLists.txt; a
// format with a library of its own is in the formats' module, its row made
// with FromModule (formats/formats.h). --from, the choice by extension, the
// batch's -r filter, the pages --follow-links takes, the format lists in
// messages and the web page's lists come from the table.
struct ReaderFormat {
  const char *name;                  // --from's word
  std::vector<std::string> aliases;  // other words --from takes
  // The extensions (without the dot, matched without regard to case) that
  // choose this format, and that -r takes from a folder; one of two parts
  // ("fb2.zip") is matched as a whole, and the longest that ends a name
  // chooses.
  std::vector<std::string> extensions;
  // Reads the file at path ("-": standard input) with the input's
  // character set (for the formats that do not carry their own) and
  // describes it to out. False with in->error. Null for plain text, which
  // is streamed through the line reader instead (readers/text.h).
  std::function<bool(const std::string &path, const std::string &inputEncoding, StructuredInput *in,
                     DocumentBuilder *out)>
      build;
  unsigned options;  // the export options that apply (kReads...)
};

// The export options that apply to some formats only.
constexpr unsigned kReadsBookmarkPatterns = 1;  // --bookmark
constexpr unsigned kReadsParagraphRule = 2;     // --paragraphs
constexpr unsigned kReadsHeadings = 4;          // --bookmark-level
constexpr unsigned kReadsInputEncoding = 8;     // --input-encoding
constexpr unsigned kReadsLinks = 16;            // --follow-links

const std::vector<ReaderFormat> &Readers();
// The row --from's word names (a name or an alias), or null.
const ReaderFormat *FindReader(const std::string &word);
// The row a file's name chooses by its extension; plain text otherwise.
const ReaderFormat &ReaderForName(const std::string &path);
// The plain-text row.
const ReaderFormat &TextReader();
// Every extension of the table ("txt", "md", ...), for the batch's -r.
std::vector<std::string> ReaderExtensions();
// The names as a list for messages and help: "text, markdown, ... or epub".
std::string ReaderNames();
// The extensions that choose a format other than plain text, for help:
// ".md, .markdown, ...".
std::string ReaderExtensionList();

}  // namespace tool

#endif  // TOOL_READERS_READERS_H_
