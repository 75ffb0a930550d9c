// `palmdoc export BOOK.pdb -o OUT.pdb` of a database of a kind the tool
// reads itself: the kind's reader describes the book to the export's
// builder, as a Markdown or EPUB reader does, and the filter writes that
// document as a PalmDOC database (or a platform's text).
#ifndef TOOL_DATABASE_BOOK_EXPORT_H_
#define TOOL_DATABASE_BOOK_EXPORT_H_

#include <cstdio>
#include <string>

#include "tool/database/kinds.h"
#include "tool/readers/readers.h"

namespace tool {

// The input format of a database of that kind, of the shape of a row of
// the readers' table (a database is told by its header, not by its name,
// so it is in no row): null when the tool does not read the kind itself.
const ReaderFormat *DatabaseInput(const DatabaseKind &kind);

// Writes the PalmDOC database open for reading at fd (closed here) to out
// as a zTXT database. False with *error.
bool CopyAsZtxt(int fd, FILE *out, std::string *error);

}  // namespace tool

#endif  // TOOL_DATABASE_BOOK_EXPORT_H_
