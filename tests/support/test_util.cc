/*
 * Gives tests a scratch folder, file and hex helpers, an owner for file spec handles, and builders
 * for database images. TempDir points the temporary-folder variable at its own folder and puts the
 * old value back on destruction; that variable is shared by the whole process, so nested instances
 * must end in reverse order. The record builders return bytes that can be placed in PdbBuilder's
 * records, which Build lays out behind a header and an offset table.
 */
#include "tests/support/test_util.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <ftw.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_util {

#if defined(_WIN32)
const int kErrNotFound = ERROR_FILE_NOT_FOUND;
const int kErrExists = ERROR_FILE_EXISTS;
const int kErrSharing = ERROR_SHARING_VIOLATION;
const int kErrIsDirectory = ERROR_ACCESS_DENIED;
const char kSeparator = '\\';
#else
const int kErrNotFound = ENOENT;
const int kErrExists = EEXIST;
const int kErrSharing = EWOULDBLOCK;
const int kErrIsDirectory = EISDIR;
const char kSeparator = '/';
#endif

Bytes ToBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
std::string ToString(const Bytes &b) { return std::string(b.begin(), b.end()); }

// Takes hex numbers separated by white space, such as "0A FF". A word that does not start as a hex
// number makes stoul throw, and a value above FF keeps its low byte.
Bytes Hex(const std::string &hex) {
  Bytes out;
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

std::string ToHex(const Bytes &b) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", b[i]);
    if (i) s += ' ';
    s += buf;
  }
  return s;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// True for folders too; a link whose target is missing counts as absent.
bool FileExists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

#if defined(_WIN32)

int OpenDescriptorCount() {
  DWORD n = 0;
  GetProcessHandleCount(GetCurrentProcess(), &n);
  return static_cast<int>(n);
}

namespace {
void RemoveTree(const std::string &path) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      std::string full = path + "\\" + name;
      // DeleteFileA refuses a read-only file, so the attributes are cleared first.
      SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
      else DeleteFileA(full.c_str());
    } while (FindNextFileA(h, &data));
    // The search handle must be closed before the folder itself can go.
    FindClose(h);
  }
  RemoveDirectoryA(path.c_str());
}
}  // namespace

// Windows takes its temporary folder from TMP (then TEMP).
TempDir::TempDir() {
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  // A name already taken fails to create, and the next i gives a new one; the limit ends the loop
  // when the base folder itself is unusable.
  for (int i = 0;; ++i) {
    path_ = std::string(base) + "pdtest." + std::to_string(GetCurrentProcessId()) + "." +
            std::to_string(GetTickCount()) + "." + std::to_string(i);
    if (CreateDirectoryA(path_.c_str(), nullptr)) break;
    if (i > 1000) throw std::runtime_error("cannot make a test folder");
  }
  const char *old = std::getenv("TMP");
  if (old) {
    hadTmpdir_ = true;
    oldTmpdir_ = old;
  }
  // Windows calls read the process environment and getenv reads the C runtime's copy, which
  // SetEnvironmentVariableA leaves unchanged, so both are set.
  SetEnvironmentVariableA("TMP", (path_ + "\\").c_str());
  _putenv_s("TMP", (path_ + "\\").c_str());
}

TempDir::~TempDir() {
  std::string restore = hadTmpdir_ ? oldTmpdir_ : "";
  SetEnvironmentVariableA("TMP", hadTmpdir_ ? restore.c_str() : nullptr);
  // An empty value removes the variable from the runtime's copy, as nullptr does in the call
  // above.
  _putenv_s("TMP", restore.c_str());
  RemoveTree(path_);
}

std::vector<std::string> FolderEntries(const std::string &folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

#else

// The count includes the two dot entries and the descriptor opendir holds, so only the difference
// between two calls means something. Without /proc it is -1.
int OpenDescriptorCount() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  // An empty TMPDIR falls back to /tmp here but still counts as set, so the destructor restores it
  // as empty.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pdtest.XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  if (base) {
    hadTmpdir_ = true;
    oldTmpdir_ = base;
  }
  setenv("TMPDIR", path_.c_str(), 1);
}

namespace {
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
  chmod(path, 0700);
  // A failed remove returns nonzero, which stops the walk and leaves the remaining entries in
  // place.
  return ::remove(path);
}
}  // namespace

