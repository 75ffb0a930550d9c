// The table of input formats, and reading their files.
#include "tool/readers/readers.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/cli.h"
#include "tool/formats/formats.h"
#include "tool/text/line_reader.h"

namespace tool {

// In --from's order; ReaderForName tries the rows in this order too.
const std::vector<ReaderFormat> &Readers() {
  static const std::vector<ReaderFormat> kReaders = {
      {"text",
       {},
       {"txt", "text"},
       nullptr,
       kReadsBookmarkPatterns | kReadsParagraphRule | kReadsInputEncoding},
      FromModule(
          {"markdown", {"md"}, {"md", "markdown"}, nullptr, kReadsHeadings | kReadsInputEncoding}),
      FromModule({"html",
                  {},
                  {"html", "htm"},
                  nullptr,
                  kReadsHeadings | kReadsLinks | kReadsInputEncoding}),
      FromModule(
          {"xhtml", {}, {"xhtml"}, nullptr, kReadsHeadings | kReadsLinks | kReadsInputEncoding}),
      FromModule({"epub", {}, {"epub"}, nullptr, kReadsHeadings}),
      FromModule({"fb2", {}, {"fb2", "fb2.zip"}, nullptr, kReadsHeadings | kReadsInputEncoding}),
      FromModule({"docx", {}, {"docx"}, nullptr, kReadsHeadings}),
      FromModule({"odt", {}, {"odt"}, nullptr, kReadsHeadings}),
  };
  return kReaders;
}

const ReaderFormat *FindReader(const std::string &word) {
  for (const ReaderFormat &f : Readers()) {
    if (word == f.name) return &f;
    for (const std::string &alias : f.aliases)
      if (word == alias) return &f;
  }
  return nullptr;
}

const ReaderFormat &TextReader() { return Readers().front(); }

const ReaderFormat &ReaderForName(const std::string &path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const ReaderFormat *chosen = &TextReader();
  size_t longest = 0;
  for (const ReaderFormat &f : Readers())
    for (const std::string &e : f.extensions) {
      size_t n = e.size() + 1;  // with its dot
      if (n > longest && name.size() > n && name[name.size() - n] == '.' &&
          strcasecmp(name.c_str() + name.size() - e.size(), e.c_str()) == 0) {
        chosen = &f;
        longest = n;
      }
    }
  return *chosen;
}

std::vector<std::string> ReaderExtensions() {
  std::vector<std::string> all;
  for (const ReaderFormat &f : Readers())
    all.insert(all.end(), f.extensions.begin(), f.extensions.end());
  return all;
}

std::string ReaderNames() { return NamesOf(Readers()); }

std::string ReaderExtensionList() { return ExtensionsOf(Readers()); }

bool ReadTextFile(const std::string &path, const std::string &inputEncoding, std::string *utf8,
                  std::string *error, std::string *readAs) {
  FILE *file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = std::strerror(errno);
    return false;
  }
  // Room for the whole text at once (it is about the file's size), not
  // for a doubling string's copies of it.
  struct stat st {};
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    utf8->reserve(utf8->size() + static_cast<size_t>(st.st_size) + 1);
  // Text in any set, any line ends, as a text input is read.
  LineReader reader(file, inputEncoding);
  LineReader::Piece piece;
  LineReader::Status status = LineReader::Status::kEnd;
  if (reader.Start()) {
    while ((status = reader.Next(&piece)) == LineReader::Status::kPiece) {
      utf8->append(piece.text);
      if (piece.last) utf8->push_back('\n');
    }
  } else {
    status = LineReader::Status::kReadError;
  }
  bool ok = true;
  if (status == LineReader::Status::kBadText) {
    *error = reader.badText() + "; --input-encoding gives the text's character set";
    ok = false;
  } else if (status == LineReader::Status::kReadError) {
    *error =
        std::string("read failed: ") + std::strerror(reader.readError() ? reader.readError() : EIO);
    ok = false;
  }
  if (file != stdin) std::fclose(file);
  if (ok && readAs) *readAs = ReadAsNote(reader.encoding(), reader.source());
  return ok;
}

}  // namespace tool
