// Plucker (type Data, creator Plkr): a book of web pages and their images,
// read by the tool as one document, a chapter a page (plucker.cc).
#ifndef TOOL_DATABASE_PLUCKER_H_
#define TOOL_DATABASE_PLUCKER_H_

#include "tool/database/book_reader.h"

namespace tool {

// The pages' text in link order from the home page, each page's start a
// bookmark; images the filter's placeholder. A book locked to its owner's
// name is refused.
extern const DatabaseReader kPluckerReader;

}  // namespace tool

#endif  // TOOL_DATABASE_PLUCKER_H_
