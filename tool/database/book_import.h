// `palmdoc import` of a database of a kind the tool reads itself (zTXT,
// eReader, ...): its reader describes the book to a DocumentBuilder, and
// that document goes to the import's writers as the filter's tokens would
// (document/replay.h), without the filter.
#ifndef TOOL_DATABASE_BOOK_IMPORT_H_
#define TOOL_DATABASE_BOOK_IMPORT_H_

#include <string>

#include "tool/database/kinds.h"
#include "tool/document/builder.h"
#include "tool/text/paragraphs.h"
#include "tool/writers/writers.h"

namespace tool {

struct BookImport {
  std::string path;    // the database (standard input already copied to a file)
  std::string shown;   // its name in messages
  std::string output;  // "" or "-": standard output
  const WriterFormat *format = nullptr;
  std::string encoding = "auto";  // --encoding
  ParagraphMode paragraphs = ParagraphMode::kLine;
  std::string title, language, css;  // --title, --language, --css
  bool salvage = false;
  ImageMode images = ImageMode::kAlt;  // --images
};

// The kind of the database at path when the tool reads that kind itself,
// else null (PalmDOC, which the filter reads, included).
const DatabaseKind *ReadableKind(const std::string &path);

// For an import given OUT.pdb: how the export makes a PalmDOC database of
// input ("; palmdoc export ... makes ..."), else "".
std::string DatabaseOutputHint(const std::string &input, const std::string &output);

// Imports the database of that kind. The exit status, its messages said.
int ImportBook(const BookImport &o, const DatabaseKind &kind);

}  // namespace tool

#endif  // TOOL_DATABASE_BOOK_IMPORT_H_
