#include "tool/database/palm_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "palmdoc/format.h"
#include "tool/database/kinds.h"

namespace tool {

namespace doc = pd::doc;

bool PalmFile::Open(const std::string &path, std::string *error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kLargestDatabase) {
    ::close(fd);
    *error = "the file (" + std::to_string(st.st_size) +
             " bytes) is larger than any Palm database of a book (at most " +
             std::to_string(kLargestDatabase) + " bytes are read)";
    return false;
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("read failed: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return OpenBytes(std::move(bytes), error);
}

bool PalmFile::OpenBytes(std::string bytes, std::string *error) {
  bytes_ = std::move(bytes);
  spans_.clear();
  if (bytes_.size() < doc::kHeaderSize) {
    *error = "too short for a database header";
    return false;
  }
  const auto *data = reinterpret_cast<const uint8_t *>(bytes_.data());
  doc::PdbHeader h = doc::DecodeHeader(data);
  const char *name = reinterpret_cast<const char *>(h.name);
  name_.assign(name, strnlen(name, sizeof h.name));
  type_ = CodeText(h.type);
  creator_ = CodeText(h.creator);
  modified_ = h.modificationDate;
  uint64_t listEnd = doc::EntryAt(h.recordCount);
  if (listEnd > bytes_.size()) {
    *error = "the record list runs past the end of the file";
    return false;
  }
  spans_.resize(h.recordCount);
  for (uint32_t k = 0; k < h.recordCount; ++k) {
    doc::PdbRecordEntry e = doc::DecodeEntry(data + doc::EntryAt(k));
    spans_[k] = {e.offset, 0, false};
  }
  for (uint32_t k = 0; k < h.recordCount; ++k) {
    uint64_t start = spans_[k].offset;
    uint64_t end = k + 1 < h.recordCount ? spans_[k + 1].offset : bytes_.size();
    // A record that begins inside the list, beyond the file or after the
    // next one is damaged; one that runs past the file is cut at its end.
    if (start < listEnd || start > bytes_.size() || end < start) continue;
    if (end > bytes_.size()) end = bytes_.size();
    spans_[k].length = static_cast<uint32_t>(end - start);
    spans_[k].whole = true;
  }
  return true;
}

std::string_view PalmFile::Record(size_t k) const {
  if (!Present(k)) return {};
  return std::string_view{bytes_}.substr(spans_[k].offset, spans_[k].length);
}

}  // namespace tool
