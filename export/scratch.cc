#include "export/scratch.h"

#include <cstring>
#include <new>

#include "entry/filespec.h"
#include "entry/filter_fail.h"
#include "support/byteorder.h"
#include "support/file.h"
#include "support/platform.h"

namespace pd {
namespace {

constexpr int16_t kDiskFull = PALMDOC_ERR_DISK_FULL;
constexpr int16_t kEndOfFile = PALMDOC_ERR_EOF;
constexpr int16_t kNotFound = PALMDOC_ERR_FILE_NOT_FOUND;
constexpr int16_t kBadParameter = PALMDOC_ERR_PARAM;
constexpr int16_t kDenied = PALMDOC_ERR_PERMISSION;
constexpr size_t kShortNameChars = 8;  // of a short name, before its extension
// Writes to the file that gathers them are written out in blocks of this
// size; one write (a 16-bit count) always fits.
constexpr uint32_t kGatherSize = 64 * 1024;
static_assert(kGatherSize > 0xFFFF);

// The locked record, or null for a null handle.
struct Rec {
  // file() and status() hand p() on unchecked, so p() is tested before either is used.
  explicit Rec(MemHandle h) : lock(h) {}
  HandleLock lock;
  uint8_t *p() const { return lock.data(); }
  int32_t file() const { return spec::File(p()); }
  void status(int16_t s) const { spec::SetStatus(p(), s); }
};

// The writes gathered for one open file (SpecGatherWrites): fill bytes that
// go at its position, before anything else reaches the file.
struct Gather {
  int32_t file = -1;
  uint8_t *data = nullptr;
  uint32_t fill = 0;
};
Gather gGather;

bool Gathers(int32_t file) { return file != -1 && file == gGather.file; }

// The status a write of count bytes that wrote done (or -1) gives, with the
// system's error as it left it.
int16_t WriteStatus(int32_t done, uint32_t count) {
  if (done < 0) return platform::IsDiskFull(platform::LastError()) ? kDiskFull : kDenied;
  if (static_cast<uint32_t>(done) < count) return kDiskFull;
  return 0;
}

// Writes out what was gathered for file: 0, or the status the write gives
// (the bytes are dropped then, as a direct write's would be).
int16_t WriteOut(int32_t file) {
  if (!Gathers(file) || gGather.fill == 0) return 0;
  uint32_t count = gGather.fill;
  gGather.fill = 0;
  platform::ClearLastError();
  return WriteStatus(platform::ScratchWrite(file, gGather.data, count), count);
}

// Writes out what was gathered for the record's file before another
// operation looks at it. False, with the write's status recorded, when the
// write failed.
bool Settle(const Rec &r) {
  int16_t failed = WriteOut(r.file());
  if (failed != 0) r.status(failed);
  return failed == 0;
}

void StopGathering() {
  delete[] gGather.data;
  gGather = Gather{};
}

}  // namespace

MemHandle SpecNewTemp() {
  MemHandle h = MemNewHandle(spec::kFileSpecSize);
  if (h == nullptr) return nullptr;
  Rec r(h);
  std::memset(r.p(), 0, spec::kFileSpecSize);
  // Zero would pass for an open file, since the other functions test for -1 alone; this has to
  // follow the memset.
  spec::SetFile(r.p(), -1);
  StoreNative(r.p() + spec::kTypeOffset, kTypeText);
  StoreNative(r.p() + spec::kCreatorOffset, kCreatorMdos);
  char folder[platform::kMaxPath];
  char name[platform::kMaxPath];
  // When no file can be made the handle is still returned, with its path left all zero.
  if (platform::TempDirectory(folder, sizeof folder) &&
      platform::MakeUniqueFile(folder, "$QM", name, sizeof name)) {
    std::memcpy(spec::Path(r.p()), name, std::strlen(name) + 1);
  }
  return h;
}

MemHandle SpecNewScratch() {
  // The temporary file was just made, empty and exclusively ours: it is
  // opened as it is. Deleting it and creating it again under the same name
  // would let another user put a file or link of their own there in between.
  MemHandle h = SpecNewTemp();
  // The result of the open is not passed on; a caller finds a failure through SpecStatus, as
  // ExportOpen does.
  if (h) SpecOpen(h, 3);
  return h;
}

int16_t SpecOpen(MemHandle file, int16_t permission) {
  Rec r(file);
  if (!r.p()) return kBadParameter;
  // The old number is dropped before the attempt, so a failed open leaves the record closed. A
  // file still open must go through SpecClose first or its number is lost.
  spec::SetFile(r.p(), -1);
  const char *path = spec::TerminatedPath(r.p());
  platform::ScratchAccess access = permission == 1   ? platform::ScratchAccess::kRead
                                   : permission == 2 ? platform::ScratchAccess::kWrite
                                                     : platform::ScratchAccess::kReadWrite;
  int32_t f = path ? platform::ScratchOpen(path, access) : -1;
  if (f == -1) {
    r.status(kNotFound);
    return kNotFound;
  }
  spec::SetFile(r.p(), f);
  // Success does not reset the status: after a failed SpecCreate, its -43 is still returned here
  // even if the open worked.
  return spec::Status(r.p());
}

int16_t SpecCreate(MemHandle file) {
  Rec r(file);
  if (!r.p()) return kBadParameter;
  r.status(0);
  const char *path = spec::TerminatedPath(r.p());
  if (!path || !platform::ScratchCreate(path)) {
    r.status(kNotFound);
    return kNotFound;
  }
  return 0;
}

// Works by path and leaves the file number as it is, which is why DisposeScratch closes before
// deleting.
int16_t SpecDelete(MemHandle file) {
  Rec r(file);
  if (!r.p()) return kBadParameter;
  const char *path = spec::TerminatedPath(r.p());
  switch (path ? platform::ScratchDelete(path) : platform::DeleteOutcome::kMissing) {
    case platform::DeleteOutcome::kDeleted: r.status(0); break;
    case platform::DeleteOutcome::kDenied: r.status(kDenied); break;
    case platform::DeleteOutcome::kMissing: r.status(kNotFound); break;
    case platform::DeleteOutcome::kOther: break;  // the status stays as it was
  }
  return spec::Status(r.p());
}

int16_t SpecClose(MemHandle file) {
  Rec r(file);
  if (!r.p()) return kBadParameter;
  r.status(0);
  if (r.file() != -1) {
    // The file is closed all the same; the write that failed is said.
    int16_t failed = WriteOut(r.file());
    if (Gathers(r.file())) StopGathering();
    if (platform::ScratchClose(r.file())) spec::SetFile(r.p(), -1);
    else r.status(kBadParameter);
    if (failed != 0) r.status(failed);
  }
  return spec::Status(r.p());
}

void SpecGatherWrites(MemHandle file) {
  Rec r(file);
  // One file gathers at a time; another one writes straight through.
  if (!r.p() || r.file() == -1 || gGather.file != -1) return;
  uint8_t *data = new (std::nothrow) uint8_t[kGatherSize];
  if (data == nullptr) return;  // the writes go straight to the file
  gGather.data = data;
  gGather.file = r.file();
  gGather.fill = 0;
}

int16_t SpecFlush(MemHandle file) {
  Rec r(file);
  if (!r.p()) return kBadParameter;
  if (!Settle(r)) return spec::Status(r.p());
  return 0;
}

void SpecSetTypeCreator(MemHandle file, uint32_t type, uint32_t creator) {
  Rec r(file);
  if (!r.p()) return;
  StoreNative(r.p() + spec::kTypeOffset, type);
  StoreNative(r.p() + spec::kCreatorOffset, creator);
}

int32_t SpecWrite(MemHandle file, const void *buffer, uint16_t count) {
  Rec r(file);
  if (!r.p()) return kBadParameter;
  if (Gathers(r.file()) && count > 0) {
    // What does not fit writes out what was gathered first: its failure is
    // this write's.
    if (gGather.fill + count > kGatherSize) {
      if (int16_t failed = WriteOut(r.file()); failed != 0) {
        r.status(failed);
        return failed;
      }
    }
    std::memcpy(gGather.data + gGather.fill, buffer, count);
    gGather.fill += count;
    r.status(0);
    return count;
  }
  platform::ClearLastError();
  int32_t done = r.file() == -1 ? -1 : platform::ScratchWrite(r.file(), buffer, count);
  r.status(WriteStatus(done, count));
  int16_t s = spec::Status(r.p());
  return s != 0 ? s : done;
}

int32_t SpecRead(MemHandle file, void *buffer, uint16_t count) {
  Rec r(file);
  if (!r.p()) return kBadParameter;
  r.status(0);
  if (!Settle(r)) return spec::Status(r.p());
  int32_t done = 0;
  if (count > 0) {
    done = r.file() == -1 ? -1 : platform::ScratchRead(r.file(), buffer, count);
    if (done < 0) r.status(kBadParameter);
    else if (done == 0) r.status(kEndOfFile);
  }
  int16_t s = spec::Status(r.p());
  return s != 0 ? s : done;
}

int16_t SpecSeek(MemHandle file, int32_t offset, int16_t origin) {
  Rec r(file);
  if (!r.p()) return kBadParameter;
  r.status(0);
  if (!Settle(r)) return spec::Status(r.p());
  // A seek from the start must land where it was sent; one that answers
  // another position did not move the file as asked.
  int64_t pos = r.file() == -1 ? -1 : platform::ScratchSeek(r.file(), offset, origin);
  if (pos < 0 || (origin == 0 && pos != offset)) r.status(kBadParameter);
  return spec::Status(r.p());
}

int32_t SpecTell(MemHandle file) {
  Rec r(file);
  if (!r.p() || r.file() == -1 || !Settle(r)) return -1;
  int64_t pos = platform::ScratchSeek(r.file(), 0, 1);
  return pos < 0 || pos > 0x7FFFFFFF ? -1 : static_cast<int32_t>(pos);
}

int64_t SpecPosition(MemHandle file) {
  Rec r(file);
  if (!r.p() || r.file() == -1 || !Settle(r)) return -1;
  return platform::ScratchSeek(r.file(), 0, 1);
}

int32_t SpecGetEOF(MemHandle file) {
  Rec r(file);
  if (!r.p() || r.file() == -1 || !Settle(r)) return -1;
  int64_t here = platform::ScratchSeek(r.file(), 0, 1);
  if (here < 0) return -1;
  if (here > 0x7FFFFFFF) return -1;
  int64_t end = platform::ScratchSeek(r.file(), 0, 2);
  // A length whose file cannot be put back where it was is no answer.
  if (platform::ScratchSeek(r.file(), static_cast<int32_t>(here), 0) != here) return -1;
  return end < 0 || end > 0x7FFFFFFF ? -1 : static_cast<int32_t>(end);
}

int16_t SpecStatus(MemHandle file) {
  Rec r(file);
  // A null handle reads as -50, so SpecCheck on one ends the command as well.
  return r.p() ? spec::Status(r.p()) : kBadParameter;
}

void SpecCheck(MemHandle file) {
  int16_t s = SpecStatus(file);
  if (s != 0) FilterFail(s);
}

void SpecWriteBE16(uint16_t value, MemHandle file) {
  uint8_t b[2];
  PutBE16(value, b);
  // The result is dropped here and the next operation may overwrite the status, so a failure has
  // to be looked for before then.
  SpecWrite(file, b, 2);
}

void SpecWriteBE32(uint32_t value, MemHandle file) {
  uint8_t b[4];
  PutBE32(value, b);
  SpecWrite(file, b, 4);
}

bool MakeShortName(char *dest, const char *source, const char *extension) {
  platform::PathParts parts;
  platform::SplitPath(source, &parts);
  char out[spec::kPathSize + 16];
  size_t n = 0;
  size_t lead = std::strlen(parts.drive) + std::strlen(parts.dir);
  // Counts the longest possible name before dest is touched: with "txt" that is 8 + 1 + 3 + 1 = 13
  // bytes, so a folder part of up to 253 fits in 266.
  if (lead + kShortNameChars + 1 + std::strlen(extension) + 1 > spec::kPathSize) return false;
  std::memcpy(out, parts.drive, std::strlen(parts.drive));
  n += std::strlen(parts.drive);
  std::memcpy(out + n, parts.dir, std::strlen(parts.dir));
  n += std::strlen(parts.dir);
  // The limit counts characters examined, not kept: "My-Notes2" stops after the "s" and gives
  // "MyNotes".
  for (size_t i = 0; i < kShortNameChars && parts.fname[i] != '\0'; ++i) {
    // Clearing the high bit comes before the test, so byte C1 becomes 41 and is kept as "A".
    char c = static_cast<char>(static_cast<unsigned char>(parts.fname[i]) & 0x7F);
    if (c == '.') {
      if (i == 0) continue;
      break;
    }
    bool keep =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (keep) out[n++] = c;
  }
  if (extension[0] != '\0') out[n++] = '.';
  std::memcpy(out + n, extension, std::strlen(extension) + 1);
  std::memcpy(dest, out, std::strlen(out) + 1);
  return true;
}

}  // namespace pd
