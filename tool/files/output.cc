#include "tool/files/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tool/cli.h"

namespace tool {
namespace {

mode_t CurrentUmask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

}  // namespace

AtomicOutput::~AtomicOutput() {
  if (file_) std::fclose(file_);
  if (!temp_.empty()) std::remove(temp_.c_str());
}

bool AtomicOutput::Open(const std::string &path, std::string *error) {
  path_ = path;
  temp_ = Folder(path) + "/.palmdoc-XXXXXX";
  int fd = mkstemp(&temp_[0]);
  if (fd < 0) {
    *error = std::string("cannot write in its folder: ") + std::strerror(errno);
    temp_.clear();
    return false;
  }
  fchmod(fd, 0644 & ~CurrentUmask());
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  return true;
}

bool AtomicOutput::Commit(std::string *error) {
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  if (ok && std::rename(temp_.c_str(), path_.c_str()) == 0) {
    temp_.clear();
    return true;
  }
  *error = std::strerror(errno);
  return false;
}

StagingFolder::~StagingFolder() {
  if (!staged_.empty()) std::remove(staged_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

bool StagingFolder::Make(const std::string &output, std::string *error) {
  output_ = output;
  std::string folder = Folder(output) + "/.palmdoc-XXXXXX";
  if (!mkdtemp(&folder[0])) {
    *error = std::string("cannot write in its folder: ") + std::strerror(errno);
    return false;
  }
  folder_ = folder;
  return true;
}

std::string StagingFolder::Stage(const std::string &name) {
  staged_ = folder_ + "/" + name;
  return staged_;
}

bool StagingFolder::Place(std::string *error) {
  if (std::rename(staged_.c_str(), output_.c_str()) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  staged_.clear();
  return true;
}

}  // namespace tool
