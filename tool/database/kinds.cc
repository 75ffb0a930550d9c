#include "tool/database/kinds.h"

#include <cstdint>
#include <cstring>

#include "palmdoc/format.h"
#include "tool/database/book_reader.h"
#include "tool/database/plucker.h"

namespace tool {
namespace {

namespace doc = pd::doc;

// What a kind the tool reads says of it.
constexpr const char *kReadHere =
    "palmdoc import reads it, palmdoc export makes a PalmDOC database of it";

// One row a kind. Books first, then the kinds of program; a type with ""
// as creator matches any creator of that type. A row with a reader is a
// kind the tool reads itself (book_reader.h).
const DatabaseKind kKinds[] = {
    {"TEXt", "REAd", "a PalmDOC database", "palmdoc import reads it"},
    {"TEXt", "TlDc", "a TealDoc document (PalmDOC text with TealDoc's tags)", kReadHere,
     &kTealDocReader},
    {"zTXT", "GPlm", "a zTXT book (Weasel Reader's zlib-compressed text)", kReadHere, &kZtxtReader},
    {"PNRd", "PPrs", "an eReader book", kReadHere, &kEreaderReader},
    {"PNPd", "PPrs", "an eReader book", kReadHere, &kEreaderReader},
    {"BOOK", "MTIT", "a Haodoo book (Big5)", kReadHere, &kHaodooReader},
    {"BOOK", "MTIU", "a Haodoo book (UTF-16)", kReadHere, &kHaodooReader},
    {"ToGo", "ToGo", "an iSilo document", "iSilo reads it"},
    {"SDoc", "SilX", "an iSilo 3 document", "iSilo reads it"},
    {"Data", "Plkr", "a Plucker book", kReadHere, &kPluckerReader},
    {"BOOK", "MOBI", "a Mobipocket book", "calibre and mobitool read it"},
    {"ToRa", "TRPW", "a TomeRaider database", "TomeRaider reads it"},
    {"Data", "PPrs", "a Peanut Press book (the kind before eReader's)", "eReader reads it"},
    {".pdf", "ADBE", "an Adobe Reader for Palm OS document", "Adobe Reader for Palm OS reads it"},
    {"pqa ", "clpr", "a Palm web clipping application, not a book", "it runs on Palm OS"},
    {"vIMG", "View", "an ImageViewer picture, not a book", "picture viewers for Palm OS read it"},
    {"Data", "TlPt", "a TealPaint picture, not a book", "TealPaint reads it"},
    {"appl", "", "a Palm OS application, not a book", "it runs on Palm OS"},
    {"libr", "", "a Palm OS shared library, not a book", "Palm OS programs use it"},
    {"panl", "", "a Palm OS preferences panel, not a book", "it runs on Palm OS"},
};

}  // namespace

std::string CodeText(uint32_t code) {
  const char text[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                        static_cast<char>(code >> 8), static_cast<char>(code)};
  return std::string(text, 4);
}

const DatabaseKind *FindDatabaseKind(const std::string &type, const std::string &creator) {
  for (const DatabaseKind &k : kKinds)
    if (type == k.type && creator == k.creator) return &k;
  for (const DatabaseKind &k : kKinds)
    if (type == k.type && *k.creator == '\0') return &k;
  return nullptr;
}

bool LooksLikePalmDatabase(const std::string &header, unsigned long long fileSize) {
  if (header.size() < doc::kHeaderSize) return false;
  doc::PdbHeader h = doc::DecodeHeader(reinterpret_cast<const uint8_t *>(header.data()));
  if (std::memchr(h.name, '\0', sizeof h.name) == nullptr) return false;
  for (uint32_t code : {h.type, h.creator})
    for (int shift = 24; shift >= 0; shift -= 8) {
      uint32_t c = (code >> shift) & 0xFF;
      if (c < 0x20 || c >= 0x7F) return false;
    }
  return doc::EntryAt(h.recordCount) <= fileSize;
}

const DatabaseKind *FindDatabaseKindOfHeader(const std::string &header,
                                             unsigned long long fileSize) {
  if (!LooksLikePalmDatabase(header, fileSize)) return nullptr;
  doc::PdbHeader h = doc::DecodeHeader(reinterpret_cast<const uint8_t *>(header.data()));
  return FindDatabaseKind(CodeText(h.type), CodeText(h.creator));
}

}  // namespace tool
