// A Palm database's bytes from its records: the header (name, type,
// creator, the export's fixed dates), the record list, the two-byte gap
// and the records, as the filter lays out a PalmDOC database.
#ifndef TOOL_DATABASE_PALM_WRITER_H_
#define TOOL_DATABASE_PALM_WRITER_H_

#include <string>
#include <vector>

namespace tool {

// name: raw bytes, at most 31 kept. type, creator: four characters each.
std::string WritePalmDatabase(const std::string &name, const char *type, const char *creator,
                              const std::vector<std::string> &records);

}  // namespace tool

#endif  // TOOL_DATABASE_PALM_WRITER_H_
