#include "tool/files/output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/fault.h"
#include "tool/cli.h"
#include "tool/files/scratch.h"

namespace tool {
namespace {

mode_t CurrentUmask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

// path with its symbolic links followed to the file they name, whether or
// not that file exists yet (a dangling link names the file to create).
std::string FollowLinks(const std::string &path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char buf[PATH_MAX];
    ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return p;
    std::string to(buf, static_cast<size_t>(n));
    p = to[0] == '/' ? to : Folder(p) + "/" + to;
  }
  return p;  // a loop: opening it will say so
}

std::string Reason(const std::string &what) { return what + ": " + std::strerror(errno); }

// Flushes a file (or folder) to disk: false with errno when the system
// says it did not get there. A file system that cannot flush a file
// (EINVAL) has nothing to say.
bool Sync(int fd) {
  if (PALMDOC_FAULT(kSync)) return false;
  return ::fsync(fd) == 0 || errno == EINVAL;
}

// Makes sure a rename in folder survives a crash. A folder that cannot be
// opened for it (one without read permission) is left to the system.
bool SyncFolder(const std::string &folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  bool synced = Sync(fd);
  int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

// A private name in folder that does not exist yet.
std::string PrivateName(const std::string &folder, unsigned attempt) {
  return folder + "/.palmdoc-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

}  // namespace

bool SameFile(const std::string &a, const std::string &b) {
  if (a == "-" || b == "-") return false;
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Output::~Output() {
  if (file_ && file_ != stdout) std::fclose(file_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

std::string Output::name() const {
  return kind_ == Kind::kStandardOutput ? "standard output" : path_;
}

std::string Output::folder() const { return Folder(target_); }

bool Output::Open(const std::string &path, const std::string &binary, std::string *error) {
  path_ = path;
  if (path == "-") {
    kind_ = Kind::kStandardOutput;
    if (!binary.empty() && ::isatty(STDOUT_FILENO)) {
      *error = "will not write " + binary + " to a terminal (give -o FILE, or a pipe)";
      return false;
    }
    file_ = stdout;
    return true;
  }
  target_ = FollowLinks(path);
  struct stat st;
  existed_ = ::stat(target_.c_str(), &st) == 0;
  if (!existed_ && errno == ELOOP) {
    // Links that lead round to themselves name no file: replacing one of
    // them would write where none of them led.
    *error = "is a loop of symbolic links; it is left as it is";
    return false;
  }
  if (existed_ && S_ISDIR(st.st_mode)) {
    *error = "is a directory";
    return false;
  }
  if (existed_ && !S_ISREG(st.st_mode)) {
    // A device, FIFO or socket: written where it is, never replaced.
    kind_ = Kind::kDevice;
    int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || (file_ = fdopen(fd, "wb")) == nullptr) {
      *error = std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
    return true;
  }
  kind_ = Kind::kFile;
  if (existed_) {
    if (::access(target_.c_str(), W_OK) != 0) {
      *error = std::strerror(errno);
      return false;
    }
    // A file another program holds locked (as the filter's own files are
    // held) is left alone, as Windows leaves a file opened without sharing.
    int probe = ::open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    bool locked = probe >= 0 && flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (probe >= 0) ::close(probe);
    if (locked) {
      *error = "is locked by another program; it is left as it is";
      return false;
    }
    mode_ = st.st_mode & 07777;
    owner_ = st.st_uid;
    group_ = st.st_gid;
  } else {
    mode_ = 0666 & ~CurrentUmask();
  }
  return OpenFile(error);
}

bool Output::OpenFile(std::string *error) {
  std::string folder = Folder(target_);
  // Readable too: a database the filter writes here in place is read back
  // from it before it is given its name.
  int fd = OpenNameless(folder, O_RDWR | O_CLOEXEC);
  anonymous_ = fd >= 0;
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *error = Reason("cannot write in its folder");
    return false;
  }
  if (fd < 0) {
    // No nameless files here: a private name, removed should the tool be
    // stopped by a signal.
    InstallCleanupHandlers();
    SignalsHeld held;
    temp_ = folder + "/.palmdoc-XXXXXX";
    fd = MakeTempFile(&temp_, 0);
    if (fd < 0) {
      temp_.clear();
      *error = Reason("cannot write in its folder");
      return false;
    }
    cleanup_.Register(temp_.c_str());
  }
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  return true;
}

bool Output::Commit(std::string *error) {
  if (std::fflush(file_) != 0 || std::ferror(file_)) {
    *error = Reason("write failed");
    return false;
  }
  if (kind_ == Kind::kStandardOutput) {
    committed_ = true;
    return true;
  }
  if (kind_ == Kind::kDevice) {
    int rc = std::fclose(file_);
    file_ = nullptr;
    committed_ = rc == 0;
    if (rc != 0) *error = Reason("write failed");
    return committed_;
  }
  int fd = fileno(file_);
  if (!Sync(fd)) {
    *error = Reason("write failed");
    return false;
  }
  ::fchmod(fd, mode_);
  if (existed_ && ::fchown(fd, owner_, group_) != 0) {
    // Another user's file replaced by one of ours: the owner changes, as
    // with any tool that replaces a file by renaming.
  }
  if (!NameFile(error)) return false;
  committed_ = true;
  std::fclose(file_);
  file_ = nullptr;
  if (!SyncFolder(Folder(target_))) {
    // The file has its name, but the name may not outlive a crash.
    *error = Reason(
        "written, but its folder did not reach the disk, so it may not outlive a "
        "crash");
    return false;
  }
  return true;
}

bool Output::NameFile(std::string *error) {
  std::string folder = Folder(target_);
  if (anonymous_) {
    std::string self = "/proc/self/fd/" + std::to_string(fileno(file_));
    // A new file takes its name at once; an existing one is replaced by a
    // rename from a private name, since a link never replaces.
    if (!existed_ &&
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    InstallCleanupHandlers();
    SignalsHeld held;  // until the name made is registered
    for (unsigned attempt = 0;; ++attempt) {
      temp_ = PrivateName(folder, attempt);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        cleanup_.Register(temp_.c_str());
        break;
      }
      int err = errno;
      if (err != EEXIST || attempt > 1000) {
        temp_.clear();
        errno = err;
        *error = Reason("cannot give the file its name");
        return false;
      }
    }
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    *error = Reason("cannot give the file its name");
    return false;
  }
  temp_.clear();
  cleanup_.Forget();
  return true;
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (filterFd_ >= 0) ::close(filterFd_);
  if (inPlace_) return;  // the path names no file
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

bool StagedFile::MakeInPlace(const Output &output, const std::string &name) {
#if defined(__EMSCRIPTEN__)
  // The browser's descriptors are not handed to the filter: it writes its
  // own file, as a host there would have it.
  (void)output;
  (void)name;
  return false;
#else
  // Below a device, which is no folder: the path names no file, nor can a
  // file ever be made there, so that the filter's removal of its output
  // after a failure can remove nothing of anyone's.
  std::string path = "/dev/null/" + name;
  if (output.kind() != Output::Kind::kFile || path.size() > kFilterPathLimit) return false;
  int fd = fileno(output.file());
  fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  filterFd_ = fd_ < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (filterFd_ < 0) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  path_ = path;
  inPlace_ = true;
  return true;
#endif
}

int32_t StagedFile::HandOver() {
  int32_t fd = filterFd_;
  filterFd_ = -1;
  return fd;
}

bool StagedFile::Make(const std::string &name, std::string *error) {
  const char *tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  std::string folder = base + "/.palmdoc-XXXXXX";
  // The filter takes paths of at most kFilterPathLimit characters, and this
  // one carries the database's name.
  if (folder.size() + 1 + name.size() > kFilterPathLimit) {
    *error = "the temporary folder " + base + " has too long a path for the filter (at most " +
             std::to_string(kFilterPathLimit) + " characters with the file's name); set TMPDIR " +
             "to a shorter one";
    return false;
  }
  InstallCleanupHandlers();
  SignalsHeld held;  // until the folder made is registered
  if (!MakeTempFolder(&folder)) {
    *error =
        Reason("cannot make a file in the temporary folder " + folder.substr(0, folder.rfind('/')));
    return false;
  }
  folder_ = folder;
  path_ = folder + "/" + name;
  cleanupFile_.Register(path_.c_str());
  cleanupFolder_.Register(folder_.c_str());
  return true;
}

void StagedFile::Detach() {
  if (inPlace_) return;
#if defined(__EMSCRIPTEN__)
    // The browser's dup and fcntl(F_DUPFD) open a file again by its name, so
    // there a file that OpenForReading must read keeps its name until it is
    // removed.
#else
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;  // the file stays named and is read by its name
  ::unlink(path_.c_str());
  ::rmdir(folder_.c_str());
  cleanupFile_.Forget();
  cleanupFolder_.Forget();
  path_.clear();
  folder_.clear();
#endif
}

uint64_t StagedFile::size() const {
  struct stat st;
  if (fd_ >= 0 ? ::fstat(fd_, &st) != 0 : ::stat(path_.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

int StagedFile::OpenForReading() const {
  return fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
}

bool StagedFile::CopyTo(FILE *out, std::string *error, Converter *convert, Losses *losses) {
  int fd = fd_ >= 0 ? fd_ : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason("cannot read the converted file");
    return false;
  }
  if (fd_ >= 0) ::lseek(fd, 0, SEEK_SET);
  char buf[1 << 16];
  std::string converted;
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Reason("cannot read the converted file");
      ok = false;
      break;
    }
    if (n == 0) break;
    const char *bytes = buf;
    size_t count = static_cast<size_t>(n);
    if (convert) {
      converted.clear();
      convert->Convert(std::string_view(buf, count), &converted, losses);
      bytes = converted.data();
      count = converted.size();
    }
    if (std::fwrite(bytes, 1, count, out) != count) {
      *error = Reason("write failed");
      ok = false;
      break;
    }
  }
  if (fd != fd_) ::close(fd);
  return ok;
}

}  // namespace tool
