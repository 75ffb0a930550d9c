// One (X)HTML page through its two readings (html_walker.h), shared by the
// HTML input, the pages it links to and the EPUB's documents.
#ifndef TOOL_READERS_PAGE_H_
#define TOOL_READERS_PAGE_H_

#include <functional>
#include <string>

#include "tool/readers/html_walker.h"
#include "tool/readers/markup.h"
#include "tool/readers/readers.h"

namespace tool {

// A fresh source over the page's bytes each time it is called.
using PageBytes = std::function<ByteSource()>;

// The first reading: xml tries the XML parser first and falls back to the
// HTML parser (with a warning) when the page is not well-formed; *kind is
// the parser that read it. False with in->error.
struct PageParse {
  MarkupKind kind = MarkupKind::kXml;
  Entities entities;     // an XHTML page's, for the HTML parser
  std::string encoding;  // the page's set when it says none (or --input-encoding)
};
bool ScanPage(const PageBytes &bytes, bool xml, const std::string &name,
              const HtmlWalkSettings &settings, StructuredInput *in, PageParse *parse,
              PageFacts *facts);
// The second reading, into out. False with in->error (the builder full
// among them).
bool WalkPage(const PageBytes &bytes, const PageParse &parse, const std::string &name,
              const PageFacts &facts, const HtmlWalkSettings &settings, StructuredInput *in,
              DocumentBuilder *out);

// The set a page is read in (*set; empty: what the page declares, or
// ASCII): inputEncoding when it names one; else nothing when the page
// declares its set (a byte-order mark, <meta charset>, an XML declaration)
// or holds only ASCII; UTF-8 when its bytes are; else a guess, said in
// *note. A set named is checked: false with *error when a byte is not of
// it, or when the bytes cannot be read.
bool UndeclaredSet(const PageBytes &bytes, const std::string &inputEncoding, std::string *set,
                   std::string *note, std::string *error);

// A file's bytes ("-": standard input; it and any file that is not a
// regular one, a pipe, are copied to a scratch file first so that they can
// be read twice). False with *error.
bool FileBytes(const std::string &path, PageBytes *bytes, std::string *error);

// A page from its bytes; BuildFromHtml over a file's.
bool BuildFromHtml(const PageBytes &bytes, bool xml, StructuredInput *in, DocumentBuilder *out);

// An HTML page and the local pages it links to, down to in->linkDepth
// links away.
bool BuildFromLinkedPages(const std::string &path, bool xml, StructuredInput *in,
                          DocumentBuilder *out);

// A link's path with its escapes ("%20" and the like) decoded; a '%' not
// followed by two hex digits stays as it is.
std::string DecodePercent(const std::string &href);

// The message for a builder that is full.
std::string TooMuchText(const DocumentBuilder &out);

}  // namespace tool

#endif  // TOOL_READERS_PAGE_H_
