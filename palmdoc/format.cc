/*
 * Converts the header, list entries, record 0 and bookmarks of a PalmDOC database between file
 * bytes and plain structs, and builds or checks the database header. Each Encode function has a
 * Decode twin that uses the same offset constants, so a change to one side needs the same change
 * to the other. No function checks a buffer's length: the caller must supply the full size given
 * in the parameter's brackets, which the compiler does not enforce.
 */
#include "palmdoc/format.h"

#include <cstring>

#include "support/byteorder.h"
#include "support/platform.h"

namespace pd::doc {

// Fields go out one at a time because the struct cannot be copied whole: its numbers are in native
// order, and with the usual 4-byte alignment its 78 bytes of fields occupy 80.
void EncodeHeader(const PdbHeader &h, uint8_t out[kHeaderSize]) {
  std::memcpy(out + header::kName, h.name, kNameFieldSize);
  PutBE16(h.attributes, out + header::kAttributes);
  PutBE16(h.version, out + header::kVersion);
  PutBE32(h.creationDate, out + header::kCreationDate);
  PutBE32(h.modificationDate, out + header::kModificationDate);
  PutBE32(h.backupDate, out + header::kBackupDate);
  PutBE32(h.modificationNumber, out + header::kModificationNumber);
  PutBE32(h.appInfoOffset, out + header::kAppInfoOffset);
  PutBE32(h.sortInfoOffset, out + header::kSortInfoOffset);
  PutBE32(h.type, out + header::kType);
  PutBE32(h.creator, out + header::kCreator);
  PutBE32(h.uniqueIdSeed, out + header::kUniqueIdSeed);
  PutBE32(h.nextRecordList, out + header::kNextRecordList);
  PutBE16(h.recordCount, out + header::kRecordCount);
}

PdbHeader DecodeHeader(const uint8_t in[kHeaderSize]) {
  PdbHeader h;
  std::memcpy(h.name, in + header::kName, kNameFieldSize);
  h.attributes = GetBE16(in + header::kAttributes);
  h.version = GetBE16(in + header::kVersion);
  h.creationDate = GetBE32(in + header::kCreationDate);
  h.modificationDate = GetBE32(in + header::kModificationDate);
  h.backupDate = GetBE32(in + header::kBackupDate);
  h.modificationNumber = GetBE32(in + header::kModificationNumber);
  h.appInfoOffset = GetBE32(in + header::kAppInfoOffset);
  h.sortInfoOffset = GetBE32(in + header::kSortInfoOffset);
  h.type = GetBE32(in + header::kType);
  h.creator = GetBE32(in + header::kCreator);
  h.uniqueIdSeed = GetBE32(in + header::kUniqueIdSeed);
  h.nextRecordList = GetBE32(in + header::kNextRecordList);
  h.recordCount = GetBE16(in + header::kRecordCount);
  return h;
}

void EncodeEntry(const PdbRecordEntry &e, uint8_t out[kEntrySize]) {
  PutBE32(e.offset, out + entry::kOffset);
  // The mask keeps an ID wider than 24 bits from spilling into the attributes: 0x40 and 0x6F8001
  // make the word 0x406F8001.
  PutBE32((uint32_t{e.attributes} << 24) | (e.uniqueId & 0xFFFFFF), out + entry::kAttributesAndId);
}

PdbRecordEntry DecodeEntry(const uint8_t in[kEntrySize]) {
  uint32_t word = GetBE32(in + entry::kAttributesAndId);
  return PdbRecordEntry{GetBE32(in + entry::kOffset), static_cast<uint8_t>(word >> 24),
                        word & 0xFFFFFF};
}

void EncodeRecord0(const DocHeaderRecord &r, uint8_t out[kRecord0Size]) {
  PutBE16(r.compression, out + record0::kCompression);
  PutBE16(r.spare, out + record0::kSpare);
  PutBE32(r.textLength, out + record0::kTextLength);
  PutBE16(r.recordCount, out + record0::kRecordCount);
  PutBE16(r.recordSize, out + record0::kRecordSize);
  PutBE32(r.position, out + record0::kPosition);
}

DocHeaderRecord DecodeRecord0(const uint8_t in[kRecord0Size]) {
  return DocHeaderRecord{GetBE16(in + record0::kCompression), GetBE16(in + record0::kSpare),
                         GetBE32(in + record0::kTextLength),  GetBE16(in + record0::kRecordCount),
                         GetBE16(in + record0::kRecordSize),  GetBE32(in + record0::kPosition)};
}

void EncodeBookmark(const DocBookmark &b, uint8_t out[kBookmarkSize]) {
  // All 16 bytes of the name are copied and no terminator is added, so a full-length name has
  // none.
  std::memcpy(out, b.name, kBookmarkNameSize);
  PutBE32(b.position, out + kBookmarkPositionOffset);
}

DocBookmark DecodeBookmark(const uint8_t in[kBookmarkSize]) {
  DocBookmark b;
  std::memcpy(b.name, in, kBookmarkNameSize);
  b.position = GetBE32(in + kBookmarkPositionOffset);
  return b;
}

PdbHeader MakeExportHeader(const uint8_t name[kNameFieldSize], uint16_t recordCount) {
  // The braces zero the fields not set below; without them those fields would hold indeterminate
  // values.
  PdbHeader h{};
  std::memcpy(h.name, name, kNameFieldSize);
  h.creationDate = kFixedDate;
  h.modificationDate = kFixedDate;
  h.type = kType;
  h.creator = kCreator;
  h.recordCount = recordCount;
  return h;
}

bool IsPalmDocHeader(const uint8_t in[kHeaderSize]) {
  // The bare kType and kCreator are the expected codes, while those under header:: are byte
  // offsets.
  return GetBE32(in + header::kType) == kType && GetBE32(in + header::kCreator) == kCreator &&
         GetBE16(in + header::kRecordCount) >= 2;
}

void MakeDatabaseName(const char *path, uint8_t name[kNameFieldSize]) {
  std::memset(name, 0, kNameFieldSize);
  const char *tail = path + platform::FileNameStart(path);
  size_t len = std::strlen(tail);
  if (len > kNameMaxChars) {
    // A 35-character name moves tail on by 5 and keeps the last 30, so at least two zero bytes end
    // the 32-byte field.
    tail += len - kNameMaxChars;
    len = kNameMaxChars;
  }
  std::memcpy(name, tail, len);
}

}  // namespace pd::doc
