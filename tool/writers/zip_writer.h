// A zip archive written as a stream of entries, on minizip (zlib's zip
// library, Debian's libminizip): the container format of EPUB. Entries are
// written in order, each as it comes (no entry is held in memory), deflated
// or stored, all with one timestamp so that the same input gives the same
// bytes.
#ifndef TOOL_WRITERS_ZIP_WRITER_H_
#define TOOL_WRITERS_ZIP_WRITER_H_

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace tool {

class ZipWriter {
 public:
  // Writes into out, which must be seekable (minizip completes each entry's
  // header once its data are written); out stays the caller's. stamp is
  // every entry's time (UTC).
  ZipWriter(FILE *out, std::time_t stamp);
  ~ZipWriter();
  ZipWriter(const ZipWriter &) = delete;
  ZipWriter &operator=(const ZipWriter &) = delete;

  // Starts an entry (stored: no compression, as EPUB wants its mimetype).
  void Begin(const std::string &name, bool stored = false);
  void Write(std::string_view data);
  void End();
  // A whole entry.
  void Add(const std::string &name, std::string_view data, bool stored = false) {
    Begin(name, stored);
    Write(data);
    End();
  }
  // Writes the central directory. False when anything failed on the way.
  bool Close();
  bool failed() const { return failed_; }

 private:
  void *zip_ = nullptr;  // minizip's zipFile
  bool inEntry_ = false, failed_ = false;
  unsigned date_[6];  // seconds, minutes, hours, day, month from 0, year
};

}  // namespace tool

#endif  // TOOL_WRITERS_ZIP_WRITER_H_
