// The kinds of Palm OS database that share the .pdb and .prc extensions,
// told by the type and creator codes at offset 60 of the header: what each
// is and what reads it, for `identify`, `info` and the import's refusal.
#ifndef TOOL_DATABASE_KINDS_H_
#define TOOL_DATABASE_KINDS_H_

#include <string>

namespace tool {

struct DatabaseKind {
  const char *type;     // four characters
  const char *creator;  // four characters, or "" for any creator
  const char *name;     // "a Mobipocket book"
  const char *readBy;   // "calibre and mobitool read it"
};

// The kind of a database of these codes (raw header bytes), or nullptr
// when the table does not know them. An exact type and creator wins over a
// type alone.
const DatabaseKind *FindDatabaseKind(const std::string &type, const std::string &creator);

// Whether the 78-byte header at the start of a file looks like a Palm
// database's: a terminated name, printable codes and a record list that
// fits in fileSize. For files the table does not name.
bool LooksLikePalmDatabase(const std::string &header, unsigned long long fileSize);

}  // namespace tool

#endif  // TOOL_DATABASE_KINDS_H_
