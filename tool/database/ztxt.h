// zTXT (type zTXT, creator GPlm): a text compressed as one zlib stream cut
// into records of 8192 bytes of text each, with bookmarks and annotations.
//
//   record 0     the header (big-endian): version (0x012C is 1.44), text
//                records, text size, text record size, bookmark count,
//                bookmark record, annotation count, annotation record,
//                flags (1: random access, every record flushed so that it
//                inflates alone), a reserved byte, CRC-32; 32 bytes
//   1..N         the text's zlib stream
//   bookmarks    one record of 24-byte entries: offset (32 bits), a title
//                of up to 20 bytes, NUL-padded
//   annotations  an index record of such entries, then one record a text
// The text is in the book's set (none is named: it is guessed, as for
// PalmDOC) with LF line ends.
#ifndef TOOL_DATABASE_ZTXT_H_
#define TOOL_DATABASE_ZTXT_H_

#include <string>

namespace tool {

// The zTXT 1.44 database (random access, records of 8192 bytes, its
// bookmarks) of the text and bookmarks a PalmDOC database holds (its
// bytes). False with *error when those cannot be read.
bool PalmDocToZtxt(const std::string &palmdoc, std::string *ztxt, std::string *error);

}  // namespace tool

#endif  // TOOL_DATABASE_ZTXT_H_
