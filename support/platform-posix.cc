// POSIX side of the platform seam.
//
// Mapping of the Windows behaviour the support library was built around:
//  - error numbers are errno values;
//  - sharing modes are advisory flock() locks: an opener that allows no
//    sharing takes an exclusive lock, one that allows reading and writing a
//    shared lock, and a conflict fails with EWOULDBLOCK;
//  - the temporary folder is $TMPDIR, else P_tmpdir, as GetTempPathA would
//    give it, and temporary names are made by mkstemps (O_EXCL, mode 0600);
//  - the read-only attribute is "no write permission bit set";
//  - a temporary file keeps no name on disk while this process holds it
//    (below), so that no way of ending the process leaves it behind.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "support/fault.h"
#include "support/platform.h"

namespace pd::platform {
namespace {

// The temporary files this process made (MakeUniqueFile). Each name is
// removed from its folder as soon as the file is made; the file lives on in
// a descriptor kept here, and every call below that takes a path serves the
// name from that descriptor, as if the name were still on disk, until the
// name is deleted. Windows keeps its named temporary files.
// A list with a plain pointer at its head: it needs no destructor, so it
// serves the unload hooks whatever order the library's objects go in.
struct HeldFile {
  std::string path;
  int fd;
  HeldFile *next;
};
HeldFile *gHeld = nullptr;

HeldFile *FindHeld(const char *path) {
  for (HeldFile *h = gHeld; h; h = h->next)
    if (h->path == path) return h;
  return nullptr;
}

void Release(HeldFile *held) {
  for (HeldFile **p = &gHeld; *p; p = &(*p)->next) {
    if (*p == held) {
      *p = held->next;
      break;
    }
  }
  ::close(held->fd);
  delete held;
}

// A path that opens the held file as its own name did: the process's link
// to the descriptor. Each open through it gets its own position and lock.
std::string LinkTo(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool CanHoldByDescriptor() {
#if defined(__EMSCRIPTEN__)
  // The browser's /proc/self/fd/N leads back to the file's name, so a file
  // whose name is gone cannot be opened through it: names are kept there.
  return false;
#else
  static const bool can =
      ::access("/proc/self/fd", X_OK) == 0 && !PALMDOC_REFUSED(kDescriptorLinks);
  return can;
#endif
}

// The path to hand to the system for path: the held file's link, or path.
class Resolved {
 public:
  explicit Resolved(const char *path) {
    if (const HeldFile *h = FindHeld(path)) {
      link_ = LinkTo(h->fd);
      path_ = link_.c_str();
    } else {
      path_ = path;
    }
  }
  const char *c_str() const { return path_; }

 private:
  std::string link_;
  const char *path_;
};

// Whether another opener holds path with a sharing mode that allows no
// deleting or emptying (Windows refuses both while such a handle is open).
bool LockedByOther(const char *path) {
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

}  // namespace

int LastError() { return errno; }
bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }
void ClearLastError() { errno = 0; }
int ErrorNameTooLong() { return ENAMETOOLONG; }
int ErrorTooLarge() { return EFBIG; }
int ErrorInvalid() { return EINVAL; }
int ErrorIo() { return EIO; }

// A memory handle is the address of a malloc block: the layout hosts rely on.
void *HandleAlloc(size_t bytes) {
  if (PALMDOC_FAULT(kAlloc)) return nullptr;
  return std::malloc(bytes ? bytes : 1);
}
void *HandleLock(void *handle) { return handle; }
void HandleUnlock(void *) {}
void HandleFree(void *handle) { std::free(handle); }
void *HandleResize(void *handle, size_t bytes) { return std::realloc(handle, bytes ? bytes : 1); }

FileHandle OpenFile(const char *path, Access access, Share share, Disposition disposition) {
  if (PALMDOC_FAULT(kOpen)) return kInvalidFile;
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::kRead: flags |= O_RDONLY; break;
    case Access::kWrite: flags |= O_WRONLY; break;
    case Access::kReadWrite: flags |= O_RDWR; break;
    case Access::kNone: flags |= O_RDONLY; break;
  }
  if (disposition == Disposition::kCreateNew) flags |= O_CREAT | O_EXCL;
  // An existing file is emptied only once its lock is held (below): the file
  // of another opener that allows no sharing is left as it is.
  if (disposition == Disposition::kCreateAlways) flags |= O_CREAT;
  if (access == Access::kNone && disposition != Disposition::kOpenExisting) {
    // Creating with no access still needs a descriptor that may create.
    flags = (flags & ~O_RDONLY) | O_WRONLY;
  }
  int fd;
  if (const HeldFile *h = FindHeld(path)) {
    if (disposition == Disposition::kCreateNew) {
      errno = EEXIST;
      return kInvalidFile;
    }
    fd = ::open(LinkTo(h->fd).c_str(), flags & ~(O_CREAT | O_EXCL));
  } else {
    fd = ::open(path, flags, 0666);
  }
  if (fd < 0) return kInvalidFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = err;
    return kInvalidFile;
  }
  // An opener with access takes the lock of its sharing mode. One with no
  // access keeps no lock, but may not empty a file that another opener
  // holds: creating always probes with the lock that emptying needs.
  bool emptying = disposition == Disposition::kCreateAlways;
  bool probe = access == Access::kNone && emptying;
  int lock = probe || share == Share::kNone ? LOCK_EX : LOCK_SH;
  if (((access != Access::kNone || probe) && flock(fd, lock | LOCK_NB) != 0) ||
      (emptying && ::ftruncate(fd, 0) != 0)) {
    int err = errno;
    ::close(fd);
    errno = err;
    return kInvalidFile;
  }
  if (probe) flock(fd, LOCK_UN);
  return fd;
}

