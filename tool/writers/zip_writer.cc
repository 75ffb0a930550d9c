/*
 * Streams a zip archive through minizip into a FILE* that the caller keeps open. The callbacks
 * route minizip's I/O to stdio, and the constructor opens the archive over them; an entry then
 * runs Begin, Write as often as needed, and End, until Close finishes the archive. The first
 * failure latches failed_, after which Begin and Write do nothing, so a caller can check once, at
 * Close.
 */
#include "tool/writers/zip_writer.h"

#include <zip.h>

#include <cstring>

namespace tool {
namespace {

// minizip's file functions over a FILE* the caller opened: "opening" hands
// it back, closing only flushes it.
voidpf ZCALLBACK OpenFile(voidpf opaque, const void *, int) { return opaque; }
uLong ZCALLBACK ReadFile(voidpf, voidpf stream, void *buf, uLong size) {
  return static_cast<uLong>(std::fread(buf, 1, size, static_cast<FILE *>(stream)));
}
// A short count is how minizip learns that the write failed, for instance on a full disk.
uLong ZCALLBACK WriteFile(voidpf, voidpf stream, const void *buf, uLong size) {
  return static_cast<uLong>(std::fwrite(buf, 1, size, static_cast<FILE *>(stream)));
}
ZPOS64_T ZCALLBACK TellFile(voidpf, voidpf stream) {
  off_t at = ftello(static_cast<FILE *>(stream));
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}
long ZCALLBACK SeekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
               : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                  : SEEK_SET;
  return fseeko(static_cast<FILE *>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}
int ZCALLBACK CloseFile(voidpf, voidpf stream) { return std::fflush(static_cast<FILE *>(stream)); }
int ZCALLBACK FileError(voidpf, voidpf stream) { return std::ferror(static_cast<FILE *>(stream)); }

}  // namespace

ZipWriter::ZipWriter(FILE *out, std::time_t stamp) {
  std::tm t{};
  gmtime_r(&stamp, &t);
  // The format's dates run from 1980.
  if (t.tm_year < 80) t = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
  // A stamp of 0 falls in 1970 (tm_year 70), so it is raised and gives 0, 0, 0, 1, 0, 1980:
  // midnight on 1 January 1980.
  unsigned date[6] = {static_cast<unsigned>(t.tm_sec),  static_cast<unsigned>(t.tm_min),
                      static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_mday),
                      static_cast<unsigned>(t.tm_mon),  static_cast<unsigned>(t.tm_year + 1900)};
  std::memcpy(date_, date, sizeof date_);
  zlib_filefunc64_def functions{OpenFile, ReadFile,  WriteFile, TellFile,
                                SeekFile, CloseFile, FileError, out};
  // The empty name only reaches OpenFile, which ignores it and returns out, passed as the opaque
  // pointer.
  zip_ = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
  failed_ = zip_ == nullptr;
}

// Closing here drops the result, so call Close first to learn of a failure. out must still be open
// at this point.
ZipWriter::~ZipWriter() {
  if (zip_) Close();
}

void ZipWriter::Begin(const std::string &name, bool stored) {
  if (failed_) return;
  zip_fileinfo info{};
  // Field by field: minizip's versions differ in the fields' type.
  info.tmz_date.tm_sec = date_[0];
  info.tmz_date.tm_min = date_[1];
  info.tmz_date.tm_hour = date_[2];
  info.tmz_date.tm_mday = date_[3];
  info.tmz_date.tm_mon = date_[4];
  info.tmz_date.tm_year = date_[5];
  // Negative window bits give raw deflate data without zlib's header, as zip entries need.
  int rc = zipOpenNewFileInZip4_64(static_cast<zipFile>(zip_), name.c_str(), &info, nullptr, 0,
                                   nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                                   stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, 0);
  inEntry_ = rc == ZIP_OK;
  if (!inEntry_) failed_ = true;
}

void ZipWriter::Write(std::string_view data) {
  if (failed_ || !inEntry_ || data.empty()) return;
  if (zipWriteInFileInZip(static_cast<zipFile>(zip_), data.data(),
                          static_cast<unsigned>(data.size())) != ZIP_OK)
    failed_ = true;
}

void ZipWriter::End() {
  if (!inEntry_) return;
  // Cleared before the call, so a second End, or the one in Close, does nothing.
  inEntry_ = false;
  if (zipCloseFileInZip(static_cast<zipFile>(zip_)) != ZIP_OK) failed_ = true;
}

// Runs zipClose even after a failure, to release the handle. A second call returns false, even if
// the first succeeded.
bool ZipWriter::Close() {
  if (!zip_) return false;
  End();
  if (zipClose(static_cast<zipFile>(zip_), nullptr) != ZIP_OK) failed_ = true;
  zip_ = nullptr;
  return !failed_;
}

}  // namespace tool
