// Win32 side of the platform seam: the kernel's handle-based file calls for
// the file object, the _lopen family for the scratch file layer, movable
// global memory for memory handles, and Windows path rules (backslash,
// drive letters, UNC roots). Error numbers are GetLastError's.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "support/platform.h"

namespace pd::platform {

// Wraps Win32 and C runtime calls in plain functions that report failure through their result,
// after which LastError reads the thread's error code, so it has to be called before another
// system call replaces it. File handles travel as integers and are turned back into HANDLEs by H
// at each call. Scratch descriptors are a separate kind, valid only with the Scratch functions.
// The path functions at the end work mostly on the text, and GetPathRoot yields the form of root
// that DriveType takes.
int LastError() { return static_cast<int>(GetLastError()); }
void ClearLastError() { SetLastError(0); }
int ErrorNameTooLong() { return ERROR_FILENAME_EXCED_RANGE; }
int ErrorTooLarge() { return ERROR_ARITHMETIC_OVERFLOW; }
int ErrorInvalid() { return ERROR_INVALID_PARAMETER; }
int ErrorIo() { return ERROR_READ_FAULT; }

// Zero is raised to one byte because GlobalAlloc with GMEM_MOVEABLE and size zero gives a
// discarded block, which GlobalLock cannot turn into an address.
void *HandleAlloc(size_t bytes) { return GlobalAlloc(GMEM_MOVEABLE, bytes ? bytes : 1); }
void *HandleLock(void *handle) { return GlobalLock(static_cast<HGLOBAL>(handle)); }
void HandleUnlock(void *handle) { GlobalUnlock(static_cast<HGLOBAL>(handle)); }
void HandleFree(void *handle) { GlobalFree(static_cast<HGLOBAL>(handle)); }
// The returned handle replaces the old one on success. A size of zero again becomes 1, since
// reallocating a movable block to zero would discard its contents. Bytes gained by growing are not
// cleared.
void *HandleResize(void *handle, size_t bytes) {
  return GlobalReAlloc(static_cast<HGLOBAL>(handle), bytes ? bytes : 1, GMEM_MOVEABLE);
}

namespace {
// kInvalidFile is -1, the same bit pattern as INVALID_HANDLE_VALUE, so the cast keeps its meaning
// both ways.
HANDLE H(FileHandle f) { return reinterpret_cast<HANDLE>(f); }
}  // namespace

FileHandle OpenFile(const char *path, Access access, Share share, Disposition disposition) {
  DWORD desired = 0;
  switch (access) {
    case Access::kRead: desired = GENERIC_READ; break;
    case Access::kWrite: desired = GENERIC_WRITE; break;
    case Access::kReadWrite: desired = GENERIC_READ | GENERIC_WRITE; break;
    // With no access requested, the handle can still query attributes but cannot read or write
    // data.
    case Access::kNone: break;
  }
  // A share mode of 0 makes other opens fail until this handle is closed.
  DWORD shareMode = share == Share::kReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  DWORD how = disposition == Disposition::kCreateNew      ? CREATE_NEW
              : disposition == Disposition::kCreateAlways ? CREATE_ALWAYS
                                                          : OPEN_EXISTING;
  // CreateFileA refuses directories unless FILE_FLAG_BACKUP_SEMANTICS is given, and leaving it out
  // is what keeps them from being opened here.
  HANDLE h = CreateFileA(path, desired, shareMode, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(h);
}

bool CloseFile(FileHandle file) { return CloseHandle(H(file)) != 0; }

bool ReadFile(FileHandle file, void *buffer, uint32_t count, uint32_t *done) {
  DWORD n = 0;
  // The leading :: is needed: without it the name would find this namespace's own ReadFile. At end
  // of file the call succeeds with a count of 0, so callers must look at *done as well as the
  // result.
  BOOL ok = ::ReadFile(H(file), buffer, count, &n, nullptr);
  *done = n;
  return ok != 0;
}

bool WriteFile(FileHandle file, const void *buffer, uint32_t count, uint32_t *done) {
  DWORD n = 0;
  BOOL ok = ::WriteFile(H(file), buffer, count, &n, nullptr);
  *done = n;
  return ok != 0;
}

bool SeekFile(FileHandle file, int64_t offset, int origin, uint64_t *position) {
  // The origins 0, 1 and 2 equal FILE_BEGIN, FILE_CURRENT and FILE_END, so they pass through
  // unmapped.
  DWORD r = SetFilePointer(H(file), static_cast<LONG>(offset), nullptr, static_cast<DWORD>(origin));
  if (r == INVALID_SET_FILE_POINTER) return false;
  *position = r;
  return true;
}

bool FileSize(FileHandle file, uint64_t *size) {
  DWORD r = GetFileSize(H(file), nullptr);
  if (r == INVALID_FILE_SIZE) return false;
  *size = r;
  return true;
}

// The end of the file moves to the current position, so seek first. A position past the old end
// lengthens the file instead of cutting it.
bool TruncateAtPosition(FileHandle file) { return SetEndOfFile(H(file)) != 0; }

// Both handles refer to one open file and share its position, so a seek through one moves the
// other. Each must be closed on its own.
FileHandle DuplicateFile(FileHandle file) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), H(file), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return kInvalidFile;
  return reinterpret_cast<FileHandle>(copy);
}