TempDir::~TempDir() {
  if (hadTmpdir_) setenv("TMPDIR", oldTmpdir_.c_str(), 1);
  else unsetenv("TMPDIR");
  // FTW_DEPTH visits contents before their folder, which must be empty to be removed. FTW_PHYS
  // keeps the walk from following links out of the tree.
  nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> FolderEntries(const std::string &folder) {
  std::vector<std::string> names;
  DIR *d = opendir(folder.c_str());
  if (!d) return names;
  while (struct dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  }
  closedir(d);
  // Directory order is unspecified, so sorting makes the lists comparable. A folder that cannot be
  // opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

#endif

std::vector<std::string> TempDir::Entries() const { return FolderEntries(path_); }

size_t TempDir::TemporaryFiles() const {
  size_t n = 0;
  for (const std::string &name : Entries())
    if (name.rfind("$QM", 0) == 0) ++n;
  return n;
}

Spec::Spec(const std::string &path, uint32_t type, uint32_t creator)
    : handle_(PalmDocNewFileSpec(path.c_str(), type, creator)) {
  // Throwing here skips the destructor, which is right because there is no handle to dispose of.
  if (!handle_) throw std::runtime_error("path does not fit a FileSpec");
}

Spec::~Spec() { PalmDocDisposeHandle(handle_); }

std::string Spec::path() const {
  // The path is copied out before the handle is unlocked; file() keeps the same order.
  std::string p(reinterpret_cast<const char *>(record() + PALMDOC_SPEC_PATH));
  PalmDocUnlockHandle(handle_);
  return p;
}

int16_t Spec::status() const { return PalmDocFileSpecStatus(handle_); }

int32_t Spec::file() const {
  int32_t f;
  std::memcpy(&f, record() + PALMDOC_SPEC_FILE, 4);
  PalmDocUnlockHandle(handle_);
  return f;
}

namespace {
// Stores the high byte first: 0x1234 becomes 12 34.
void Put16(Bytes &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}
}  // namespace

// The image is a 78-byte header, 8 bytes per record, 2 zero bytes and then the records, so with
// two records the data starts at 78 + 16 + 2 = 96. type and creator must each hold at least four
// bytes.
Bytes PdbBuilder::Build() const {
  size_t r = records.size();
  Bytes out(78 + 8 * r + 2, 0);
  std::memcpy(out.data(), "test", 4);
  std::memcpy(out.data() + 60, type.data(), 4);
  std::memcpy(out.data() + 64, creator.data(), 4);
  // The override changes only the stored count; the table and the data still follow records. A
  // negative value means the real count.
  Put16(out, 76,
        recordCountOverride >= 0 ? static_cast<uint32_t>(recordCountOverride)
                                 : static_cast<uint32_t>(r));
  uint32_t at = static_cast<uint32_t>(out.size());
  for (size_t k = 0; k < r; ++k) {
    // Given offsets go into the table alone, while the data stays end to end, so an entry can
    // point anywhere. There must be one for each record.
    uint32_t offset = offsets.empty() ? at : offsets[k];
    Put32(out, 78 + 8 * k, offset);
    Put32(out, 78 + 8 * k + 4, 0x406F8000u + static_cast<uint32_t>(k));
    at += static_cast<uint32_t>(records[k].size());
  }
  for (const Bytes &rec : records) out.insert(out.end(), rec.begin(), rec.end());
  return out;
}

Bytes Record0(uint16_t compression, uint32_t textLength, uint16_t count) {
  Bytes b(16, 0);
  Put16(b, 0, compression);
  Put32(b, 4, textLength);
  Put16(b, 8, count);
  Put16(b, 10, 4096);
  return b;
}

Bytes BookmarkRecord(const std::string &name, uint32_t position) {
  Bytes b(20, 0);
  // Shorter names are padded with zeros; one of 16 characters or more fills the field with no
  // terminator.
  std::memcpy(b.data(), name.data(), std::min<size_t>(name.size(), 16));
  Put32(b, 16, position);
  return b;
}

Bytes LiteralRecord(const std::string &text) {
  Bytes b;
  for (unsigned char c : text) {
    // Each such byte gets its own count of 1, so E9 becomes 01 E9 and the record can reach twice
    // the text's length. Spaces and repeats are left unpacked.
    if ((c >= 1 && c <= 8) || c >= 0x80) b.push_back(1);
    b.push_back(c);
  }
  return b;
}

}  // namespace testing_util
