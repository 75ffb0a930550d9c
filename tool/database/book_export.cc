#include "tool/database/book_export.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool/database/book_reader.h"
#include "tool/database/ztxt.h"

namespace tool {
namespace {

bool ReadDatabaseFile(const std::string &path, const std::string &inputEncoding,
                      StructuredInput *in, DocumentBuilder *out) {
  PalmFile db;
  if (!db.Open(path, &in->error)) return false;
  const DatabaseKind *kind = FindDatabaseKind(db.type(), db.creator());
  if (!kind || !kind->reader) {
    in->error = "not a database of a kind palmdoc reads";
    return false;
  }
  BookSettings settings;
  settings.encoding = inputEncoding;
  settings.option = "--input-encoding";
  settings.images = in->images;
  BookRead read;
  if (!kind->reader->read(db, settings, out, &read)) {
    in->error = std::string("cannot read ") + kind->name + ": " + read.error;
    return false;
  }
  if (!read.damage.empty()) {
    // The export keeps a whole book or none ('palmdoc import --salvage'
    // reads what a damaged one still holds).
    in->error = std::string("damaged: ") + read.damage.front() +
                " ('palmdoc import --salvage' reads what can be read)";
    return false;
  }
  in->title =
      !read.title.empty() ? read.title : ToUtf8(read.set.empty() ? "UTF-8" : read.set, db.name());
  in->warnings = read.notes;
  in->invalid = InvalidBytesWarning(read, settings);
  if (!in->invalid.empty()) in->warnings.push_back(in->invalid);
  out->Finish();
  return true;
}

const ReaderFormat kDatabaseInput = {"database", {}, {}, ReadDatabaseFile, kReadsInputEncoding};

}  // namespace

const ReaderFormat *DatabaseInput(const DatabaseKind &kind) {
  return kind.reader ? &kDatabaseInput : nullptr;
}

bool CopyAsZtxt(int fd, FILE *out, std::string *error) {
  if (fd < 0) {
    *error = std::string("cannot read the database back: ") + std::strerror(errno);
    return false;
  }
  std::string palmdoc;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    palmdoc.append(buffer, static_cast<size_t>(n));
  int failure = n < 0 ? errno : 0;
  ::close(fd);
  if (failure != 0) {
    *error = std::string("cannot read the database back: ") + std::strerror(failure);
    return false;
  }
  std::string ztxt;
  if (!PalmDocToZtxt(palmdoc, &ztxt, error)) return false;
  if (std::fwrite(ztxt.data(), 1, ztxt.size(), out) != ztxt.size() || std::fflush(out) != 0) {
    *error = std::string("write failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tool
