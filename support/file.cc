#include "support/file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "support/byteorder.h"
#include "support/codes.h"
#include "support/exception.h"

namespace pd {
namespace {

// The path field of the host's FileSpec record (palmdoc/filter.h).
constexpr size_t kSpecPathOffset = PALMDOC_SPEC_PATH;
constexpr size_t kSpecPathSize = PALMDOC_SPEC_PATH_SIZE;
// The record TransferIdentity exchanges: type, creator, the two storage
// flags, then the path.
constexpr size_t kIdentityType = 0;
constexpr size_t kIdentityCreator = 4;
constexpr size_t kIdentityRemovable = 8;
constexpr size_t kIdentityRemote = 12;
constexpr size_t kIdentityPath = 16;
constexpr uint32_t kAnyFile = 0xFFFFFFFF;

}  // namespace

ZrFile::ZrFile()
    : handle_(platform::kInvalidFile),
      isOpen_(0),
      fileType_(0),
      creator_(0),
      onRemovable_(0),
      onRemote_(0),
      offline_(0),
      dirState_(-1),
      path_{},
      temporary_(0),
      formatFlags_(0),
      buffer_(nullptr),
      buffered_(Buffered::kNothing),
      positionKnown_(false),
      shared_(false),
      bufferFill_(0),
      bufferNext_(0),
      nextReadAhead_(kFirstReadAhead),
      bufferStart_(0),
      osPosition_(0) {}

ZrFile::~ZrFile() {
  if (isOpen_ == 1) {
    // A write that fails here cannot leave a destructor: its bytes are lost,
    // as they are when a program ends without closing its file.
    try {
      Close();
    } catch (ZrException *) {
    }
  }
  if (temporary_ && Exists(0) == 1) {
    // A failure here cannot leave a destructor; the file is left behind.
    try {
      Delete();
    } catch (ZrException *) {
    }
  }
  delete[] buffer_;
}

// ---- The buffer ----------------------------------------------------------------

bool ZrFile::MakeBuffer() {
  if (buffer_ == nullptr) buffer_ = new (std::nothrow) uint8_t[kReadAheadMax];
  return buffer_ != nullptr;
}

void ZrFile::ResetBuffer(bool positionKnown) {
  buffered_ = Buffered::kNothing;
  bufferFill_ = 0;
  bufferNext_ = 0;
  bufferStart_ = 0;
  osPosition_ = 0;
  nextReadAhead_ = kFirstReadAhead;
  positionKnown_ = positionKnown;
}

uint32_t ZrFile::WriteGathered() {
  if (buffered_ != Buffered::kWrites) return 0;
  uint32_t count = bufferFill_;
  buffered_ = Buffered::kNothing;
  bufferFill_ = 0;
  uint32_t done = 0;
  platform::ClearLastError();
  bool written = platform::WriteFile(handle_, buffer_, count, &done);
  osPosition_ += done;
  // The codes Write gives for the same failures.
  if (!written) return SystemCode(platform::LastError());
  if (done != count) {
    int error = platform::LastError();
    return SystemCode(error != 0 ? error : platform::ErrorIo());
  }
  return 0;
}

void ZrFile::DropReadAhead() {
  if (buffered_ != Buffered::kReadAhead) return;
  buffered_ = Buffered::kNothing;
  bufferFill_ = 0;
  bufferNext_ = 0;
}

void ZrFile::Settle() {
  if (buffered_ == Buffered::kWrites) {
    if (uint32_t code = WriteGathered(); code != 0) Throw(code);
  } else if (buffered_ == Buffered::kReadAhead) {
    uint64_t position = bufferStart_ + bufferNext_;
    bool unread = bufferNext_ != bufferFill_;
    DropReadAhead();
    if (unread) {
      if (!platform::SeekFile(handle_, static_cast<int64_t>(position), 0, &osPosition_)) {
        positionKnown_ = false;
        ThrowSystem();
      }
    }
  }
}

void ZrFile::Flush() {
  if (uint32_t code = WriteGathered(); code != 0) Throw(code);
}

// ---- Naming ---------------------------------------------------------------

uint32_t ZrFile::SetPath(const char *path) {
  size_t len = std::strlen(path);
  isOpen_ = 0;
  if (len > kMaxPathLength) {
    // Cutting the path would name another file: name nothing instead.
    path_[0] = '\0';
    return SystemCode(platform::ErrorNameTooLong());
  }
  std::memcpy(path_, path, len + 1);
  CheckDrive();
  return 0;
}

uint32_t ZrFile::SetPathFromSpec(MemHandle spec) {
  uint32_t result;
  {
    HandleLock lock(spec);
    if (lock.data() == nullptr) {
      isOpen_ = 0;
      path_[0] = '\0';
      return SystemCode(platform::ErrorInvalid());
    }
    const char *field = reinterpret_cast<const char *>(lock.data() + kSpecPathOffset);
    if (std::memchr(field, '\0', kSpecPathSize) == nullptr) {
      // No terminator inside the record's path field: never read past it.
      isOpen_ = 0;
      path_[0] = '\0';
      return SystemCode(platform::ErrorNameTooLong());
    }
    result = SetPath(field);
  }
  isOpen_ = 0;
  return result;
}

uint32_t ZrFile::SetPathFromFile(ZrFile *other) {
  char buffer[platform::kMaxPath];
  other->GetPath(buffer);
  return SetPath(buffer);
}

uint32_t ZrFile::SetPathFromTriple(uint32_t, uint32_t, uint32_t) {
  isOpen_ = 0;
  return kTripleUnsupported;
}

uint32_t ZrFile::MakeTempName() {
  char folder[platform::kMaxPath];
  char name[platform::kMaxPath];
  if (!platform::TempDirectory(folder, sizeof folder) ||
      !platform::MakeUniqueFile(folder, "$QM", name, sizeof name)) {
    return SystemCode(platform::LastError());
  }
  std::memcpy(path_, name, std::strlen(name) + 1);
  temporary_ = 1;
  isOpen_ = 0;
  return 0;
}

uint32_t ZrFile::GetPath(char *out) {
  std::memcpy(out, path_, std::strlen(path_) + 1);
  return 0;
}

uint32_t ZrFile::GetFileName(char *out) {
  platform::PathParts parts;
  platform::SplitPath(path_, &parts);
  // The name and the extension come from one path of at most 259 characters.
  size_t nameLen = std::strlen(parts.fname), extLen = std::strlen(parts.ext);
  std::memcpy(out, parts.fname, nameLen);
  std::memcpy(out + nameLen, parts.ext, extLen + 1);
  return 0;
}

uint32_t ZrFile::Rename(const char *newName) {
  platform::PathParts parts;
  platform::SplitPath(path_, &parts);
  char target[platform::kMaxPath * 2];
  int n = std::snprintf(target, sizeof target, "%s%s%s", parts.drive, parts.dir, newName);
  if (n < 0 || static_cast<size_t>(n) > kMaxPathLength)
    Throw(SystemCode(platform::ErrorNameTooLong()));
  if (!platform::MovePath(path_, target)) ThrowSystem();
  return SetPath(target);
}

uint32_t ZrFile::StoreInSpec(MemHandle spec) {
  HandleLock lock(spec);
  if (lock.data() == nullptr) return 0;
  std::memcpy(lock.data() + kSpecPathOffset, path_, std::strlen(path_) + 1);
  StoreNative<int32_t>(lock.data(), -1);
  return 0;
}

// ---- Drive classification ---------------------------------------------------

int ZrFile::CheckDrive() {
  char root[platform::kMaxPath];
  if (!GetRoot(root)) return 0;
  int type = platform::DriveType(root);
  if (type == 2 || type == 5) onRemovable_ = 1;
  if (type == 4) onRemote_ = 1;
  return type;
}

bool ZrFile::GetRoot(char *out) { return platform::GetPathRoot(path_, out, platform::kMaxPath); }

uint32_t ZrFile::CheckOffline(const char *path) { return platform::QueryOffline(path); }

// ---- Open, close, existence -------------------------------------------------

uint32_t ZrFile::Open(int32_t mode) {
  if (offline_) Throw(kOffline);
  using platform::Access;
  using platform::Share;
  Access access = Access::kNone;
  Share share = Share::kNone;
  switch (mode) {
    case 0:
      access = Access::kRead;
      share = Share::kReadWrite;
      break;
    case 1: access = Access::kWrite; break;
    case 2: access = Access::kReadWrite; break;
    case 3:
      access = Access::kReadWrite;
      share = Share::kReadWrite;
      break;
    default: break;
  }
  // Writes gathered for a handle this open replaces go to that handle first.
  if (handle_ != platform::kInvalidFile) Flush();
  platform::FileHandle h =
      platform::OpenFile(path_, access, share, platform::Disposition::kOpenExisting);
  if (h == platform::kInvalidFile) ThrowSystem();
  handle_ = h;
  isOpen_ = 1;
  shared_ = false;
  ResetBuffer(true);  // a file opens at its start
  return 0;
}

void ZrFile::Close() {
  uint32_t code = handle_ != platform::kInvalidFile ? WriteGathered() : 0;
  if (handle_ != platform::kInvalidFile) platform::CloseFile(handle_);
  handle_ = platform::kInvalidFile;
  isOpen_ = 0;
  ResetBuffer(false);
  // The file is closed all the same; the write that failed is said.
  if (code != 0) Throw(code);
}

uint32_t ZrFile::Exists(uint32_t offlineCountsAsAbsent) {
  if (offline_) return offlineCountsAsAbsent == 0 ? 1 : 0;
  return platform::FindPath(path_, nullptr) ? 1 : 0;
}

uint32_t ZrFile::IsLocal() { return (onRemovable_ == 0 && onRemote_ == 0) ? 1 : 0; }

uint32_t ZrFile::IsOpen() { return isOpen_; }

void ZrFile::Throw(uint32_t code) {
  ZrFileException *shared = SharedFileException();
  shared->SetCode(code);
  platform::PathParts parts;
  platform::SplitPath(path_, &parts);
  char text[platform::kMaxPath * 2];
  std::snprintf(text, sizeof text, "%s%s", parts.drive, parts.dir);
  shared->AddDirectory(text);
  std::snprintf(text, sizeof text, "%s%s", parts.fname, parts.ext);
  shared->AddFileName(text);
  throw static_cast<ZrException *>(shared);
}

void ZrFile::ThrowSystem() { Throw(SystemCode(platform::LastError())); }

int32_t ZrFile::IsDirectory(uint32_t *out) {
  *out = 0;
  if (dirState_ == -1) {
    if (path_[0] == '\0') return -1;
    bool isDir = false;
    if (!platform::IsDirectoryPath(path_, &isDir)) return -1;
    dirState_ = isDir ? 1 : 0;
  }
  if (dirState_ == 1) *out = 1;
  return 0;
}

uint32_t ZrFile::IsReadOnly() {
  bool readOnly = false;
  if (!platform::GetReadOnly(path_, &readOnly)) Throw(kAttributeFailed);
  return readOnly ? 1 : 0;
}

void ZrFile::SetReadOnly(uint32_t on) {
  if (!platform::SetReadOnly(path_, on != 0)) ThrowSystem();
}

uint32_t ZrFile::Create(uint32_t, uint32_t) {
  if (offline_) Throw(kOffline);
  platform::FileHandle h = platform::OpenFile(
      path_, platform::Access::kNone, platform::Share::kNone,
      temporary_ ? platform::Disposition::kCreateAlways : platform::Disposition::kCreateNew);
  if (h == platform::kInvalidFile) ThrowSystem();
  platform::CloseFile(h);
  return 0;
}

uint32_t ZrFile::Delete() {
  if (offline_) Throw(kOffline);
  if (handle_ != platform::kInvalidFile) {
    ResetBuffer(false);  // what is still gathered would go to a file deleted now
    Close();
  }
  if (IsReadOnly() == 1) SetReadOnly(0);
  if (!platform::DeletePath(path_)) ThrowSystem();
  isOpen_ = 0;
  return 0;
}

// ---- Size and position -------------------------------------------------------

uint32_t ZrFile::GetSize() {
  if (offline_) Throw(kOffline);
  uint64_t size = 0;
  if (isOpen_) Flush();  // the size counts what was written
  if (isOpen_ ? !platform::FileSize(handle_, &size) : !platform::FindPath(path_, &size))
    ThrowSystem();
  // The size is reported in 32 bits, all bits set meaning failure: a file
  // of 4 GiB or more is refused rather than reported by its low 32 bits.
  if (size >= kAnyFile) Throw(SystemCode(platform::ErrorTooLarge()));
  return static_cast<uint32_t>(size);
}

uint32_t ZrFile::GetLength() { return GetSize(); }

uint32_t ZrFile::Seek(int32_t offset, int32_t origin) {
  int64_t systemOffset = offset;
  if (buffered_ == Buffered::kReadAhead && (origin == 0 || origin == 1)) {
    // A position inside what was read ahead is taken there, without the
    // system.
    int64_t here = static_cast<int64_t>(bufferStart_ + bufferNext_);
    int64_t target = origin == 0 ? offset : here + offset;
    if (target >= static_cast<int64_t>(bufferStart_) &&
        target <= static_cast<int64_t>(bufferStart_ + bufferFill_) && target < kAnyFile) {
      bufferNext_ = static_cast<uint32_t>(target - static_cast<int64_t>(bufferStart_));
      return 0;
    }
    // The system's position is after the read-ahead, not at the caller's.
    if (origin == 1) systemOffset = offset - static_cast<int64_t>(bufferFill_ - bufferNext_);
  }
  DropReadAhead();
  Flush();
  uint64_t position = 0;
  bool moved = platform::SeekFile(handle_, systemOffset, origin, &position);
  positionKnown_ = moved;
  osPosition_ = position;
  if (!moved || position >= kAnyFile) {
    if (position >= kAnyFile) Throw(SystemCode(platform::ErrorTooLarge()));
    ThrowSystem();
  }
  // A seek from the start that answers another position did not go there.
  if (origin == 0 && offset >= 0 && position != static_cast<uint64_t>(offset))
    Throw(SystemCode(platform::ErrorIo()));
  return 0;
}

uint32_t ZrFile::Tell() {
  Settle();
  uint64_t position = 0;
  if (!platform::SeekFile(handle_, 0, 1, &position)) {
    positionKnown_ = false;
    ThrowSystem();
  }
  if (position >= kAnyFile) Throw(SystemCode(platform::ErrorTooLarge()));
  return static_cast<uint32_t>(position);
}

uint32_t ZrFile::SetSize(uint32_t size) {
  uint32_t position = Tell();
  if (offline_) Throw(kOffline);
  uint64_t ignored;
  positionKnown_ = false;  // until the position is back where it was
  if (!platform::SeekFile(handle_, size, 0, &ignored)) ThrowSystem();
  if (!platform::TruncateAtPosition(handle_)) ThrowSystem();
  if (!platform::SeekFile(handle_, position > size ? size : position, 0, &osPosition_))
    ThrowSystem();
  positionKnown_ = true;
  return 0;
}

uint32_t ZrFile::Read(void *buffer, uint32_t *count) {
  if (*count == 0) return 0;
  // Never thrown: a caller that must tell a failing disk from a short file
  // reads the answer.
  if (uint32_t code = WriteGathered(); code != 0) {
    *count = 0;
    return code;
  }
  uint8_t *out = static_cast<uint8_t *>(buffer);
  uint32_t want = *count;
  uint32_t done = 0;
  if (buffered_ == Buffered::kReadAhead) {
    uint32_t take = bufferFill_ - bufferNext_;
    if (take > want) take = want;
    std::memcpy(out, buffer_ + bufferNext_, take);
    bufferNext_ += take;
    done = take;
  }
  while (done < want) {
    uint32_t rest = want - done;
    DropReadAhead();  // all of it was taken
    if (rest >= kReadAheadMax || !Buffering() || !MakeBuffer()) {
      uint32_t got = 0;
      bool ok = platform::ReadFile(handle_, out + done, rest, &got);
      osPosition_ += got;
      *count = done + got;
      return ok ? 0 : SystemCode(platform::LastError());
    }
    uint32_t ahead = rest > nextReadAhead_ ? rest : nextReadAhead_;
    if (nextReadAhead_ < kReadAheadMax) nextReadAhead_ *= 2;
    uint32_t got = 0;
    bool ok = platform::ReadFile(handle_, buffer_, ahead, &got);
    int error = ok ? 0 : platform::LastError();
    buffered_ = Buffered::kReadAhead;
    bufferStart_ = osPosition_;
    bufferFill_ = got;
    osPosition_ += got;
    uint32_t take = got < rest ? got : rest;
    std::memcpy(out + done, buffer_, take);
    bufferNext_ = take;
    done += take;
    if (!ok) {
      *count = done;
      return SystemCode(error);
    }
    if (got < ahead) break;  // the end of the file
  }
  *count = done;
  return 0;
}

uint32_t ZrFile::Write(const void *buffer, uint32_t count) {
  if (count == 0) return 0;
  if (buffered_ == Buffered::kReadAhead) Settle();
  if (buffered_ == Buffered::kWrites && bufferFill_ + count > kWriteGather) Flush();
  if (count < kWriteGather && Buffering() && MakeBuffer()) {
    std::memcpy(buffer_ + bufferFill_, buffer, count);
    bufferFill_ += count;
    buffered_ = Buffered::kWrites;
    return 0;
  }
  uint32_t done = 0;
  platform::ClearLastError();
  bool written = platform::WriteFile(handle_, buffer, count, &done);
  osPosition_ += done;
  if (!written) ThrowSystem();
  // A short write that set no error is still one: a code of 0 would read
  // as success at the entry point.
  if (done != count) {
    int error = platform::LastError();
    Throw(SystemCode(error != 0 ? error : platform::ErrorIo()));
  }
  return 0;
}

// ---- Type, creator, times, copies ---------------------------------------------

void ZrFile::GetTypeCreator(uint32_t *type, uint32_t *creator) {
  *type = fileType_;
  *creator = creator_;
}

void ZrFile::SetTypeCreator(uint32_t type, uint32_t creator) {
  fileType_ = type;
  creator_ = creator;
}

namespace {
void ToFileDateTime(const platform::CalendarTime &t, FileDateTime *out) {
  out->year = static_cast<uint16_t>(t.year);
  out->month = static_cast<uint16_t>(t.month);
  out->day = static_cast<uint16_t>(t.day);
  out->hour = static_cast<uint16_t>(t.hour);
  out->minute = static_cast<uint16_t>(t.minute);
  out->second = static_cast<uint16_t>(t.second);
}
}  // namespace

uint32_t ZrFile::GetCreationTime(FileDateTime *out) {
  if (offline_) Throw(kOffline);
  platform::CalendarTime created, modified;
  if (!platform::GetPathTimes(path_, &created, &modified)) ThrowSystem();
  ToFileDateTime(created, out);
  return 0;
}

uint32_t ZrFile::GetModificationTime(FileDateTime *out) {
  *out = FileDateTime{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  if (offline_) Throw(kOffline);
  platform::CalendarTime created, modified;
  if (!platform::GetPathTimes(path_, &created, &modified)) ThrowSystem();
  ToFileDateTime(modified, out);
  return 0;
}

uint32_t ZrFile::SetModificationTime(const FileDateTime *in) {
  platform::CalendarTime t{in->year, in->month, in->day, in->hour, in->minute, in->second};
  Open(1);
  if (!platform::SetFileModificationTime(handle_, t)) return kAttributeFailed;
  return 0;
}

uint32_t ZrFile::Touch() { return platform::TouchPath(path_) ? 0 : kAttributeFailed; }

uint32_t ZrFile::CopyTo(ZrFile *dest) {
  if (dest == nullptr) return 0;
  if (handle_ != platform::kInvalidFile && WriteGathered() != 0) return kCopyFailed;
  return platform::CopyPath(path_, dest->path_) ? 0 : kCopyFailed;
}

ZrFile *ZrFile::Duplicate() {
  // The two handles share one position, which neither object then knows.
  Settle();
  shared_ = true;
  ZrFile *copy = new (std::nothrow) ZrFile();
  if (copy == nullptr) return nullptr;
  platform::FileHandle h = platform::DuplicateFile(handle_);
  if (h == platform::kInvalidFile) {
    int err = platform::LastError();
    delete copy;
    Throw(SystemCode(err));
  }
  copy->handle_ = h;
  copy->isOpen_ = 1;
  copy->shared_ = true;
  return copy;
}

// ---- Identity ---------------------------------------------------------------------

uint32_t ZrFile::TransferIdentity(MemHandle &handle) {
  if (MemGetHandleSize(handle) != 0) {
    HandleLock lock(handle);
    const uint8_t *p = lock.data();
    uint32_t size = MemGetHandleSize(handle);
    if (size < kFileIdentitySize) return kHandleCannotGrow;
    fileType_ = LoadNative<uint32_t>(p + kIdentityType);
    creator_ = LoadNative<uint32_t>(p + kIdentityCreator);
    onRemovable_ = LoadNative<uint32_t>(p + kIdentityRemovable);
    onRemote_ = LoadNative<uint32_t>(p + kIdentityRemote);
    const char *stored = reinterpret_cast<const char *>(p + kIdentityPath);
    size_t len = strnlen(stored, kMaxPathLength);
    std::memcpy(path_, stored, len);
    path_[len] = '\0';
    if (path_[0] == '\\' && path_[1] == '\\') onRemote_ = 1;
    offline_ = onRemote_ ? (CheckOffline(path_) != 0 ? 1 : 0) : 0;
    return 0;
  }
  uint8_t record[kFileIdentitySize] = {};
  StoreNative<uint32_t>(record + kIdentityType, fileType_);
  StoreNative<uint32_t>(record + kIdentityCreator, creator_);
  StoreNative<uint32_t>(record + kIdentityRemovable, onRemovable_);
  StoreNative<uint32_t>(record + kIdentityRemote, onRemote_);
  std::memcpy(record + kIdentityPath, path_, std::strlen(path_));
  MemHandle grown = MemAppendToHandle(record, handle, kFileIdentitySize);
  if (grown == nullptr) return kHandleCannotGrow;
  handle = grown;
  return 0;
}

// ---- Text insertions ------------------------------------------------------------

uint32_t ZrFile::SetFlags(uint32_t bits) {
  formatFlags_ |= bits;
  return 0;
}

uint32_t ZrFile::MakeFormat(char *out, char conversion) {
  if (formatFlags_ & kHexNext) {
    std::strcpy(out, "0x%x");
    formatFlags_ &= ~kHexNext;
  } else {
    out[0] = '%';
    out[1] = conversion;
    out[2] = '\0';
  }
  return 0;
}

// Formats one number with the format MakeFormat gives, the length modifier
// put in front of its conversion letter, and writes it without a NUL. The
// text buffer is large enough for any number, so no text is ever cut.
void ZrFile::WriteNumber(char conversion, const char *lengthModifier, ...) {
  char base[16];
  MakeFormat(base, conversion);
  bool hex = std::strcmp(base, "0x%x") == 0;
  char format[24];
  char letter = hex ? 'x' : conversion;
  const char *prefix = hex ? "0x%" : "%";
  std::snprintf(format, sizeof format, "%s%s%c", prefix, lengthModifier, letter);
  char text[512];
  va_list args;
  va_start(args, lengthModifier);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0)
    Write(text, static_cast<uint32_t>(n < static_cast<int>(sizeof text) ? n : sizeof text - 1));
}

ZrFile &ZrFile::operator<<(ZrFileManipulator function) { return function(*this); }
ZrFile &ZrFile::operator<<(const void *pointer) {
  if (formatFlags_ & kHexNext) {
    WriteNumber('x', "l", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)));
  } else {
    WriteNumber('p', "", pointer);
  }
  return *this;
}
ZrFile &ZrFile::operator<<(double value) {
  if (formatFlags_ & kHexNext) {
    // In hexadecimal a floating-point value is shown by its whole part.
    WriteNumber('x', "ll", static_cast<unsigned long long>(static_cast<long long>(value)));
  } else {
    WriteNumber('f', "", value);
  }
  return *this;
}
ZrFile &ZrFile::operator<<(float value) { return *this << static_cast<double>(value); }
ZrFile &ZrFile::operator<<(unsigned int value) {
  WriteNumber('u', "", value);
  return *this;
}
ZrFile &ZrFile::operator<<(int value) {
  WriteNumber('i', "", value);
  return *this;
}
ZrFile &ZrFile::operator<<(unsigned long value) {
  WriteNumber('u', "l", value);
  return *this;
}
ZrFile &ZrFile::operator<<(long value) {
  WriteNumber('i', "l", value);
  return *this;
}
ZrFile &ZrFile::operator<<(uint16_t value) { return *this << static_cast<unsigned int>(value); }
ZrFile &ZrFile::operator<<(int16_t value) { return *this << static_cast<int>(value); }
ZrFile &ZrFile::operator<<(unsigned char value) { return *this << static_cast<char>(value); }
ZrFile &ZrFile::operator<<(char value) {
  if (value == '\n') {
    Write("\r", 1);
    Write("\n", 1);
  } else {
    Write(&value, 1);
  }
  return *this;
}
ZrFile &ZrFile::operator<<(const unsigned char *text) {
  return *this << reinterpret_cast<const char *>(text);
}
ZrFile &ZrFile::operator<<(const char *text) {
  if (text == nullptr) return *this;
  while (*text) {
    const char *lf = std::strchr(text, '\n');
    size_t run = lf ? static_cast<size_t>(lf - text) : std::strlen(text);
    if (run) Write(text, static_cast<uint32_t>(run));
    if (!lf) break;
    Write("\r", 1);
    Write("\n", 1);
    text = lf + 1;
  }
  return *this;
}

}  // namespace pd
