// A Palm database header's dates (its creation and modification dates,
// 32-bit counts of seconds): what time each stands for, and whether it is
// the fixed date our export writes.
#ifndef TOOL_DATABASE_DATES_H_
#define TOOL_DATABASE_DATES_H_

#include <cstdint>
#include <ctime>
#include <string>

namespace tool {

// Whether a header date counts from 1904 (the Palm epoch): its high bit is
// set. The others count from 1970, as the writers of such files have used
// them.
bool CountsFrom1904(uint32_t date);
// A header date as a time, from the epoch CountsFrom1904 names.
std::time_t HeaderTime(uint32_t date);
// Whether date is the fixed date our export writes in every header (so that
// a book is the same bytes whatever the day): it says nothing of the book.
bool IsFixedHeaderDate(uint32_t date);

// The modification time of an EPUB made from the database at path:
// SOURCE_DATE_EPOCH when set; else the header's modification date, unless
// it is the fixed one, when the database file's own modification time
// (the same for the same file, so the EPUB is still reproducible).
std::time_t BookTime(uint32_t modificationDate, const std::string &path);

}  // namespace tool

#endif  // TOOL_DATABASE_DATES_H_
