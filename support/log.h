// ZrLog: a diagnostic log that writes each line to a file at once
// (capacity kUnbuffered), or keeps the latest lines in a ring of `capacity`
// lines and writes them, oldest first, only when an error is logged. The
// file is opened, appended to and closed for every line, and every failure
// to write is swallowed. A log with capacity 0 is off; the library's own log
// is never switched on.
#ifndef SUPPORT_LOG_H_
#define SUPPORT_LOG_H_

#include <cstdint>

#include "support/memory.h"

namespace pd {

class ZrFile;

class ZrLog {
 public:
  static constexpr uint32_t kUnbuffered = 0xFFFFFFFF;
  static constexpr uint32_t kLineSize = 512;
  enum Level { kPlain = 0, kWarning = 1, kError = 2 };

  ZrLog();
  ~ZrLog();
  ZrLog(const ZrLog &) = delete;
  ZrLog &operator=(const ZrLog &) = delete;

  virtual void SetLogTriple(uint32_t first, uint32_t second, uint32_t third);
  virtual void SetLogPath(const char *path);
  // The caller keeps ownership of file.
  virtual void SetLogFile(ZrFile *file);
  virtual void NoOp();
  // 0: off; kUnbuffered; n: a ring of n lines (the lines kept so far are
  // dropped). Raises kLogMemory, a soft code, when the ring cannot be had.
  virtual void SetCapacity(uint32_t count);
  virtual void BreadCrumb(const char *sourceFile, int line);
  virtual void Log(int level, const char *format, ...) __attribute__((format(printf, 3, 4)));

 private:
  void WriteLine(const char *text, uint32_t length);
  void ReleaseFile();

  uint32_t capacity_;
  ZrFile *file_;
  MemHandle ring_;
  char *ringLines_;
  uint32_t next_;
  uint32_t ownsFile_;
};

}  // namespace pd

#endif  // SUPPORT_LOG_H_
