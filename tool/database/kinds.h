// The kinds of Palm OS database that share the .pdb and .prc extensions,
// told by the type and creator codes of the header: what each is and what
// reads it, for `identify`, `info`, the import's refusal and the export's.
// One row a kind (kinds.cc); a kind the tool comes to read itself gets a
// file of its own in this folder (ztxt.cc, ereader.cc, ...) with its reader,
// which its row names.
#ifndef TOOL_DATABASE_KINDS_H_
#define TOOL_DATABASE_KINDS_H_

#include <cstdint>
#include <string>

namespace tool {

// What reads the text of a database of one kind (book_reader.h).
struct DatabaseReader;

struct DatabaseKind {
  const char *type;     // four characters
  const char *creator;  // four characters, or "" for any creator
  const char *name;     // "a Mobipocket book"
  const char *readBy;   // "calibre and mobitool read it"
  // The tool's own reader of this kind, or null: PalmDOC is the filter's to
  // read, and the others are read by what readBy names.
  const DatabaseReader *reader = nullptr;
};

// A four-character code (a header's type or creator, as pd::doc decodes
// it) as the four characters it spells.
std::string CodeText(uint32_t code);

// The kind of a database of these codes (raw header bytes), or nullptr
// when the table does not know them. An exact type and creator wins over a
// type alone.
const DatabaseKind *FindDatabaseKind(const std::string &type, const std::string &creator);

// Whether the header at the start of a file (its first pd::doc::kHeaderSize
// bytes or more) looks like a Palm database's: a terminated name, printable
// codes and a record list that fits in fileSize. For files the table does
// not name.
bool LooksLikePalmDatabase(const std::string &header, unsigned long long fileSize);

// The kind of the database whose header begins a file of fileSize bytes,
// when the header looks like a Palm database's and the table knows its
// codes; else nullptr.
const DatabaseKind *FindDatabaseKindOfHeader(const std::string &header,
                                             unsigned long long fileSize);

}  // namespace tool

#endif  // TOOL_DATABASE_KINDS_H_
