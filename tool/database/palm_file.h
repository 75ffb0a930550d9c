// A Palm database of any kind, read whole into memory for the tool's own
// readers of e-book kinds (zTXT, eReader, Plucker, Haodoo, TealDoc): its
// header's fields and its records, each a span of the file that the record
// list bounds. A database is small (a Palm held it); a file larger than
// kLargestDatabase is refused rather than read.
#ifndef TOOL_DATABASE_PALM_FILE_H_
#define TOOL_DATABASE_PALM_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

class PalmFile {
 public:
  static constexpr uint64_t kLargestDatabase = uint64_t{64} << 20;

  // Reads the file at path. False with *error when it cannot be read or
  // its header and record list are not a database's.
  bool Open(const std::string &path, std::string *error);
  // The same over bytes already read (the tests, the fuzzers).
  bool OpenBytes(std::string bytes, std::string *error);

  const std::string &name() const { return name_; }  // raw bytes up to the terminator
  const std::string &type() const { return type_; }
  const std::string &creator() const { return creator_; }
  uint32_t modificationDate() const { return modified_; }
  size_t records() const { return spans_.size(); }
  // Record k's bytes (empty past the list or when its entry is damaged).
  std::string_view Record(size_t k) const;
  // Whether record k lies inside the file as the list gives it.
  bool Present(size_t k) const { return k < spans_.size() && spans_[k].whole; }

 private:
  struct Span {
    uint32_t offset, length;
    bool whole;
  };
  std::string bytes_, name_, type_, creator_;
  uint32_t modified_ = 0;
  std::vector<Span> spans_;
};

}  // namespace tool

#endif  // TOOL_DATABASE_PALM_FILE_H_
