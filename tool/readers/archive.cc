#include "tool/readers/archive.h"

#include <unzip.h>

#include <algorithm>

namespace tool {

Archive::Archive(const std::string &path, bool bounded)
    : zip_(unzOpen64(path.c_str())), bounded_(bounded) {
  if (zip_ && !Index()) {
    unzClose(zip_);
    zip_ = nullptr;
  }
}

Archive::~Archive() {
  Close();
  if (zip_) unzClose(zip_);
}

std::vector<std::string> Archive::Names() const {
  std::vector<std::string> names;
  for (const auto &entry : entries_) names.push_back(entry.first);
  return names;
}

ByteSource Archive::Stream(const std::string &name) {
  Close();
  auto at = entries_.find(name);
  auto fail = [](char *, size_t) -> long { return -1; };
  if (at == entries_.end()) return fail;
  const Entry &e = at->second;
  // minizip reads no more than the directory's sizes say, so they bound
  // what an entry inflates to.
  if (bounded_ && e.size > kInflationGrace && e.size / kMaxInflation > e.packed) {
    if (refused_.empty()) refused_ = name;
    return fail;
  }
  unz64_file_pos pos{e.pos_in_zip_directory, e.num_of_file};
  if (unzGoToFilePos64(zip_, &pos) != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK) return fail;
  open_ = true;
  int entry = ++opened_;
  return [this, entry, status = 1L](char *buf, size_t size) mutable -> long {
    if (status <= 0 || !open_ || entry != opened_) return status <= 0 ? status : -1;
    int n = unzReadCurrentFile(zip_, buf, static_cast<unsigned>(std::min<size_t>(size, 1 << 20)));
    if (n > 0) return n;
    open_ = false;
    bool whole = unzCloseCurrentFile(zip_) == UNZ_OK && n == 0;
    status = whole ? 0 : -1;  // and so on from now
    return status;
  };
}

void Archive::Close() {
  if (open_) unzCloseCurrentFile(zip_);
  open_ = false;
}

// The central directory read once into a map of names: minizip's own
// lookup walks the directory from its start, which made a book of many
// documents quadratic to read. The first of two entries of one name is
// the one read, as minizip would find it.
bool Archive::Index() {
  for (int r = unzGoToFirstFile(zip_); r == UNZ_OK; r = unzGoToNextFile(zip_)) {
    unz_file_info64 info;
    char name[4096];
    unz64_file_pos pos;
    if (unzGetCurrentFileInfo64(zip_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzGetFilePos64(zip_, &pos) != UNZ_OK)
      return false;
    if (info.size_filename < sizeof name)
      entries_.emplace(name, Entry{pos.pos_in_zip_directory, pos.num_of_file, info.compressed_size,
                                   info.uncompressed_size});
  }
  return true;
}

std::string InflationRefused(const std::string &entry) {
  return entry + " inflates to more than " + std::to_string(kMaxInflation) +
         " times its compressed size (a zip bomb?); it is not read";
}

bool ReadXmlPart(Archive &zip, const std::string &name, MarkupSink *sink, StructuredInput *in,
                 const std::string &document, bool needed) {
  if (!zip.Has(name)) {
    if (needed) in->error = "not " + document + ": it has no " + name;
    return !needed;
  }
  MarkupResult r = ParseMarkup(zip.Stream(name), MarkupKind::kXml, sink);
  if (!zip.refused().empty()) {
    in->error = InflationRefused(zip.refused());
    return false;
  }
  if (r.readError) {
    in->error = name + ": cannot be read from the archive (damaged)";
    return false;
  }
  if (!r.wellFormed || !r.error.empty()) {
    in->error = name + ": " + r.error;
    return false;
  }
  for (const std::string &entity : r.refused)
    in->warnings.push_back(name + ": &" + entity + "; is an external entity; it is not loaded");
  return true;
}

}  // namespace tool
