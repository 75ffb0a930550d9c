// The table of output formats.
#include "tool/writers/writers.h"

#include <strings.h>

#include "tool/cli.h"
#include "tool/formats/formats.h"

namespace tool {

// In --to's order; WriterForName tries the rows in this order too.
const std::vector<WriterFormat> &Writers() {
  static const std::vector<WriterFormat> kWriters = {
      {"text", "", {"txt", "text"}, kWritesParagraphRule, false, MakeTextWriter},
      {"html",
       "a page with the bookmarks as a table of contents",
       {"html", "htm"},
       kWritesParagraphRule | kWritesBook | kWritesNotes,
       false,
       MakeHtmlWriter},
      FromModule(
          {"epub",
           "an EPUB 3 book, a chapter and a table-of-contents entry per bookmark",
           {"epub"},
           kWritesParagraphRule | kWritesBook | kWritesIdentity | kWritesNotes | kWritesPlaces,
           true,
           nullptr}),
      {"tokens", "the filter's token stream", {"tokens"}, 0, false, MakeTokenWriter},
  };
  return kWriters;
}

const WriterFormat *FindWriter(const std::string &word) {
  for (const WriterFormat &f : Writers())
    if (word == f.name) return &f;
  return nullptr;
}

const WriterFormat &TextWriter() { return Writers().front(); }

const WriterFormat *WriterForName(const std::string &path) {
  size_t start = path.rfind('/');
  start = start == std::string::npos ? 0 : start + 1;
  size_t dot = path.rfind('.');
  // No extension (nor a name that only starts with a dot): plain text.
  if (dot == std::string::npos || dot <= start) return &TextWriter();
  for (const WriterFormat &f : Writers())
    for (const std::string &e : f.extensions)
      if (strcasecmp(path.c_str() + dot + 1, e.c_str()) == 0) return &f;
  return nullptr;
}

std::string WriterNames(bool about) {
  std::vector<std::string> names;
  for (const WriterFormat &f : Writers())
    names.push_back(std::string(f.name) +
                    (about && *f.about ? std::string(" (") + f.about + ")" : ""));
  return ListOf(names);
}

std::string WriterExtensionList() { return ExtensionsOf(Writers()); }

}  // namespace tool
