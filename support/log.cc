#include "support/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "support/codes.h"
#include "support/exception.h"
#include "support/file.h"

namespace pd {

ZrLog::ZrLog()
    : capacity_(0), file_(nullptr), ring_(nullptr), ringLines_(nullptr), next_(0), ownsFile_(0) {
  SetCapacity(0);
}

ZrLog::~ZrLog() {
  if (ring_) {
    MemUnlockHandle(ring_);
    MemDisposeHandle(ring_);
    ring_ = nullptr;
    ringLines_ = nullptr;
    next_ = 0;
  }
  ReleaseFile();
}

// A second file replaces the first; a file the log made itself is destroyed
// then, so that it is not leaked.
void ZrLog::ReleaseFile() {
  if (file_ && ownsFile_ == 1) delete file_;
  file_ = nullptr;
  ownsFile_ = 0;
}

void ZrLog::SetLogTriple(uint32_t first, uint32_t second, uint32_t third) {
  ReleaseFile();
  file_ = new (std::nothrow) ZrFile();
  if (file_ == nullptr) return;
  file_->SetPathFromTriple(first, second, third);
  ownsFile_ = 1;
}

void ZrLog::SetLogPath(const char *path) {
  ReleaseFile();
  file_ = new (std::nothrow) ZrFile();
  if (file_ == nullptr) return;
  file_->SetPath(path);
  ownsFile_ = 1;
}

void ZrLog::SetLogFile(ZrFile *file) {
  ReleaseFile();
  file_ = file;
}

void ZrLog::NoOp() {}

void ZrLog::SetCapacity(uint32_t count) {
  capacity_ = count;
  if (count == 0 || count == kUnbuffered) return;
  uint64_t bytes = static_cast<uint64_t>(count) * kLineSize;
  MemHandle ring = bytes < 0x7FFFFFF0 ? MemNewHandle(static_cast<int32_t>(bytes)) : nullptr;
  if (ring == nullptr) {
    capacity_ = 0;
    RaiseError(kLogMemory, "Insufficient Logging Memory");
  }
  if (ring_) {
    MemUnlockHandle(ring_);
    MemDisposeHandle(ring_);
  }
  ring_ = ring;
  ringLines_ = static_cast<char *>(MemLockHandle(ring_));
  std::memset(ringLines_, 0, static_cast<size_t>(bytes));
  next_ = 0;
}

void ZrLog::BreadCrumb(const char *sourceFile, int line) {
  Log(kPlain, "Bread Crumb :: File '%s', line %d\r\n", sourceFile, line);
}

void ZrLog::Log(int level, const char *format, ...) {
  if (capacity_ == 0) return;
  char message[kLineSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  const char *prefix = level == kWarning ? "Warning :: "
                       : level == kError ? "\r\n***ERROR*** :: "
                                         : "";
  // A composed line holds at most 511 characters: the message is cut so that
  // the prefix and the closing CR LF always fit.
  char line[kLineSize];
  size_t prefixLen = std::strlen(prefix);
  size_t room = kLineSize - 1 - prefixLen - 2;
  size_t messageLen = strnlen(message, room);
  std::memcpy(line, prefix, prefixLen);
  std::memcpy(line + prefixLen, message, messageLen);
  std::memcpy(line + prefixLen + messageLen, "\r\n", 3);
  uint32_t length = static_cast<uint32_t>(prefixLen + messageLen + 2);

  if (static_cast<int32_t>(capacity_) > 0 && ringLines_) {
    if (level == kError) {
      uint32_t i = next_;
      do {
        const char *kept = ringLines_ + static_cast<size_t>(i) * kLineSize;
        if (kept[0] != '\0') WriteLine(kept, static_cast<uint32_t>(std::strlen(kept)));
        i = (i + 1) % capacity_;
      } while (i != next_);
      next_ = 0;
    } else {
      std::memcpy(ringLines_ + static_cast<size_t>(next_) * kLineSize, line, length + 1);
      next_ = (next_ + 1) % capacity_;
    }
  }
  if (capacity_ == kUnbuffered || level == kError) WriteLine(line, length);
}

void ZrLog::WriteLine(const char *text, uint32_t length) {
  // Without a file there is nowhere to write: the line is dropped.
  if (capacity_ == 0 || file_ == nullptr) return;
  try {
    if (file_->Exists(1) == 0) file_->Create(kTypeText, kCreatorAnon);
    file_->Open(2);
    file_->Seek(0, 2);
    file_->Write(text, length & 0xFFFF);
    file_->Close();
  } catch (ZrException *) {
    file_->Close();
  }
}

}  // namespace pd
