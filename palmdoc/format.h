// The PalmDOC database layout, shared by the import (reader) and the export
// (writer). Every number in the file is big-endian.
//
//   offset 0        PdbHeader, 78 bytes
//   78              R record entries, 8 bytes each
//   78 + 8R         2 zero bytes (written by the export)
//   80 + 8R         record 0: DocHeaderRecord, 16 bytes
//   ...             text records 1..N, compressed, at most 4096 bytes each
//                   once decompressed
//   ...             bookmark records N+1..N+B: DocBookmark, 20 bytes each
//
// A record runs from its entry's offset to the next entry's offset; the last
// record runs to the end of the file.
#ifndef PALMDOC_FORMAT_H_
#define PALMDOC_FORMAT_H_

#include <cstddef>
#include <cstdint>

#include "palmdoc/filter.h"

namespace pd::doc {

constexpr size_t kHeaderSize = 78;
constexpr size_t kEntrySize = 8;
constexpr size_t kGapSize = 2;
constexpr size_t kRecord0Size = 16;
constexpr size_t kBookmarkSize = 20;
constexpr size_t kBookmarkNameSize = 16;
constexpr size_t kNameFieldSize = 32;
constexpr size_t kNameMaxChars = 30;  // the tail of a longer file name is kept

constexpr uint32_t kTextRecordSize = 4096;   // text per record, before compression
constexpr uint32_t kMaxRecordBytes = 32768;  // largest record the import reads or decodes
constexpr uint32_t kMaxRecords = 65535;      // the record count is 16 bits
// The most text one database holds: every record but record 0 a full text
// record (bookmarks, when there are any, take records of their own).
constexpr uint64_t kMaxTextBytes = uint64_t{kMaxRecords - 1} * kTextRecordSize;
constexpr uint32_t kFixedDate = 0x06D144AE;  // creation and modification dates
constexpr uint8_t kRecordAttributes = 0x40;  // the dirty bit
constexpr uint32_t kUniqueIdBase = 0x6F8000;
constexpr uint16_t kCompressionNone = 1;
constexpr uint16_t kCompressionPalmDoc = 2;
constexpr uint32_t kType = PalmDocFourCC("TEXt");
constexpr uint32_t kCreator = PalmDocFourCC("REAd");

// Where each field lies in its record. Every field is written and read
// through these (and the Encode/Decode functions below), nowhere else.
namespace header {
constexpr size_t kName = 0;
constexpr size_t kAttributes = 32;
constexpr size_t kVersion = 34;
constexpr size_t kCreationDate = 36;
constexpr size_t kModificationDate = 40;
constexpr size_t kBackupDate = 44;
constexpr size_t kModificationNumber = 48;
constexpr size_t kAppInfoOffset = 52;
constexpr size_t kSortInfoOffset = 56;
constexpr size_t kType = 60;
constexpr size_t kCreator = 64;
constexpr size_t kUniqueIdSeed = 68;
constexpr size_t kNextRecordList = 72;
constexpr size_t kRecordCount = 76;
}  // namespace header
namespace entry {
constexpr size_t kOffset = 0;
constexpr size_t kAttributesAndId = 4;  // attributes in the top byte, unique ID below
}  // namespace entry
namespace record0 {
constexpr size_t kCompression = 0;
constexpr size_t kSpare = 2;
constexpr size_t kTextLength = 4;
constexpr size_t kRecordCount = 8;
constexpr size_t kRecordSize = 10;
constexpr size_t kPosition = 12;
}  // namespace record0
constexpr size_t kBookmarkPositionOffset = kBookmarkNameSize;  // after the name

struct PdbHeader {
  uint8_t name[kNameFieldSize];
  uint16_t attributes;
  uint16_t version;
  uint32_t creationDate;
  uint32_t modificationDate;
  uint32_t backupDate;
  uint32_t modificationNumber;
  uint32_t appInfoOffset;
  uint32_t sortInfoOffset;
  uint32_t type;
  uint32_t creator;
  uint32_t uniqueIdSeed;
  uint32_t nextRecordList;
  uint16_t recordCount;
};

struct PdbRecordEntry {
  uint32_t offset;
  uint8_t attributes;
  uint32_t uniqueId;  // 24 bits
};

struct DocHeaderRecord {
  uint16_t compression;
  uint16_t spare;
  uint32_t textLength;
  uint16_t recordCount;
  uint16_t recordSize;
  uint32_t position;
};

struct DocBookmark {
  uint8_t name[kBookmarkNameSize];
  uint32_t position;
};

void EncodeHeader(const PdbHeader &header, uint8_t out[kHeaderSize]);
PdbHeader DecodeHeader(const uint8_t in[kHeaderSize]);
void EncodeEntry(const PdbRecordEntry &entry, uint8_t out[kEntrySize]);
PdbRecordEntry DecodeEntry(const uint8_t in[kEntrySize]);
void EncodeRecord0(const DocHeaderRecord &record, uint8_t out[kRecord0Size]);
DocHeaderRecord DecodeRecord0(const uint8_t in[kRecord0Size]);
void EncodeBookmark(const DocBookmark &bookmark, uint8_t out[kBookmarkSize]);
DocBookmark DecodeBookmark(const uint8_t in[kBookmarkSize]);

// The header the export writes: the fixed dates, type and creator, the name
// and the record count; everything else 0.
PdbHeader MakeExportHeader(const uint8_t name[kNameFieldSize], uint16_t recordCount);
// Where the list entry of record k lies in the file.
inline size_t EntryAt(uint32_t k) { return kHeaderSize + kEntrySize * static_cast<size_t>(k); }
// The record-list word of record k: attributes 0x40 and unique ID 0x6F8000 + k.
inline uint32_t EntryWord(uint32_t k) {
  return (uint32_t{kRecordAttributes} << 24) | ((kUniqueIdBase + k) & 0xFFFFFF);
}

// Type "TEXt", creator "REAd" and at least two records. Nothing else counts.
bool IsPalmDocHeader(const uint8_t in[kHeaderSize]);

// The database name from the output's path: the characters after the last
// path separator of this platform, the last 30 of them when there are more,
// copied unchanged and zero-padded to 32 bytes.
void MakeDatabaseName(const char *path, uint8_t name[kNameFieldSize]);

// ceil(textLength / 4096).
inline uint32_t TextRecordCount(uint32_t textLength) {
  return textLength / kTextRecordSize + (textLength % kTextRecordSize ? 1 : 0);
}

}  // namespace pd::doc

#endif  // PALMDOC_FORMAT_H_
