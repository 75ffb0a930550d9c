// The platform seam: every call into the operating system that the filter
// makes goes through these functions: platform-posix.cc implements them on
// POSIX calls, platform-win32.cc on the Windows kernel's and C runtime's.
//
// Failures are reported by the result; LastError() then gives the system's
// error number (errno on POSIX), which the support library puts into the low
// 16 bits of its 0x8008xxxx codes.
#ifndef SUPPORT_PLATFORM_H_
#define SUPPORT_PLATFORM_H_

#include <cstddef>
#include <cstdint>

namespace pd::platform {

using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

int LastError();
// Whether a system error number means the disk (or the user's quota) is full.
bool IsDiskFull(int error);
void ClearLastError();
// The system's numbers for failures the support library reports itself.
int ErrorNameTooLong();  // a path longer than the library takes
int ErrorTooLarge();     // a size or position that does not fit 32 bits
int ErrorInvalid();      // a missing or malformed argument
int ErrorIo();           // a read, write or position that came out wrong

// ---- Memory blocks behind memory handles ---------------------------------
// A movable block of the system's memory. POSIX: the handle is the block's
// address (malloc); Win32: a movable global memory handle.
void *HandleAlloc(size_t bytes);  // null on failure
void *HandleLock(void *handle);   // the block's first byte
void HandleUnlock(void *handle);
void HandleFree(void *handle);
void *HandleResize(void *handle, size_t bytes);  // null on failure, old block kept

// ---- The export's scratch file layer ------------------------------------------
// Files named by FileSpec records, opened exclusively (Win32: the _lopen
// family). Descriptors fit the record's 32-bit file field; -1 is none.
enum class ScratchAccess { kRead, kWrite, kReadWrite };
int32_t ScratchOpen(const char *path, ScratchAccess access);  // -1 on failure
bool ScratchCreate(const char *path);                         // create or empty, then close
bool ScratchClose(int32_t file);
// The count transferred, or -1 when the call failed.
int32_t ScratchRead(int32_t file, void *buffer, uint32_t count);
int32_t ScratchWrite(int32_t file, const void *buffer, uint32_t count);
// The new position, or -1.
int64_t ScratchSeek(int32_t file, int32_t offset, int origin);
enum class DeleteOutcome { kDeleted, kDenied, kMissing, kOther };
DeleteOutcome ScratchDelete(const char *path);

// ---- Files ----------------------------------------------------------------
enum class Access { kNone, kRead, kWrite, kReadWrite };
enum class Disposition { kOpenExisting, kCreateNew, kCreateAlways };
// Sharing: whether other openers may use the file while this handle is open.
// On POSIX this is kept with advisory locks between openers that ask for it.
enum class Share { kNone, kReadWrite };

// Opens (or creates) path. A directory is refused. kInvalidFile on failure.
FileHandle OpenFile(const char *path, Access access, Share share, Disposition disposition);
bool CloseFile(FileHandle file);
// Reads or writes up to count bytes at the current position; *done receives
// the count transferred. False when the system call failed.
bool ReadFile(FileHandle file, void *buffer, uint32_t count, uint32_t *done);
bool WriteFile(FileHandle file, const void *buffer, uint32_t count, uint32_t *done);
// origin 0: from the start, 1: from the current position, 2: from the end.
bool SeekFile(FileHandle file, int64_t offset, int origin, uint64_t *position);
bool FileSize(FileHandle file, uint64_t *size);
bool TruncateAtPosition(FileHandle file);
FileHandle DuplicateFile(FileHandle file);

// ---- Names --------------------------------------------------------------
// Whether path names something on disk; its size when it does.
bool FindPath(const char *path, uint64_t *size);
bool IsDirectoryPath(const char *path, bool *isDirectory);
bool DeletePath(const char *path);
bool MovePath(const char *from, const char *to);
bool CopyPath(const char *from, const char *to);  // replaces to
bool GetReadOnly(const char *path, bool *readOnly);
bool SetReadOnly(const char *path, bool readOnly);
bool TouchPath(const char *path);

// ---- Times -------------------------------------------------------------------
struct CalendarTime {
  int year, month, day, hour, minute, second;  // local time, month 1..12
};
// Creation (where the system keeps it, else the last change) and last-write
// times of path, in local time.
bool GetPathTimes(const char *path, CalendarTime *created, CalendarTime *modified);
// Sets the last-write time of an open file from a local time.
bool SetFileModificationTime(FileHandle file, const CalendarTime &local);

// The folder of temporary files, ending in a separator; false when it does
// not fit cap bytes with its terminator.
bool TempDirectory(char *out, size_t cap);
// Creates a new, empty file in folder whose name starts with prefix and is
// chosen by the system, exclusively (it never existed) and readable only by
// this user; its full path goes to out.
bool MakeUniqueFile(const char *folder, const char *prefix, char *out, size_t cap);

// ---- Path rules -----------------------------------------------------------
// POSIX: '/' separates, there are no drives, a backslash is an ordinary
// character. Win32: '\\' (and '/') separate, drive letters and UNC roots.
constexpr size_t kMaxPath = 260;  // with the terminator
// Index just after the last separator (0 when there is none).
size_t FileNameStart(const char *path);
struct PathParts {
  char drive[kMaxPath];
  char dir[kMaxPath];
  char fname[kMaxPath];
  char ext[kMaxPath];
};
// Splits path into drive, directory (with its trailing separator), file name
// and extension (from the last dot of the last element, dot included).
void SplitPath(const char *path, PathParts *parts);
// The root of a path on a drive that can be classified, or false.
bool GetPathRoot(const char *path, char *out, size_t cap);
// Drive type of a root: 2 removable, 4 remote, 5 CD-ROM, other values plain.
int DriveType(const char *root);
// Whether path lies on offline storage, asked of the optional offline-storage
// library only when the process has already loaded it (never loaded here).
// POSIX has no such library: every file is online.
uint32_t QueryOffline(const char *path);

}  // namespace pd::platform

#endif  // SUPPORT_PLATFORM_H_
