#include "tool/database/ztxt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "palmdoc/decoder.h"
#include "palmdoc/format.h"
#include "tool/database/book_reader.h"
#include "tool/database/palm_writer.h"
#include "tool/database/zlib.h"

namespace tool {
namespace {

namespace doc = pd::doc;

constexpr uint16_t kVersion = 0x012C;  // 1.44
constexpr uint32_t kRecordText = 8192;
constexpr uint8_t kRandomAccess = 1;
constexpr size_t kHeaderBytes = 32, kEntryBytes = 24, kTitleBytes = 20;

// Header fields.
constexpr size_t kVersionAt = 0, kRecordsAt = 2, kSizeAt = 4, kRecordSizeAt = 8, kMarksAt = 10,
                 kMarkRecordAt = 12, kNotesAt = 14, kNoteRecordAt = 16, kFlagsAt = 18, kCrcAt = 20;

std::string Title(std::string_view entry) {
  std::string_view t = entry.substr(4, kTitleBytes);
  return std::string(t.substr(0, t.find('\0')));
}

// The text the records after record 0 inflate to, at most size bytes, the
// header's; what damage loses goes to *result.
std::string InflateText(const PalmFile &db, uint32_t records, uint64_t size, BookRead *result) {
  std::string text;
  BoundedInflater inflater(size);
  uint32_t lost = 0;
  for (uint32_t k = 1; k <= records; ++k) {
    if (!db.Present(k)) {
      result->damage.push_back("text record " + std::to_string(k) + " is missing");
      lost = records - k + 1;
      break;
    }
    std::string problem;
    if (!inflater.Add(db.Record(k), &text, &problem)) {
      result->damage.push_back("text record " + std::to_string(k) + ": " + problem);
      lost = records - k + 1;
      break;
    }
    if (inflater.ended()) break;
  }
  result->damagedRecords = lost;
  if (text.size() < size && result->damage.empty())
    result->damage.push_back("the text records hold " + std::to_string(text.size()) + " of the " +
                             std::to_string(size) + " bytes the header gives");
  return text;
}

// How many of the count entries the header gives record at holds: fewer,
// said in *result, when it is missing or short.
uint32_t EntryCount(const PalmFile &db, uint32_t count, uint32_t at, const char *what,
                    BookRead *result) {
  std::string_view r = db.Record(at);
  if (count > 0 && (at == 0 || r.size() < size_t{count} * kEntryBytes)) {
    result->damage.push_back(std::string("the ") + what + " record " + std::to_string(at) +
                             " is missing or too short for its " + std::to_string(count) +
                             " entries");
    count = static_cast<uint32_t>(r.size() / kEntryBytes);
  }
  return count;
}

// The bookmarks, then the annotations (their texts, else their titles, as
// notes), at offsets of a text of textSize bytes, read in result->set.
std::vector<TextMark> ReadMarks(const PalmFile &db, std::string_view h, size_t textSize,
                                BookRead *result) {
  std::vector<TextMark> marks;
  uint32_t markRecord = Be16(h, kMarkRecordAt);
  uint32_t markCount = EntryCount(db, Be16(h, kMarksAt), markRecord, "bookmark", result);
  for (uint32_t i = 0; i < markCount; ++i) {
    std::string_view e = db.Record(markRecord).substr(i * kEntryBytes, kEntryBytes);
    marks.push_back({std::min<uint64_t>(Be32(e, 0), textSize),
                     ToUtf8(result->set, Title(e), &result->invalid, "a bookmark")});
  }
  uint32_t noteRecord = Be16(h, kNoteRecordAt);
  uint32_t noteCount = EntryCount(db, Be16(h, kNotesAt), noteRecord, "annotation", result);
  for (uint32_t i = 0; i < noteCount; ++i) {
    std::string_view e = db.Record(noteRecord).substr(i * kEntryBytes, kEntryBytes);
    std::string_view body = db.Record(noteRecord + 1 + i);
    body = body.substr(0, body.find('\0'));
    std::string note = body.empty() ? Title(e) : std::string(body);
    marks.push_back({std::min<uint64_t>(Be32(e, 0), textSize),
                     ToUtf8(result->set, note, &result->invalid, "a note"), true});
  }
  return marks;
}

bool ReadZtxt(const PalmFile &db, const BookSettings &settings, DocumentBuilder *out,
              BookRead *result) {
  std::string_view h = db.Record(0);
  if (h.size() < kFlagsAt + 1) {
    result->error = db.Present(0) ? "record 0 is too short for a zTXT header"
                                  : "record 0, the zTXT header, is missing";
    return false;
  }
  uint32_t version = Be16(h, kVersionAt);
  if (version < 0x0100 || version >= 0x0200) {
    char v[16];
    std::snprintf(v, sizeof v, "0x%04X", version);
    result->error = std::string("zTXT version ") + v + " is not one palmdoc reads (1.x is)";
    return false;
  }
  if (!Zlib(&result->error)) return false;
  uint64_t size = Be32(h, kSizeAt);
  if (size > kLargestBookText) {
    result->error = "the header gives " + std::to_string(size) +
                    " bytes of text, more than any book (palmdoc reads up to " +
                    std::to_string(kLargestBookText) + ")";
    return false;
  }
  std::string text = InflateText(db, Be16(h, kRecordsAt), size, result);
  std::string sample = text.substr(0, 1 << 20);
  result->set = ChooseBookSet(settings, sample, result);
  std::vector<TextMark> marks = ReadMarks(db, h, text.size(), result);
  DescribePlainText(text, result->set, std::move(marks), out, &result->invalid);
  return true;
}

// The text of a PalmDOC database's text records, or false with *error at
// one that does not decode.
bool PalmDocText(const PalmFile &db, const doc::DocHeaderRecord &head, std::string *text,
                 std::string *error) {
  std::vector<uint8_t> buffer(pd::kDecodeCapacity + pd::kDecodeSlack);
  for (uint32_t k = 1; k <= head.recordCount; ++k) {
    std::string_view r = db.Record(k);
    if (head.compression == doc::kCompressionPalmDoc) {
      bool damaged = false;
      size_t n = pd::DecodeRecordBytes(reinterpret_cast<const uint8_t *>(r.data()), r.size(),
                                       buffer.data(), &damaged);
      if (damaged) {
        *error = "text record " + std::to_string(k) + " does not decode";
        return false;
      }
      text->append(reinterpret_cast<char *>(buffer.data()), n);
    } else {
      text->append(r);
    }
  }
  return true;
}

// A PalmDOC database's bookmarks, the records after its text, in the
// order of their offsets.
std::vector<std::pair<uint32_t, std::string>> PalmDocMarks(const PalmFile &db,
                                                           const doc::DocHeaderRecord &head) {
  std::vector<std::pair<uint32_t, std::string>> marks;
  for (size_t k = head.recordCount + 1u; k < db.records(); ++k) {
    std::string_view r = db.Record(k);
    if (r.size() < doc::kBookmarkSize) continue;
    doc::DocBookmark b = doc::DecodeBookmark(reinterpret_cast<const uint8_t *>(r.data()));
    const char *name = reinterpret_cast<const char *>(b.name);
    marks.emplace_back(b.position, std::string(name, strnlen(name, doc::kBookmarkNameSize)));
  }
  std::stable_sort(marks.begin(), marks.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  return marks;
}

void Put16(std::string *r, size_t at, uint32_t v) {
  (*r)[at] = static_cast<char>(v >> 8);
  (*r)[at + 1] = static_cast<char>(v);
}
void Put32(std::string *r, size_t at, uint32_t v) {
  Put16(r, at, v >> 16);
  Put16(r, at + 2, v & 0xFFFF);
}

// Record 0 of a random-access zTXT 1.44 of no bookmarks.
std::string Header(uint16_t textRecords, uint32_t textSize, uint32_t crc) {
  std::string h(kHeaderBytes, '\0');
  Put16(&h, kVersionAt, kVersion);
  Put16(&h, kRecordsAt, textRecords);
  Put32(&h, kSizeAt, textSize);
  Put16(&h, kRecordSizeAt, kRecordText);
  h[kFlagsAt] = static_cast<char>(kRandomAccess);
  Put32(&h, kCrcAt, crc);
  return h;
}

// The bookmark record: an entry each, its offset and its title cut to 19
// bytes and NUL-padded.
std::string MarkEntries(const std::vector<std::pair<uint32_t, std::string>> &marks) {
  std::string entries;
  for (const auto &m : marks) {
    std::string e(kEntryBytes, '\0');
    Put32(&e, 0, m.first);
    std::memcpy(&e[4], m.second.data(), std::min(m.second.size(), kTitleBytes - 1));
    entries += e;
  }
  return entries;
}

}  // namespace

const DatabaseReader kZtxtReader = {ReadZtxt};

bool PalmDocToZtxt(const std::string &palmdoc, std::string *ztxt, std::string *error) {
  PalmFile db;
  if (!db.OpenBytes(palmdoc, error)) return false;
  std::string_view r0 = db.Record(0);
  if (r0.size() < doc::kRecord0Size) {
    *error = "the PalmDOC database has no record 0";
    return false;
  }
  doc::DocHeaderRecord head = doc::DecodeRecord0(reinterpret_cast<const uint8_t *>(r0.data()));
  std::string text;
  if (!PalmDocText(db, head, &text, error)) return false;
  std::vector<std::pair<uint32_t, std::string>> marks = PalmDocMarks(db, head);

  std::vector<std::string> records(1), pieces;
  if (!DeflatePieces(text, kRecordText, &pieces, error)) return false;
  const ZlibCalls *zlib = Zlib(error);
  uLong crc = zlib->crc32(0, Z_NULL, 0);
  for (std::string &p : pieces) {
    crc = zlib->crc32(crc, reinterpret_cast<const Bytef *>(p.data()), static_cast<uInt>(p.size()));
    records.push_back(std::move(p));
  }
  std::string h = Header(static_cast<uint16_t>(records.size() - 1),
                         static_cast<uint32_t>(text.size()), static_cast<uint32_t>(crc));
  if (!marks.empty()) {
    Put16(&h, kMarksAt, static_cast<uint32_t>(marks.size()));
    Put16(&h, kMarkRecordAt, static_cast<uint32_t>(records.size()));
    records.push_back(MarkEntries(marks));
  }
  records[0] = h;
  if (records.size() > doc::kMaxRecords) {
    *error = "the text is too long for one zTXT database";
    return false;
  }
  *ztxt = WritePalmDatabase(db.name(), "zTXT", "GPlm", records);
  return true;
}

}  // namespace tool
