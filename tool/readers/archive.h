// A zip archive read at random, on minizip: the container of EPUB, DOCX,
// ODT and zipped FB2 books. The central directory is read once into an
// index of names; an entry is read as a stream, one at a time.
#ifndef TOOL_READERS_ARCHIVE_H_
#define TOOL_READERS_ARCHIVE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tool/readers/markup.h"
#include "tool/readers/page.h"

namespace tool {

// An entry that inflates to more than this, at more than kMaxInflation
// times its compressed size, is refused by an archive that bounds its
// entries (a zip bomb): real documents compress ten or twenty times.
constexpr uint64_t kInflationGrace = 64u << 20;
constexpr uint64_t kMaxInflation = 200;

class Archive {
 public:
  // bounded: entries past the inflation bound above are refused (Stream
  // gives -1 and refused() names them).
  explicit Archive(const std::string &path, bool bounded = false);
  ~Archive();
  Archive(const Archive &) = delete;
  Archive &operator=(const Archive &) = delete;
  bool ok() const { return zip_ != nullptr; }
  bool Has(const std::string &name) const { return entries_.count(name) > 0; }
  // The entries' names, in the order of the index (sorted).
  std::vector<std::string> Names() const;
  // A source over the entry's bytes (one entry is open at a time): -1 when
  // it is missing or damaged, its check sum included.
  ByteSource Stream(const std::string &name);
  PageBytes Bytes(const std::string &name) {
    return [this, name] { return Stream(name); };
  }
  // The entry whose inflation was refused, "" for none.
  const std::string &refused() const { return refused_; }

 private:
  struct Entry {
    uint64_t pos_in_zip_directory, num_of_file;  // minizip's unz64_file_pos
    uint64_t packed, size;
  };
  void Close();
  bool Index();
  void *zip_;  // minizip's unzFile
  bool bounded_;
  std::map<std::string, Entry> entries_;
  std::string refused_;
  bool open_ = false;
  int opened_ = 0;  // entries opened so far: a source reads only its own
};

// The message for an archive's entry refused as a bomb.
std::string InflationRefused(const std::string &entry);

// Parses the archive's entry `name` as XML into sink. A missing entry is
// no error unless needed: then "not DOCUMENT: it has no NAME" (document:
// "a DOCX document", "an ODT document"). A refused inflation, a damaged
// entry or malformed XML is, in in->error; the external entities it names
// are warned about. False on an error.
bool ReadXmlPart(Archive &zip, const std::string &name, MarkupSink *sink, StructuredInput *in,
                 const std::string &document, bool needed = false);

}  // namespace tool

#endif  // TOOL_READERS_ARCHIVE_H_
