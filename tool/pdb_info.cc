#include "tool/pdb_info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "palmdoc/decoder.h"
#include "palmdoc/format.h"

namespace tool {

namespace {

namespace doc = pd::doc;

// A four-character code as the four characters it spells.
std::string CodeText(uint32_t code) {
  const char text[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                        static_cast<char>(code >> 8), static_cast<char>(code)};
  return std::string(text, 4);
}

// A zero-padded name field's bytes up to the terminator.
template <size_t N>
std::string FieldText(const uint8_t (&field)[N]) {
  const char *text = reinterpret_cast<const char *>(field);
  return std::string(text, strnlen(text, N));
}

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

  uint8_t raw[doc::kHeaderSize] = {};
  size_t got = readAt(0, raw, sizeof raw);
  if (got < sizeof raw) {
    info->problems.push_back("the file is too short for a database header (" +
                             std::to_string(info->fileSize) + " bytes, at least " +
                             std::to_string(doc::kHeaderSize) + " needed)");
    return true;
  }
  doc::PdbHeader header = doc::DecodeHeader(raw);
  info->name = FieldText(header.name);
  info->type = CodeText(header.type);
  info->creator = CodeText(header.creator);
  info->records = header.recordCount;
  info->palmDoc = doc::IsPalmDocHeader(raw);
  if (header.type != doc::kType || header.creator != doc::kCreator) return true;
  if (info->records < 2) {
    info->problems.push_back("the database holds no text records");
    return true;
  }

  std::vector<uint32_t> offsets(info->records);
  std::vector<uint8_t> list(doc::kEntrySize * info->records);
  if (readAt(doc::EntryAt(0), list.data(), list.size()) < list.size()) {
    info->problems.push_back("the record list is cut short: the file is truncated");
    return true;
  }
  for (uint32_t k = 0; k < info->records; ++k)
    offsets[k] = doc::DecodeEntry(&list[doc::kEntrySize * k]).offset;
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

  uint8_t r0[doc::kRecord0Size] = {};
  if (recordEnd(0) - offsets[0] < sizeof r0 || readAt(offsets[0], r0, sizeof r0) < sizeof r0) {
    info->problems.push_back("record 0 is shorter than " + std::to_string(doc::kRecord0Size) +
                             " bytes");
    return true;
  }
  doc::DocHeaderRecord rec0 = doc::DecodeRecord0(r0);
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
  if (info->compression != doc::kCompressionNone && info->compression != doc::kCompressionPalmDoc)
    info->problems.push_back("unknown compression " + std::to_string(info->compression));

  std::vector<uint8_t> record(doc::kMaxRecordBytes);
  std::vector<uint8_t> out(pd::kDecodeCapacity + pd::kDecodeSlack);
  for (uint32_t k = 1; k <= info->textRecords; ++k) {
    uint64_t length = recordEnd(k) - offsets[k];
    if (length > doc::kMaxRecordBytes) {
      info->problems.push_back("text record " + std::to_string(k) + " is longer than " +
                               std::to_string(doc::kMaxRecordBytes) + " bytes");
      length = doc::kMaxRecordBytes;
    }
    size_t n = readAt(offsets[k], record.data(), static_cast<size_t>(length));
    if (info->compression & doc::kCompressionPalmDoc) {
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
    uint8_t b[doc::kBookmarkSize] = {};
    if (recordEnd(r) - offsets[r] < sizeof b) continue;  // not a bookmark
    readAt(offsets[r], b, sizeof b);
    doc::DocBookmark bm = doc::DecodeBookmark(b);
    info->bookmarks.push_back({FieldText(bm.name), bm.position});
  }
  return true;
}

}  // namespace tool
