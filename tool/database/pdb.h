// A careful reader of PalmDOC databases for `palmdoc info` and for the
// checks before an import: it reads the header, the record list, record 0
// and the bookmarks, decodes every text record (or, for an import, those
// the character-set guess needs first and the others while it runs), and
// says what is wrong instead of failing.
#ifndef TOOL_DATABASE_PDB_H_
#define TOOL_DATABASE_PDB_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct PdbInfo {
  uint64_t fileSize = 0;
  bool palmDoc = false;  // type, creator and record count as identify wants
  // Record 0 only, of no text: what an export of an empty text writes. The
  // filter does not take it (it wants a text record); the tool reads it as
  // an empty book.
  bool emptyBook = false;
  bool database = false;            // the header reads as a Palm database's (any kind)
  std::string name, type, creator;  // raw bytes
  uint32_t records = 0;
  uint32_t creationDate = 0, modificationDate = 0;  // as the header holds them
  uint16_t compression = 0;
  uint32_t textLength = 0;   // as record 0 says
  uint32_t textRecords = 0;  // as record 0 says
  uint16_t recordSize = 0;
  uint64_t decodedLength = 0;  // what the text records hold
  struct Bookmark {
    std::string name;  // raw bytes up to the terminator
    uint32_t position;
  };
  std::vector<Bookmark> bookmarks;
  std::vector<std::string> problems;     // damage that loses or garbles text
  std::vector<uint32_t> damagedRecords;  // text records that do not decode whole
  uint32_t missingRecords = 0;           // records of the list that begin beyond the file's end
  std::string sample;                    // the beginning of the decoded text, to guess its set
  uint32_t recordsChecked = 0;           // text records 1 to this one have been decoded
};

// How much decoded text ReadPdbInfo keeps as the sample.
constexpr size_t kTextSampleSize = 1 << 20;

// How many text records ReadPdbInfo decodes: all, or only those the sample
// needs (CheckRemainingRecords does the rest).
enum class RecordCheck { kAll, kSample };

// Reads path; false with *error set when the file cannot be read at all.
bool ReadPdbInfo(const std::string &path, PdbInfo *info, std::string *error,
                 RecordCheck check = RecordCheck::kAll);

// ReadPdbInfo over the size bytes of an open descriptor, every record
// decoded, the descriptor's position untouched. False with *error when a
// read fails.
bool ReadPdbInfoAt(int fd, uint64_t size, PdbInfo *info, std::string *error);

// Decodes the text records that ReadPdbInfo left unchecked in `known` and
// puts what it finds into *rest: decodedLength, damagedRecords and problems
// (to be appended to known's; the other fields stay empty). Touches nothing
// but its own stream and *rest, so that it can run while the file is
// imported.
void CheckRemainingRecords(const std::string &path, const PdbInfo &known, PdbInfo *rest);

// When every text record has been decoded: "" when they hold the text
// record 0 gives, else the problem of a text short of it ("the text records
// hold 12288 of the 50001 bytes record 0 gives: 37713 are missing"). A
// text longer than said is imported whole, and only warned about.
std::string ShortTextProblem(const PdbInfo &info);

// Appends what CheckRemainingRecords found to info.
void AddRemainingRecords(const PdbInfo &rest, PdbInfo *info);

// What is wrong with a database this tool has just written, read back by
// ReadPdbInfoAt, or "" when it holds: the header is PalmDOC's, every text
// record decodes whole, there are as many text records as record 0's length
// needs, every record after them is a bookmark inside the text, and the
// records hold record 0's length (exactLength), or no more than it when
// automatic line breaks may have put CR LF pairs in the text.
std::string WrittenDatabaseProblem(const PdbInfo &info, bool exactLength);

// Why the file is not a PalmDOC database ("not a PalmDOC database (…)",
// naming the kind of a Palm database of another kind and what reads it), or
// "" when it is one (an empty book included).
std::string NotPalmDocReason(const PdbInfo &info);
// The same for identify, which also opens a database of a kind the tool
// reads to say when its book cannot be read (protected by DRM).
std::string NotPalmDocReasonOfFile(const std::string &path, const PdbInfo &info);

// The kind of the database, for a Palm database of another kind
// ("a Mobipocket book"), else "".
std::string KindName(const PdbInfo &info);

}  // namespace tool

#endif  // TOOL_DATABASE_PDB_H_
