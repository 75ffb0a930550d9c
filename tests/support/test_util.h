// Helpers shared by the tests, the benchmarks and the fuzzers.
#ifndef TESTS_SUPPORT_TEST_UTIL_H_
#define TESTS_SUPPORT_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "palmdoc/filter.h"

namespace testing_util {

using Bytes = std::vector<uint8_t>;

// The system's error numbers the tests expect (errno values on POSIX,
// GetLastError values on Windows).
extern const int kErrNotFound;     // no such file
extern const int kErrExists;       // the file exists
extern const int kErrSharing;      // another opener holds the file
extern const int kErrIsDirectory;  // a directory where a file was wanted
extern const char kSeparator;      // between a folder and a file name

// The filter linked into the program, for the host driver.
inline driver::Filter LinkedFilter() { return driver::Filter{&rdrMain, &wtrMain}; }

Bytes ToBytes(const std::string &s);
std::string ToString(const Bytes &b);
// "61 80 0F" -> bytes.
Bytes Hex(const std::string &hex);
std::string ToHex(const Bytes &b);

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &content);
bool FileExists(const std::string &path);
// Names of the entries of folder, sorted ("." and ".." left out).
std::vector<std::string> FolderEntries(const std::string &folder);
// Number of open file descriptors of this process.
int OpenDescriptorCount();

// A fresh folder that TMPDIR points to while the object lives; removed with
// everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + kSeparator + name; }
  // Names of the entries of the folder, sorted.
  std::vector<std::string> Entries() const;
  // Entries whose name begins with "$QM".
  size_t TemporaryFiles() const;

 private:
  std::string path_;
  std::string oldTmpdir_;
  bool hadTmpdir_ = false;
};

// A FileSpec handle owned by the test (unless the filter disposes of it).
class Spec {
 public:
  explicit Spec(const std::string &path, uint32_t type = 0, uint32_t creator = 0);
  ~Spec();
  Spec(const Spec &) = delete;
  Spec &operator=(const Spec &) = delete;
  // The address a command takes in arg1.
  intptr_t arg() { return reinterpret_cast<intptr_t>(&handle_); }
  PalmDocHandle handle() const { return handle_; }
  uint8_t *record() const { return static_cast<uint8_t *>(PalmDocHandleData(handle_)); }
  std::string path() const;
  int16_t status() const;
  int32_t file() const;
  // The filter disposed of the handle: do not free it again.
  void Release() { handle_ = nullptr; }

 private:
  PalmDocHandle handle_;
};

// A PalmDOC database put together from raw records, for files the filter's
// own writer would never make. Offsets are computed unless given.
struct PdbBuilder {
  std::vector<Bytes> records;     // record 0 first
  std::vector<uint32_t> offsets;  // when not empty: used as the list
  int recordCountOverride = -1;   // header's R when not -1
  std::string type = "TEXt";
  std::string creator = "REAd";
  Bytes Build() const;
};

// Record 0 with a compression value, a text length and a record count.
Bytes Record0(uint16_t compression, uint32_t textLength, uint16_t count);
// A bookmark record: name (up to 16 bytes) and big-endian position.
Bytes BookmarkRecord(const std::string &name, uint32_t position);
// A stored (compression 1) or literal-only compressed record of the text:
// every byte a literal, 01..08 and 80..FF escaped one at a time. A tiny
// encoder of the tests' own, independent of the code under test.
Bytes LiteralRecord(const std::string &text);

}  // namespace testing_util

#endif  // TESTS_SUPPORT_TEST_UTIL_H_
