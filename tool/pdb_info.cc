#include "tool/pdb_info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "palmdoc/decoder.h"
#include "palmdoc/format.h"
#include "support/byteorder.h"

namespace tool {

namespace {
std::string Printable4(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p), 4); }
}  // namespace

bool ReadPdbInfo(const std::string &path, PdbInfo *info, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::strerror(errno);
    return false;
  }
  in.seekg(0, std::ios::end);
  info->fileSize = static_cast<uint64_t>(in.tellg());
  in.seekg(0);
  auto readAt = [&](uint64_t offset, void *buf, size_t n) -> size_t {
    if (offset >= info->fileSize) return 0;
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char *>(buf), static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount());
  };

  uint8_t header[pd::doc::kHeaderSize] = {};
  size_t got = readAt(0, header, sizeof header);
  if (got < sizeof header) {
    info->problems.push_back("the file is too short for a database header (" +
                             std::to_string(info->fileSize) + " bytes, at least 78 needed)");
    return true;
  }
  info->name = std::string(reinterpret_cast<char *>(header), strnlen(reinterpret_cast<char *>(header), 32));
  info->type = Printable4(header + 60);
  info->creator = Printable4(header + 64);
  info->records = pd::GetBE16(header + 76);
  info->palmDoc = pd::doc::IsPalmDocHeader(header);
  if (info->type != "TEXt" || info->creator != "REAd") return true;
  if (info->records < 2) {
    info->problems.push_back("the database holds no text records");
    return true;
  }

  std::vector<uint32_t> offsets(info->records);
  std::vector<uint8_t> list(8u * info->records);
  if (readAt(78, list.data(), list.size()) < list.size()) {
    info->problems.push_back("the record list is cut short: the file is truncated");
    return true;
  }
  for (uint32_t k = 0; k < info->records; ++k) offsets[k] = pd::GetBE32(&list[8u * k]);
  for (uint32_t k = 0; k < info->records; ++k) {
    if (offsets[k] > info->fileSize) {
      info->problems.push_back("record " + std::to_string(k) +
                               " starts beyond the end of the file: the file is truncated");
      return true;
    }
    if (k > 0 && offsets[k] < offsets[k - 1]) {
      info->problems.push_back("record " + std::to_string(k) + " starts before record " +
                               std::to_string(k - 1) + ": the record list is damaged");
      return true;
    }
  }
  auto recordEnd = [&](uint32_t k) -> uint64_t {
    return k + 1 < info->records ? offsets[k + 1] : info->fileSize;
  };

  uint8_t r0[pd::doc::kRecord0Size] = {};
  if (recordEnd(0) - offsets[0] < sizeof r0 || readAt(offsets[0], r0, sizeof r0) < sizeof r0) {
    info->problems.push_back("record 0 is shorter than 16 bytes");
    return true;
  }
  pd::doc::DocHeaderRecord rec0 = pd::doc::DecodeRecord0(r0);
  info->compression = rec0.compression;
  info->textLength = rec0.textLength;
  info->textRecords = rec0.recordCount;
  info->recordSize = rec0.recordSize;
  if (info->textRecords > info->records - 1) {
    info->problems.push_back("record 0 names " + std::to_string(info->textRecords) +
                             " text records but the database holds " +
                             std::to_string(info->records - 1) + " records after it");
    info->textRecords = info->records - 1;
  }
  if (info->compression != 1 && info->compression != 2)
    info->problems.push_back("unknown compression " + std::to_string(info->compression));

  std::vector<uint8_t> record(pd::doc::kMaxRecordBytes);
  std::vector<uint8_t> out(pd::kDecodeCapacity + pd::kDecodeSlack);
  for (uint32_t k = 1; k <= info->textRecords; ++k) {
    uint64_t length = recordEnd(k) - offsets[k];
    if (length > pd::doc::kMaxRecordBytes) {
      info->problems.push_back("text record " + std::to_string(k) + " is longer than 32768 bytes");
      length = pd::doc::kMaxRecordBytes;
    }
    size_t n = readAt(offsets[k], record.data(), static_cast<size_t>(length));
    if (info->compression & 2) {
      bool damaged = false;
      info->decodedLength += pd::DecodeRecordBytes(record.data(), n, out.data(), &damaged);
      if (damaged)
        info->problems.push_back("text record " + std::to_string(k) +
                                 " is damaged: its compressed data end early or are corrupt");
    } else {
      info->decodedLength += n;
    }
  }
  for (uint32_t r = info->textRecords + 1; r < info->records; ++r) {
    uint8_t b[pd::doc::kBookmarkSize] = {};
    if (recordEnd(r) - offsets[r] < sizeof b) continue;  // not a bookmark
    readAt(offsets[r], b, sizeof b);
    pd::doc::DocBookmark bm = pd::doc::DecodeBookmark(b);
    info->bookmarks.push_back(
        {std::string(reinterpret_cast<char *>(bm.name), strnlen(reinterpret_cast<char *>(bm.name), 16)),
         bm.position});
  }
  return true;
}

}  // namespace tool
