// Any bytes read as a database by the tool's own reader (info, identify,
// the checks before an import and the read-back after an export): the
// header, the record list, record 0, the kind of a database of another
// kind, every text record decoded. No crash, nothing outside a buffer, and
// what it says holds together.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tool/database/pdb.h"

namespace {

std::string Scratch() {
  std::string name = (std::filesystem::temp_directory_path() / "pdb_info_fuzzer.XXXXXX").string();
  int fd = mkstemp(name.data());
  if (fd < 0) std::abort();
  ::close(fd);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = Scratch();
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (tool::RecordCheck check : {tool::RecordCheck::kAll, tool::RecordCheck::kSample}) {
    tool::PdbInfo info;
    std::string error;
    if (!tool::ReadPdbInfo(path, &info, &error, check)) std::abort();  // the file is there
    std::string reason = tool::NotPalmDocReason(info);
    std::string kind = tool::KindName(info);
    // A database of a kind the table names is never taken for PalmDOC.
    if (!kind.empty() && reason.empty()) std::abort();
    if (info.emptyBook && (info.records != 1 || info.textLength != 0)) std::abort();
    if (check == tool::RecordCheck::kSample) {
      tool::PdbInfo rest;
      tool::CheckRemainingRecords(path, info, &rest);
      tool::AddRemainingRecords(rest, &info);
    }
  }
  // The read-back of a written database: the same reader over a
  // descriptor, and the checks made of what it found.
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  tool::PdbInfo info;
  std::string error;
  bool read = tool::ReadPdbInfoAt(fd, size, &info, &error);
  ::close(fd);
  if (!read) std::abort();
  for (bool exact : {true, false}) {
    std::string problem = tool::WrittenDatabaseProblem(info, exact);
    // A database the checks pass has every record there and decoding whole.
    if (problem.empty() && (!info.damagedRecords.empty() || info.missingRecords != 0)) std::abort();
  }
  return 0;
}