bool FindPath(const char *path, uint64_t *size) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(path, &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Only the first match is needed. The search handle is closed at once, and data stays valid
  // because it is a local copy.
  FindClose(h);
  if (size) *size = data.nFileSizeLow;
  return true;
}

bool IsDirectoryPath(const char *path, bool *isDirectory) {
  struct _stat st;
  if (_stat(path, &st) != 0) return false;
  *isDirectory = (st.st_mode & 0x4000) != 0;
  return true;
}

// Windows has two codes for a full disk, and either may be reported.
bool IsDiskFull(int error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

bool DeletePath(const char *path) { return DeleteFileA(path) != 0; }
// MoveFileA fails when the target file exists, whereas CopyPath passes FALSE for "fail if exists"
// and so overwrites it.
bool MovePath(const char *from, const char *to) { return MoveFileA(from, to) != 0; }
bool CopyPath(const char *from, const char *to) { return CopyFileA(from, to, FALSE) != 0; }

bool GetReadOnly(const char *path, bool *readOnly) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  *readOnly = (a & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

bool SetReadOnly(const char *path, bool readOnly) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  // Changes the one bit in the attributes just read, so that hidden, system and the others
  // survive.
  a = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~FILE_ATTRIBUTE_READONLY);
  return SetFileAttributesA(path, a) != 0;
}

bool TouchPath(const char *path) { return _utime(path, nullptr) == 0; }

namespace {
// Converts to local time and drops fractions of a second. *out is written only when both
// conversions succeed.
bool ToCalendar(const FILETIME &utc, CalendarTime *out) {
  FILETIME local;
  SYSTEMTIME t;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return false;
  *out = CalendarTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
  return true;
}
}  // namespace

bool GetPathTimes(const char *path, CalendarTime *created, CalendarTime *modified) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(path, &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return ToCalendar(data.ftCreationTime, created) && ToCalendar(data.ftLastWriteTime, modified);
}

bool SetFileModificationTime(FileHandle file, const CalendarTime &c) {
  // Zeroing leaves the milliseconds at 0; the weekday is ignored by the conversion.
  SYSTEMTIME t = {};
  t.wYear = static_cast<WORD>(c.year);
  t.wMonth = static_cast<WORD>(c.month);
  t.wDay = static_cast<WORD>(c.day);
  t.wHour = static_cast<WORD>(c.hour);
  t.wMinute = static_cast<WORD>(c.minute);
  t.wSecond = static_cast<WORD>(c.second);
  FILETIME local, utc;
  if (!SystemTimeToFileTime(&t, &local) || !LocalFileTimeToFileTime(&local, &utc)) return false;
  // The null arguments leave the creation and last-access times as they are.
  return SetFileTime(H(file), nullptr, nullptr, &utc) != 0;
}

bool TempDirectory(char *out, size_t cap) {
  DWORD n = GetTempPathA(static_cast<DWORD>(cap), out);
  // On success n is the length without the terminator; when the buffer is too small it is the size
  // needed with it. For "C:\Temp\" (8 characters), cap 9 gives n = 8 and true, while cap 8 gives n
  // = 9 and false.
  return n > 0 && n < cap;
}

bool MakeUniqueFile(const char *folder, const char *prefix, char *out, size_t cap) {
  // GetTempFileNameA takes no buffer size and may write up to MAX_PATH characters, so a smaller
  // buffer is turned down first, with an error set for LastError.
  if (cap < MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return false;
  }
  // The 0 makes the system pick an unused name and create the file; another number would only
  // build a name. At most three characters of prefix are used.
  return GetTempFileNameA(folder, prefix, 0, out) != 0;
}

// ---- Scratch files: the compatibility family -------------------------------

