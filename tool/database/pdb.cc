#include "tool/database/pdb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "palmdoc/decoder.h"
#include "palmdoc/format.h"
#include "tool/database/book_reader.h"
#include "tool/database/kinds.h"
#include "tool/database/palm_file.h"

namespace tool {

namespace {

namespace doc = pd::doc;

// A four-character code as a message shows it: bytes outside printable
// ASCII as \xNN, so that a file of text does not put its line ends there.
std::string Shown(const std::string &code) {
  std::string out;
  for (unsigned char c : code) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// A zero-padded name field's bytes up to the terminator.
template <size_t N>
std::string FieldText(const uint8_t (&field)[N]) {
  const char *text = reinterpret_cast<const char *>(field);
  return std::string(text, strnlen(text, N));
}

// One pass over a database; each step adds what it finds to the info and
// answers false when what follows cannot be read any more.
class Reader {
 public:
  // read answers up to n bytes at an offset inside the file, their count.
  using ReadFunction = std::function<size_t(uint64_t offset, void *buf, size_t n)>;
  Reader(ReadFunction read, PdbInfo *info) : read_(std::move(read)), info_(info) {}

  bool ReadHeader();
  bool ReadRecordList();
  bool ReadRecord0();
  // Decodes the text records after info->recordsChecked: all of them, or
  // with sampleOnly until the sample is full.
  void CheckTextRecords(bool sampleOnly);
  void ReadBookmarks();

 private:
  // Up to n bytes at offset; the count read.
  size_t ReadAt(uint64_t offset, void *buf, size_t n) {
    if (offset >= info_->fileSize) return 0;
    return read_(offset, buf, n);
  }
  uint64_t RecordEnd(uint32_t k) const {
    return k + 1 < present_ ? offsets_[k + 1] : info_->fileSize;
  }
  void Problem(const std::string &what) { info_->problems.push_back(what); }
  void Sample(const uint8_t *text, size_t n) {
    size_t room = kTextSampleSize - info_->sample.size();
    info_->sample.append(reinterpret_cast<const char *>(text), n < room ? n : room);
  }

  ReadFunction read_;
  PdbInfo *info_;
  std::vector<uint32_t> offsets_;
  uint32_t present_ = 0;  // records that begin inside the file
};

bool Reader::ReadHeader() {
  uint8_t raw[doc::kHeaderSize] = {};
  if (ReadAt(0, raw, sizeof raw) < sizeof raw) {
    Problem("the file is too short for a database header (" + std::to_string(info_->fileSize) +
            " bytes, at least " + std::to_string(doc::kHeaderSize) + " needed)");
    return false;
  }
  doc::PdbHeader header = doc::DecodeHeader(raw);
  info_->name = FieldText(header.name);
  info_->type = CodeText(header.type);
  info_->creator = CodeText(header.creator);
  info_->records = header.recordCount;
  info_->creationDate = header.creationDate;
  info_->modificationDate = header.modificationDate;
  info_->palmDoc = doc::IsPalmDocHeader(raw);
  info_->database = LooksLikePalmDatabase(
      std::string(reinterpret_cast<const char *>(raw), sizeof raw), info_->fileSize);
  if (header.type != doc::kType || header.creator != doc::kCreator) return false;
  if (info_->records == 0) {
    Problem("the database holds no records");
    return false;
  }
  return true;
}

bool Reader::ReadRecordList() {
  std::vector<uint8_t> list(doc::kEntrySize * info_->records);
  if (ReadAt(doc::EntryAt(0), list.data(), list.size()) < list.size()) {
    Problem("the record list is cut short: the file is truncated");
    return false;
  }
  offsets_.resize(info_->records);
  for (uint32_t k = 0; k < info_->records; ++k)
    offsets_[k] = doc::DecodeEntry(&list[doc::kEntrySize * k]).offset;
  present_ = info_->records;
  for (uint32_t k = 0; k < info_->records; ++k) {
    if (offsets_[k] > info_->fileSize) {
      Problem("record " + std::to_string(k) +
              " starts beyond the end of the file: the file is truncated");
      // What lies before the cut can still be read and counted.
      info_->missingRecords = info_->records - k;
      present_ = k;
      return k > 0;
    }
    if (k > 0 && offsets_[k] < offsets_[k - 1]) {
      Problem("record " + std::to_string(k) + " starts before record " + std::to_string(k - 1) +
              ": the record list is damaged");
      return false;
    }
  }
  return true;
}

bool Reader::ReadRecord0() {
  uint8_t raw[doc::kRecord0Size] = {};
  if (RecordEnd(0) - offsets_[0] < sizeof raw ||
      ReadAt(offsets_[0], raw, sizeof raw) < sizeof raw) {
    Problem("record 0 is shorter than " + std::to_string(doc::kRecord0Size) + " bytes");
    return false;
  }
  doc::DocHeaderRecord record0 = doc::DecodeRecord0(raw);
  info_->compression = record0.compression;
  info_->textLength = record0.textLength;
  info_->textRecords = record0.recordCount;
  info_->recordSize = record0.recordSize;
  if (info_->textRecords > info_->records - 1) {
    Problem("record 0 names " + std::to_string(info_->textRecords) +
            " text records but the database holds " + std::to_string(info_->records - 1) +
            " records after it");
    info_->textRecords = info_->records - 1;
  }
  if (info_->records == 1) {
    // Record 0 alone: an empty book when it says so; text it promises
    // without a record to hold it is lost.
    if (info_->textLength == 0) info_->emptyBook = true;
    else if (record0.recordCount == 0)
      Problem("record 0 gives a text length of " + std::to_string(info_->textLength) +
              " bytes but the database holds no text records");
  }
  if (present_ == 0) return false;
  if (info_->compression != doc::kCompressionNone && info_->compression != doc::kCompressionPalmDoc)
    Problem("unknown compression " + std::to_string(info_->compression));
  return true;
}

// Decodes every text record to count the text and find damage.
void Reader::CheckTextRecords(bool sampleOnly) {
  std::vector<uint8_t> record(doc::kMaxRecordBytes);
  std::vector<uint8_t> out(pd::kDecodeCapacity + pd::kDecodeSlack);
  for (uint32_t k = info_->recordsChecked + 1; k <= info_->textRecords && k < present_; ++k) {
    if (sampleOnly && info_->sample.size() >= kTextSampleSize) break;
    info_->recordsChecked = k;
    uint64_t length = RecordEnd(k) - offsets_[k];
    if (length > doc::kMaxRecordBytes) {
      Problem("text record " + std::to_string(k) + " is longer than " +
              std::to_string(doc::kMaxRecordBytes) + " bytes");
      length = doc::kMaxRecordBytes;
    }
    size_t n = ReadAt(offsets_[k], record.data(), static_cast<size_t>(length));
    if (info_->compression & doc::kCompressionPalmDoc) {
      bool damaged = false;
      size_t got = pd::DecodeRecordBytes(record.data(), n, out.data(), &damaged);
      info_->decodedLength += got;
      Sample(out.data(), got);
      if (damaged) info_->damagedRecords.push_back(k);
      if (damaged)
        Problem("text record " + std::to_string(k) +
                " is damaged: its compressed data end early or are corrupt");
    } else {
      info_->decodedLength += n;
      Sample(record.data(), n);
    }
  }
}

void Reader::ReadBookmarks() {
  for (uint32_t r = info_->textRecords + 1; r < present_; ++r) {
    uint8_t raw[doc::kBookmarkSize] = {};
    if (RecordEnd(r) - offsets_[r] < sizeof raw) continue;  // not a bookmark
    ReadAt(offsets_[r], raw, sizeof raw);
    doc::DocBookmark bookmark = doc::DecodeBookmark(raw);
    info_->bookmarks.push_back({FieldText(bookmark.name), bookmark.position});
  }
}

// A file's bytes for the reader, through a window of kWindowSize bytes
// filled with pread. The records come in order, so nearly every read is
// served from the window and the file is read once, in large blocks: a seek
// and a buffer's read for every record cost more than decoding it. A read
// that fails leaves its first error in *failure (when given) and answers
// the bytes it got.
Reader::ReadFunction WindowReader(int fd, int *failure) {
  constexpr size_t kWindowSize = 256 * 1024;
  struct Window {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kWindowSize);
    uint64_t start = 0;
    size_t filled = 0;
  };
  auto readAt = [fd, failure](uint64_t offset, void *buf, size_t n) {
    size_t got = 0;
    while (got < n) {
      ssize_t r =
          ::pread(fd, static_cast<char *>(buf) + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && failure != nullptr && *failure == 0) *failure = errno;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    return got;
  };
  auto window = std::make_shared<Window>();
  return [window, readAt](uint64_t offset, void *buf, size_t n) -> size_t {
    Window &w = *window;
    if (n > w.bytes.size()) return readAt(offset, buf, n);
    if (offset < w.start || offset + n > w.start + w.filled) {
      w.start = offset;
      w.filled = readAt(offset, w.bytes.data(), w.bytes.size());
    }
    if (offset - w.start >= w.filled) return 0;
    size_t k = std::min(n, w.filled - static_cast<size_t>(offset - w.start));
    std::memcpy(buf, w.bytes.data() + (offset - w.start), k);
    return k;
  };
}

// The file at path, open for reading, and its size; -1 with errno set.
int OpenForReading(const std::string &path, uint64_t *size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

void ReadAll(Reader *reader, PdbInfo *info, RecordCheck check) {
  if (info->fileSize >= 0xFFFFFFFFu)
    info->problems.push_back(
        "the file is 4 GiB or larger, beyond what a database's 32-bit "
        "offsets reach");
  if (reader->ReadHeader() && reader->ReadRecordList() && reader->ReadRecord0()) {
    reader->CheckTextRecords(check == RecordCheck::kSample);
    reader->ReadBookmarks();
  }
}

}  // namespace

std::string ShortTextProblem(const PdbInfo &info) {
  if (info.decodedLength >= info.textLength || info.emptyBook) return "";
  return "the text records hold " + std::to_string(info.decodedLength) + " of the " +
         std::to_string(info.textLength) +
         " bytes record 0 gives: " + std::to_string(info.textLength - info.decodedLength) +
         " are missing";
}

namespace {}  // namespace

bool ReadPdbInfo(const std::string &path, PdbInfo *info, std::string *error, RecordCheck check) {
  int fd = OpenForReading(path, &info->fileSize);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  Reader reader(WindowReader(fd, nullptr), info);
  ReadAll(&reader, info, check);
  ::close(fd);
  if (check == RecordCheck::kAll)
    if (std::string shortText = ShortTextProblem(*info); !shortText.empty())
      info->problems.push_back(shortText);
  return true;
}

bool ReadPdbInfoAt(int fd, uint64_t size, PdbInfo *info, std::string *error) {
  info->fileSize = size;
  int failure = 0;
  Reader reader(WindowReader(fd, &failure), info);
  ReadAll(&reader, info, RecordCheck::kAll);
  if (failure != 0) {
    *error = std::strerror(failure);
    return false;
  }
  return true;
}

void CheckRemainingRecords(const std::string &path, const PdbInfo &known, PdbInfo *rest) {
  // The layout is read again into a scratch info (what it says was said by
  // ReadPdbInfo already), then the records not yet decoded.
  PdbInfo scratch;
  uint64_t size = 0;
  int fd = OpenForReading(path, &size);
  if (fd < 0) return;
  scratch.fileSize = known.fileSize;
  Reader reader(WindowReader(fd, nullptr), &scratch);
  if (!reader.ReadHeader() || !reader.ReadRecordList() || !reader.ReadRecord0()) {
    ::close(fd);
    return;
  }
  scratch.recordsChecked = known.recordsChecked;
  scratch.sample.assign(kTextSampleSize, '\0');  // full: nothing more is kept
  size_t said = scratch.problems.size();
  reader.CheckTextRecords(false);
  ::close(fd);
  rest->decodedLength = scratch.decodedLength;
  rest->damagedRecords = scratch.damagedRecords;
  rest->problems.assign(scratch.problems.begin() + static_cast<std::ptrdiff_t>(said),
                        scratch.problems.end());
  rest->recordsChecked = scratch.recordsChecked;
}

void AddRemainingRecords(const PdbInfo &rest, PdbInfo *info) {
  info->decodedLength += rest.decodedLength;
  info->damagedRecords.insert(info->damagedRecords.end(), rest.damagedRecords.begin(),
                              rest.damagedRecords.end());
  info->problems.insert(info->problems.end(), rest.problems.begin(), rest.problems.end());
  if (rest.recordsChecked > info->recordsChecked) info->recordsChecked = rest.recordsChecked;
}

std::string WrittenDatabaseProblem(const PdbInfo &info, bool exactLength) {
  if (std::string why = NotPalmDocReason(info); !why.empty()) {
    // An empty text: the header, one list entry, the gap and record 0.
    bool empty = info.records == 1 && info.fileSize == doc::kHeaderSize + doc::kEntrySize +
                                                           doc::kGapSize + doc::kRecord0Size;
    return empty && info.type == CodeText(doc::kType) && info.creator == CodeText(doc::kCreator)
               ? ""
               : why;
  }
  if (!info.problems.empty()) return info.problems.front();
  uint64_t needed = (uint64_t{info.textLength} + doc::kTextRecordSize - 1) / doc::kTextRecordSize;
  if (info.textRecords != needed)
    return "record 0 gives " + std::to_string(info.textRecords) + " text records for " +
           std::to_string(info.textLength) + " bytes of text, which need " + std::to_string(needed);
  if (info.records != 1 + info.textRecords + info.bookmarks.size())
    return std::to_string(info.records - 1 - info.textRecords - info.bookmarks.size()) +
           " records after the text are not bookmarks";
  for (const PdbInfo::Bookmark &b : info.bookmarks)
    if (b.position > info.textLength)
      return "a bookmark lies at " + std::to_string(b.position) + ", beyond the " +
             std::to_string(info.textLength) + " bytes of text";
  if (exactLength ? info.decodedLength != info.textLength : info.decodedLength > info.textLength)
    return "the text records hold " + std::to_string(info.decodedLength) +
           " bytes where record 0 gives " + std::to_string(info.textLength);
  return "";
}

std::string NotPalmDocReason(const PdbInfo &info) {
  if (info.fileSize == 0) return "not a PalmDOC database (the file is empty)";
  if (info.fileSize < doc::kHeaderSize)
    return "not a PalmDOC database (too short for a database header)";
  if (info.type != CodeText(doc::kType) || info.creator != CodeText(doc::kCreator)) {
    // A text or a document named .pdb: its bytes at the codes' places mean
    // nothing, so they are not shown as codes.
    if (!info.database)
      return "not a PalmDOC database (nor a Palm database of any kind: the file does not start "
             "with a database header)";
    std::string codes = "type '" + Shown(info.type) + "', creator '" + Shown(info.creator) + "'";
    if (const DatabaseKind *kind = FindDatabaseKind(info.type, info.creator))
      return "not a PalmDOC database (" + codes + ": " + kind->name + "; " + kind->readBy + ")";
    return "not a PalmDOC database (" + codes + "; PalmDOC has TEXt and REAd)";
  }
  if (info.records == 0) return "not a PalmDOC database (it holds no records)";
  return "";
}

std::string NotPalmDocReasonOfFile(const std::string &path, const PdbInfo &info) {
  const DatabaseKind *kind = FindDatabaseKind(info.type, info.creator);
  if (kind && kind->reader && kind->reader->refusal) {
    PalmFile db;
    std::string error;
    if (db.Open(path, &error))
      if (std::string refusal = kind->reader->refusal(db); !refusal.empty())
        return "not a PalmDOC database (type '" + Shown(info.type) + "', creator '" +
               Shown(info.creator) + "': " + kind->name +
               ", which palmdoc cannot read: " + refusal + ")";
  }
  return NotPalmDocReason(info);
}

std::string KindName(const PdbInfo &info) {
  if (info.type == CodeText(doc::kType) && info.creator == CodeText(doc::kCreator)) return "";
  const DatabaseKind *kind = FindDatabaseKind(info.type, info.creator);
  return kind ? kind->name : "";
}

}  // namespace tool
