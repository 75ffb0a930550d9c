// The records of the document-model tokens that both of the tool's
// document sources (a text file's, a structured input's) hand the filter:
// the character format and the bookmark, and the limits of the format that
// go with them.
#ifndef TOOL_DOCUMENT_RECORDS_H_
#define TOOL_DOCUMENT_RECORDS_H_

#include <cstddef>
#include <string>

namespace tool {

constexpr size_t kMaxBookmarks = 255;            // what a PalmDOC database keeps
constexpr size_t kBookmarkNameBytes = 14;        // what the filter keeps of a name
constexpr size_t kBookmarkTokenNameBytes = 255;  // what a bookmark token's record holds

// A character format of 12 points (which gives the filter's line-width
// model its character width), hidden or not.
std::string CharFormatRecord(bool hidden = false);
// The data of a bookmark extension token named name (bytes of the book's
// set): kind, subkind and length, then the mark record.
std::string BookmarkRecord(const std::string &name);
// A bookmark's name as the filter keeps it: control bytes as spaces, white
// space trimmed, cut to kBookmarkNameBytes (or to bytes).
std::string BookmarkName(std::string name, size_t bytes = kBookmarkNameBytes);

}  // namespace tool

#endif  // TOOL_DOCUMENT_RECORDS_H_