bool CloseFile(FileHandle file) {
  if (PALMDOC_FAULT(kClose)) {
    int error = errno;
    ::close(static_cast<int>(file));
    errno = error;
    return false;
  }
  return ::close(static_cast<int>(file)) == 0;
}

bool ReadFile(FileHandle file, void *buffer, uint32_t count, uint32_t *done) {
  if (PALMDOC_FAULT(kRead)) {
    *done = 0;
    return false;
  }
  uint32_t got = 0;
  while (got < count) {
    ssize_t n = ::read(static_cast<int>(file), static_cast<char *>(buffer) + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      *done = got;
      return false;
    }
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  *done = got;
  return true;
}

bool WriteFile(FileHandle file, const void *buffer, uint32_t count, uint32_t *done) {
  if (PALMDOC_FAULT(kWrite)) {
    *done = 0;
    return false;
  }
  uint32_t put = 0;
  while (put < count) {
    ssize_t n =
        ::write(static_cast<int>(file), static_cast<const char *>(buffer) + put, count - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      *done = put;
      return false;
    }
    if (n == 0) break;
    put += static_cast<uint32_t>(n);
  }
  *done = put;
  return true;
}

// What a size fault reports: more than 32 bits hold.
constexpr uint64_t kFaultSize = uint64_t{5} << 30;

bool SeekFile(FileHandle file, int64_t offset, int origin, uint64_t *position) {
  if (PALMDOC_FAULT(kSeek)) return false;
  if (PALMDOC_FAULT(kSize)) {
    *position = kFaultSize;
    return true;
  }
  off_t r = ::lseek(static_cast<int>(file), static_cast<off_t>(offset), origin);
  if (r < 0) return false;
  *position = static_cast<uint64_t>(r);
  return true;
}

bool FileSize(FileHandle file, uint64_t *size) {
  if (PALMDOC_FAULT(kSize)) {
    *size = kFaultSize;
    return true;
  }
  struct stat st;
  if (fstat(static_cast<int>(file), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool TruncateAtPosition(FileHandle file) {
  off_t pos = ::lseek(static_cast<int>(file), 0, SEEK_CUR);
  if (pos < 0) return false;
  return ::ftruncate(static_cast<int>(file), pos) == 0;
}

FileHandle DuplicateFile(FileHandle file) {
  int fd = ::fcntl(static_cast<int>(file), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? kInvalidFile : fd;
}

bool FindPath(const char *path, uint64_t *size) {
  struct stat st;
  if (path[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  if (::stat(Resolved(path).c_str(), &st) != 0) return false;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool IsDirectoryPath(const char *path, bool *isDirectory) {
  struct stat st;
  if (::stat(Resolved(path).c_str(), &st) != 0) return false;
  *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool DeletePath(const char *path) {
  if (HeldFile *h = FindHeld(path)) {
    // The name went when the file was made: deleting it lets the file go.
    Release(h);
    return true;
  }
  if (LockedByOther(path)) {
    errno = EWOULDBLOCK;  // as a sharing violation refuses it on Windows
    return false;
  }
  return ::unlink(path) == 0;
}

bool MovePath(const char *from, const char *to) {
  if (PALMDOC_FAULT(kRename)) return false;
  if (FindHeld(to)) {
    errno = EEXIST;
    return false;
  }
  if (FindHeld(from)) {
    // A held file has no name to link: its bytes go to the new name, which
    // must not exist yet, and the held file goes.
    int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return false;
    ::close(out);
    if (!CopyPath(from, to)) {
      int err = errno;
      ::unlink(to);
      errno = err;
      return false;
    }
    return DeletePath(from);
  }
  // MoveFileA does not replace an existing file.
  if (::link(from, to) != 0) return false;
  if (::unlink(from) != 0) {
    int err = errno;
    ::unlink(to);
    errno = err;
    return false;
  }
  return true;
}

bool CopyPath(const char *from, const char *to) {
  int in = ::open(Resolved(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(Resolved(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    int err = errno;
    ::close(in);
    errno = err;
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    uint32_t done = 0;
    if (!WriteFile(out, buf, static_cast<uint32_t>(n), &done) || done != static_cast<uint32_t>(n)) {
      ok = false;
      break;
    }
  }
  int err = errno;
  ::close(in);
  if (::close(out) != 0) ok = false;
  errno = err;
  return ok;
}

bool GetReadOnly(const char *path, bool *readOnly) {
  struct stat st;
  if (path[0] == '\0' || ::stat(Resolved(path).c_str(), &st) != 0) return false;
  *readOnly = (st.st_mode & 0222) == 0;
  return true;
}

bool SetReadOnly(const char *path, bool readOnly) {
  Resolved resolved(path);
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~0222) : (mode | S_IWUSR);
  return ::chmod(resolved.c_str(), mode) == 0;
}

bool TouchPath(const char *path) { return ::utime(Resolved(path).c_str(), nullptr) == 0; }

bool TempDirectory(char *out, size_t cap) {
  const char *dir = std::getenv("TMPDIR");
  if (dir == nullptr || dir[0] == '\0') dir = P_tmpdir;
  size_t len = std::strlen(dir);
  bool slash = len > 0 && dir[len - 1] == '/';
  if (len + (slash ? 0 : 1) + 1 > cap) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, dir, len);
  if (!slash) out[len++] = '/';
  out[len] = '\0';
  return true;
}

namespace {

// mkstemps(name, suffixLength) where its names come from a fine clock. The
// browser's C library draws them from one that counts milliseconds, so that
// two files made within the same millisecond, and every try behind the
// second, get the same name: there the letters come from the system's
// random source, and the file is made exclusively as mkstemps makes it.
int MakeExclusiveFile(char *name, size_t suffixLength) {
#if defined(__EMSCRIPTEN__)
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  size_t len = std::strlen(name);
  if (len < 6 + suffixLength || std::memcmp(name + len - suffixLength - 6, "XXXXXX", 6) != 0) {
    errno = EINVAL;
    return -1;
  }
  char *x = name + len - suffixLength - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[6];
    if (getentropy(bytes, sizeof bytes) != 0) break;
    for (size_t i = 0; i < sizeof bytes; ++i) x[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
    int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) std::memcpy(x, "XXXXXX", 6);
      return fd;
    }
  }
  std::memcpy(x, "XXXXXX", 6);
  return -1;
#else
  return ::mkstemps(name, static_cast<int>(suffixLength));
#endif
}

// Holds off the signals that end a process on request while it lives, on
// this thread: a file made and unnamed under it is never left with its
// name by a signal that comes between the two (the signal is handled when
// it ends).
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
#if !defined(__EMSCRIPTEN__)
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2})
      sigaddset(&held, sig);
    blocked_ = ::pthread_sigmask(SIG_BLOCK, &held, &old_) == 0;
#endif
  }
  ~EndingSignalsHeld() {
#if !defined(__EMSCRIPTEN__)
    if (blocked_) ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
#endif
  }
  EndingSignalsHeld(const EndingSignalsHeld &) = delete;
  EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

 private:
#if !defined(__EMSCRIPTEN__)
  sigset_t old_;
  bool blocked_ = false;
#endif
};

}  // namespace

bool MakeUniqueFile(const char *folder, const char *prefix, char *out, size_t cap) {
  static const char kPattern[] = "XXXXXX.tmp";
  size_t need = std::strlen(folder) + std::strlen(prefix) + sizeof kPattern;
  if (need > cap) {
    errno = ENAMETOOLONG;
    return false;
  }
  // Made and unnamed with no signal between: a host that removes what it
  // knows of when a signal ends it cannot know of this name.
  EndingSignalsHeld signalsHeld;
  std::snprintf(out, cap, "%s%s%s", folder, prefix, kPattern);
  int fd = PALMDOC_FAULT(kOpen) ? -1 : MakeExclusiveFile(out, 4);  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) {
    out[0] = '\0';
    return false;
  }
  if (!CanHoldByDescriptor()) {
    ::close(fd);  // no way to reach a nameless file again: it keeps its name
    return true;
  }
  HeldFile *held = new (std::nothrow) HeldFile{out, fd, gHeld};
  if (held == nullptr) {
    ::close(fd);
    ::unlink(out);
    out[0] = '\0';
    errno = ENOMEM;
    return false;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::unlink(out);
  gHeld = held;
  return true;
}

size_t FileNameStart(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

void SplitPath(const char *path, PathParts *parts) {
  size_t len = std::strlen(path);
  if (len >= kMaxPath) len = kMaxPath - 1;  // callers hold at most 259 characters
  size_t nameStart = 0;
  for (size_t i = 0; i < len; ++i)
    if (path[i] == '/') nameStart = i + 1;
  size_t dot = len;
  for (size_t i = nameStart; i < len; ++i)
    if (path[i] == '.') dot = i;
  parts->drive[0] = '\0';
  std::memcpy(parts->dir, path, nameStart);
  parts->dir[nameStart] = '\0';
  std::memcpy(parts->fname, path + nameStart, dot - nameStart);
  parts->fname[dot - nameStart] = '\0';
  std::memcpy(parts->ext, path + dot, len - dot);
  parts->ext[len - dot] = '\0';
}

// POSIX paths carry no drive: nothing is classified as removable or remote.
bool GetPathRoot(const char *, char *, size_t) { return false; }
int DriveType(const char *) { return 0; }
uint32_t QueryOffline(const char *) { return 0; }

}  // namespace pd::platform

#include <time.h>

namespace pd::platform {
namespace {
void ToCalendar(time_t t, CalendarTime *out) {
  struct tm tm;
  localtime_r(&t, &tm);
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
}
}  // namespace

bool GetPathTimes(const char *path, CalendarTime *created, CalendarTime *modified) {
  if (path[0] == '\0') {
    errno = ENOENT;
    return false;
  }
#if defined(__EMSCRIPTEN__)
  // The browser's file system has no statx and keeps no birth time: the
  // status change time stands in for it, as where statx has none.
  struct stat st;
  if (::stat(Resolved(path).c_str(), &st) != 0) return false;
  ToCalendar(st.st_ctime, created);
  ToCalendar(st.st_mtime, modified);
  return true;
#else
  struct statx sx;
  if (::statx(AT_FDCWD, Resolved(path).c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_CTIME, &sx) !=
      0)
    return false;
  time_t born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
  ToCalendar(born, created);
  ToCalendar(sx.stx_mtime.tv_sec, modified);
  return true;
#endif
}

bool SetFileModificationTime(FileHandle file, const CalendarTime &local) {
  struct tm tm = {};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) {
    errno = EINVAL;
    return false;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time unchanged
  times[1].tv_sec = t;
  times[1].tv_nsec = 0;
  return ::futimens(static_cast<int>(file), times) == 0;
}

}  // namespace pd::platform

namespace pd::platform {

int32_t ScratchOpen(const char *path, ScratchAccess access) {
  Access a = access == ScratchAccess::kRead    ? Access::kRead
             : access == ScratchAccess::kWrite ? Access::kWrite
                                               : Access::kReadWrite;
  FileHandle f = OpenFile(path, a, Share::kNone, Disposition::kOpenExisting);
  return f == kInvalidFile ? -1 : static_cast<int32_t>(f);
}

bool ScratchCreate(const char *path) {
  FileHandle f = OpenFile(path, Access::kNone, Share::kNone, Disposition::kCreateAlways);
  if (f == kInvalidFile) return false;
  CloseFile(f);
  return true;
}

bool ScratchClose(int32_t file) { return CloseFile(file); }

int32_t ScratchRead(int32_t file, void *buffer, uint32_t count) {
  uint32_t done = 0;
  return ReadFile(file, buffer, count, &done) ? static_cast<int32_t>(done) : -1;
}

int32_t ScratchWrite(int32_t file, const void *buffer, uint32_t count) {
  uint32_t done = 0;
  // A write cut short (a full disk) reports what it wrote, as _lwrite does;
  // -1 only when nothing was written.
  return WriteFile(file, buffer, count, &done) || done > 0 ? static_cast<int32_t>(done) : -1;
}

int64_t ScratchSeek(int32_t file, int32_t offset, int origin) {
  uint64_t pos = 0;
  return SeekFile(file, offset, origin, &pos) ? static_cast<int64_t>(pos) : -1;
}

DeleteOutcome ScratchDelete(const char *path) {
  if (DeletePath(path)) return DeleteOutcome::kDeleted;
  if (errno == EACCES || errno == EPERM || errno == EWOULDBLOCK) return DeleteOutcome::kDenied;
  if (errno == ENOENT || errno == ENOTDIR) return DeleteOutcome::kMissing;
  return DeleteOutcome::kOther;
}

}  // namespace pd::platform
