#include "palmdoc/format.h"

#include <cstring>

#include "support/byteorder.h"
#include "support/platform.h"

namespace pd::doc {

void EncodeHeader(const PdbHeader &h, uint8_t out[kHeaderSize]) {
  std::memcpy(out, h.name, kNameFieldSize);
  PutBE16(h.attributes, out + 32);
  PutBE16(h.version, out + 34);
  PutBE32(h.creationDate, out + 36);
  PutBE32(h.modificationDate, out + 40);
  PutBE32(h.backupDate, out + 44);
  PutBE32(h.modificationNumber, out + 48);
  PutBE32(h.appInfoOffset, out + 52);
  PutBE32(h.sortInfoOffset, out + 56);
  PutBE32(h.type, out + 60);
  PutBE32(h.creator, out + 64);
  PutBE32(h.uniqueIdSeed, out + 68);
  PutBE32(h.nextRecordList, out + 72);
  PutBE16(h.recordCount, out + 76);
}

PdbHeader DecodeHeader(const uint8_t in[kHeaderSize]) {
  PdbHeader h;
  std::memcpy(h.name, in, kNameFieldSize);
  h.attributes = GetBE16(in + 32);
  h.version = GetBE16(in + 34);
  h.creationDate = GetBE32(in + 36);
  h.modificationDate = GetBE32(in + 40);
  h.backupDate = GetBE32(in + 44);
  h.modificationNumber = GetBE32(in + 48);
  h.appInfoOffset = GetBE32(in + 52);
  h.sortInfoOffset = GetBE32(in + 56);
  h.type = GetBE32(in + 60);
  h.creator = GetBE32(in + 64);
  h.uniqueIdSeed = GetBE32(in + 68);
  h.nextRecordList = GetBE32(in + 72);
  h.recordCount = GetBE16(in + 76);
  return h;
}

void EncodeEntry(const PdbRecordEntry &e, uint8_t out[kEntrySize]) {
  PutBE32(e.offset, out);
  PutBE32((uint32_t{e.attributes} << 24) | (e.uniqueId & 0xFFFFFF), out + 4);
}

PdbRecordEntry DecodeEntry(const uint8_t in[kEntrySize]) {
  uint32_t word = GetBE32(in + 4);
  return PdbRecordEntry{GetBE32(in), static_cast<uint8_t>(word >> 24), word & 0xFFFFFF};
}

void EncodeRecord0(const DocHeaderRecord &r, uint8_t out[kRecord0Size]) {
  PutBE16(r.compression, out);
  PutBE16(r.spare, out + 2);
  PutBE32(r.textLength, out + 4);
  PutBE16(r.recordCount, out + 8);
  PutBE16(r.recordSize, out + 10);
  PutBE32(r.position, out + 12);
}

DocHeaderRecord DecodeRecord0(const uint8_t in[kRecord0Size]) {
  return DocHeaderRecord{GetBE16(in),      GetBE16(in + 2),  GetBE32(in + 4),
                         GetBE16(in + 8),  GetBE16(in + 10), GetBE32(in + 12)};
}

void EncodeBookmark(const DocBookmark &b, uint8_t out[kBookmarkSize]) {
  std::memcpy(out, b.name, kBookmarkNameSize);
  PutBE32(b.position, out + 16);
}

DocBookmark DecodeBookmark(const uint8_t in[kBookmarkSize]) {
  DocBookmark b;
  std::memcpy(b.name, in, kBookmarkNameSize);
  b.position = GetBE32(in + 16);
  return b;
}

PdbHeader MakeExportHeader(const uint8_t name[kNameFieldSize], uint16_t recordCount) {
  PdbHeader h{};
  std::memcpy(h.name, name, kNameFieldSize);
  h.creationDate = kFixedDate;
  h.modificationDate = kFixedDate;
  h.type = kType;
  h.creator = kCreator;
  h.recordCount = recordCount;
  return h;
}

bool IsPalmDocHeader(const uint8_t header[kHeaderSize]) {
  return GetBE32(header + kHeaderTypeOffset) == kType &&
         GetBE32(header + kHeaderCreatorOffset) == kCreator &&
         GetBE16(header + kHeaderRecordCountOffset) >= 2;
}

void MakeDatabaseName(const char *path, uint8_t name[kNameFieldSize]) {
  std::memset(name, 0, kNameFieldSize);
  const char *tail = path + platform::FileNameStart(path);
  size_t len = std::strlen(tail);
  if (len > kNameMaxChars) {
    tail += len - kNameMaxChars;
    len = kNameMaxChars;
  }
  std::memcpy(name, tail, len);
}

}  // namespace pd::doc
