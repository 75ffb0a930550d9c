// The formats whose libraries are loaded only when one of them is used: the
// Markdown, HTML, XHTML and EPUB readers (cmark-gfm, libxml2, minizip) and
// the EPUB writer (minizip, nettle). They are built into a module,
// palmdoc-formats.so, in palmdoc/ beside the filter's library; the tool
// loads it the first time its readers' or writers' table picks one of
// them, so that a text export or an import to text starts without those
// libraries. The browser's build, which loads no libraries, links the same
// code in.
//
// The module sees the tool's own code (the document builder, the files,
// the character sets) in the program that loads it, which exports its
// symbols for that; it carries only the formats' code.
#ifndef TOOL_FORMATS_FORMATS_H_
#define TOOL_FORMATS_FORMATS_H_

#include <cstdint>
#include <string>

#include "tool/readers/readers.h"
#include "tool/writers/writers.h"

namespace tool {

// Raised when what the table holds changes, so that a module of another
// build is refused instead of called.
constexpr uint32_t kFormatsInterface = 1;

// A reader's function, as ReaderFormat::build.
using ReadFunction = bool (*)(const std::string &path, const std::string &inputEncoding,
                              StructuredInput *in, DocumentBuilder *out);

// What the module gives the tool: one entry a format's reader, the EPUB
// writer and the book's identity (a hash of the database).
struct FormatsModule {
  uint32_t interface;   // kFormatsInterface of the module's build
  uint32_t size;        // sizeof(FormatsModule) there
  const char *version;  // the tool's version the module was built with
  ReadFunction readMarkdown, readHtml, readXhtml, readEpub;
  Writer (*makeEpubWriter)(const WriterSettings &settings);
  std::string (*bookIdentifier)(const std::string &path);
};

// The module, loaded on the first call (then kept); null with *error
// saying where it was looked for and why it could not be used.
const FormatsModule *Formats(std::string *error);

// The EPUB writer's identity of a book, in the module (BookIdentifier, in
// writers/epub.h, asks the module for it).
std::string HashBookIdentifier(const std::string &path);

}  // namespace tool

// The module's one entry point: its table.
extern "C" const tool::FormatsModule *palmdoc_formats_module();

#endif  // TOOL_FORMATS_FORMATS_H_
