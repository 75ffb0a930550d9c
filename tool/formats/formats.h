// The formats whose libraries are loaded only when one of them is used: the
// Markdown, HTML, XHTML and EPUB readers (cmark-gfm, libxml2, minizip) and
// the EPUB writer (minizip, nettle). They are built into a module,
// palmdoc-formats.so, in palmdoc/ beside the filter's library; the tool
// loads it the first time its readers' or writers' table picks one of
// them, so that a text export or an import to text starts without those
// libraries. The browser's build, which loads no libraries, links the same
// code in.
//
// Such a format is its row in its direction's table, made with FromModule
// (what names it, its extensions, its options: all the tool needs until it
// is used), and its file in the module, which puts its function in the
// module's table under the row's name:
//
//   // tool/readers/readers.cc, in Readers():
//   FromModule({"rtf", {}, {"rtf"}, nullptr, kReadsHeadings}),
//   // tool/readers/rtf.cc:
//   const ModuleFormat kRtf("rtf", ReadRtfFile);
//
// The module sees the tool's own code (the document builder, the files,
// the character sets, the tables) in the program that loads it, which
// exports its symbols for that; it carries only the formats' code.
#ifndef TOOL_FORMATS_FORMATS_H_
#define TOOL_FORMATS_FORMATS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tool/readers/readers.h"
#include "tool/writers/writers.h"

namespace tool {

// Raised when the shape of the module's table changes (not when a format
// is added to it), so that a module of another build is refused instead of
// called.
constexpr uint32_t kFormatsInterface = 2;

// A reader's function, as ReaderFormat::build, and a writer's factory, as
// WriterFormat::make.
using ReadFunction = bool (*)(const std::string &path, const std::string &inputEncoding,
                              StructuredInput *in, DocumentBuilder *out);
using MakeFunction = Writer (*)(const WriterSettings &settings);

// A format's function in the module, under the name of its row.
struct ModuleReader {
  const char *name;
  ReadFunction read;
};
struct ModuleWriter {
  const char *name;
  MakeFunction make;
};

// What the module gives the tool: its readers and writers, and the EPUB
// writer's identity of a book (a hash of the database).
struct FormatsModule {
  uint32_t interface;   // kFormatsInterface of the module's build
  uint32_t size;        // sizeof(FormatsModule) there
  const char *version;  // the tool's version the module was built with
  const std::vector<ModuleReader> *readers;
  const std::vector<ModuleWriter> *writers;
  std::string (*bookIdentifier)(const std::string &path);
};

// A format's file in the module puts its function in the module's table
// with one of these, at namespace scope, named as its row.
class ModuleFormat {
 public:
  ModuleFormat(const char *name, ReadFunction read);
  ModuleFormat(const char *name, MakeFunction make);
};

// A row whose function is the module's of the row's name: the module is
// loaded on the first call; when it cannot be, a reader fails with the
// reason in its error, a writer's factory throws it.
ReaderFormat FromModule(ReaderFormat row);
WriterFormat FromModule(WriterFormat row);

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