int32_t ScratchOpen(const char *path, ScratchAccess access) {
  int mode = access == ScratchAccess::kRead    ? OF_READ
             : access == ScratchAccess::kWrite ? OF_WRITE
                                               : OF_READWRITE;
  HFILE f = _lopen(path, mode | OF_SHARE_EXCLUSIVE);
  return f == HFILE_ERROR ? -1 : static_cast<int32_t>(f);
}

bool ScratchCreate(const char *path) {
  // _lcreat empties an existing file; attribute 0 means a normal one.
  HFILE f = _lcreat(path, 0);
  if (f == HFILE_ERROR) return false;
  _lclose(f);
  return true;
}

bool ScratchClose(int32_t file) { return _lclose(static_cast<HFILE>(file)) != HFILE_ERROR; }

int32_t ScratchRead(int32_t file, void *buffer, uint32_t count) {
  UINT n = _lread(static_cast<HFILE>(file), buffer, count);
  // _lread returns an unsigned count, so HFILE_ERROR (-1) has to be cast to UINT to compare equal.
  return n == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<int32_t>(n);
}

int32_t ScratchWrite(int32_t file, const void *buffer, uint32_t count) {
  UINT n = _lwrite(static_cast<HFILE>(file), static_cast<LPCCH>(buffer), count);
  return n == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<int32_t>(n);
}

int64_t ScratchSeek(int32_t file, int32_t offset, int origin) {
  LONG r = _llseek(static_cast<HFILE>(file), offset, origin);
  return r == HFILE_ERROR ? -1 : r;
}

DeleteOutcome ScratchDelete(const char *path) {
  // remove belongs to the C runtime, so the reason for a failure is taken from errno, not from
  // GetLastError.
  if (remove(path) == 0) return DeleteOutcome::kDeleted;
  if (errno == EACCES) return DeleteOutcome::kDenied;
  if (errno == ENOENT) return DeleteOutcome::kMissing;
  return DeleteOutcome::kOther;
}

// ---- Windows path rules --------------------------------------------------------

// The database name is what follows the last backslash; a forward slash is
// an ordinary character there.
size_t FileNameStart(const char *path) {
  const char *slash = std::strrchr(path, '\\');
  // For "C:\books\a.pdb" the last backslash is at index 8, so the result is 9.
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

void SplitPath(const char *path, PathParts *parts) {
  // _splitpath also accepts '/', unlike FileNameStart: "a/b.pdb" gives dir "a/" and fname "b"
  // here, but start 0 there.
  _splitpath(path, parts->drive, parts->dir, parts->fname, parts->ext);
}

bool GetPathRoot(const char *path, char *out, size_t cap) {
  if (path[0] == '\\' && path[1] == '\\') {
    size_t i = 0, o = 0;
    int backslashes = 0;
    // A UNC root ends at its fourth backslash: "\\srv\share\dir" yields "\\srv\share\", while
    // "\\srv\share" has only three and returns false, with out already written. The test o + 2 <
    // cap leaves room for a two-byte character and the terminator.
    while (path[i] != '\0' && backslashes < 4 && o + 2 < cap) {
      // The second byte of a double-byte character can have the value of a backslash, so the pair
      // is copied whole and not counted.
      if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && path[i + 1] != '\0') {
        out[o++] = path[i++];
        out[o++] = path[i++];
        continue;
      }
      if (path[i] == '\\') ++backslashes;
      out[o++] = path[i++];
    }
    out[o] = '\0';
    return backslashes == 4;
  }
  // Takes "C:\books" to "C:\". A drive without the backslash, such as "C:x", has no root here. The
  // three characters and terminator need cap of at least 4.
  if (path[0] != '\0' && path[1] == ':' && path[2] == '\\' && cap > 3) {
    std::memcpy(out, path, 3);
    out[3] = '\0';
    return true;
  }
  return false;
}

int DriveType(const char *root) { return static_cast<int>(GetDriveTypeA(root)); }

uint32_t QueryOffline(const char *path) {
  // GetModuleHandleA neither loads the library nor adds a reference to it. If the library or its
  // export is absent, the answer is 0.
  HMODULE lib = GetModuleHandleA("ZROFFLINE.DLL");
  if (lib == nullptr) return 0;
  using Query = DWORD(WINAPI *)(const char *);
  // "@4" is the 32-bit stdcall decoration for four bytes of arguments, so the pointer type must
  // keep WINAPI and its single pointer parameter.
  Query query =
      reinterpret_cast<Query>(reinterpret_cast<void *>(GetProcAddress(lib, "_IsFileOffLine@4")));
  return query ? query(path) : 0;
}

}  // namespace pd::platform
