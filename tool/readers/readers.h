// The structured inputs of `palmdoc export`: Markdown (cmark-gfm, with the
// GitHub tables, strikethrough and footnotes), HTML and XHTML (libxml2's
// parsers, which recover from tag soup) and EPUB 2 and 3 (minizip reads the
// archive, libxml2 its package, navigation and documents). Each parses the
// whole input and describes it to a DocumentBuilder.
#ifndef TOOL_READERS_READERS_H_
#define TOOL_READERS_READERS_H_

#include <string>

#include "tool/document/builder.h"

namespace tool {

struct StructuredInput {
  int bookmarkLevel = 2;  // headings down to this level get bookmarks
  std::string title;      // found in the document: front matter, <title>, dc:title
  std::string error;      // why the input could not be read
};

// Markdown, as UTF-8 text. True; a document that cmark cannot read does not
// exist (every text is Markdown).
bool BuildFromMarkdown(const std::string &utf8, StructuredInput *in, DocumentBuilder *out);
// HTML or XHTML bytes (the page's own charset, else UTF-8). xml: parse as
// XML first (XHTML), the HTML parser when that fails.
bool BuildFromHtml(const std::string &bytes, bool xml, StructuredInput *in, DocumentBuilder *out);
// An EPUB file: its spine's documents in order, a page break between them,
// a bookmark per entry of its table of contents. False with in->error.
bool BuildFromEpub(const std::string &path, StructuredInput *in, DocumentBuilder *out);

enum class InputFormat { kText, kMarkdown, kHtml, kXhtml, kEpub };

// "text", "markdown" (or "md"), "html", "xhtml", "epub"; false otherwise.
bool ParseInputFormat(const std::string &word, InputFormat *format);
// The format a file's name suggests: .md/.markdown, .html/.htm, .xhtml,
// .epub; text otherwise.
InputFormat FormatOfName(const std::string &path);

// Reads the structured input at path ("-": standard input; not for EPUB,
// which is read at random) and describes it to out. Markdown is read as
// text of its own set (inputEncoding, as for a text input: auto finds it).
// False with in->error.
bool BuildFromFile(const std::string &path, InputFormat format, const std::string &inputEncoding,
                   StructuredInput *in, DocumentBuilder *out);

}  // namespace tool

#endif  // TOOL_READERS_READERS_H_
