#include "tool/database/kinds.h"

#include <cstdint>
#include <cstring>

namespace tool {
namespace {

// One row a kind. Books first, then the kinds of program; a type with ""
// as creator matches any creator of that type.
const DatabaseKind kKinds[] = {
    {"TEXt", "REAd", "a PalmDOC database", "palmdoc import reads it"},
    {"TEXt", "TlDc", "a TealDoc document (PalmDOC text with TealDoc's tags)",
     "TealDoc reads it on Palm OS"},
    {"zTXT", "GPlm", "a zTXT book (Weasel Reader's zlib-compressed text)",
     "calibre's ebook-convert reads it"},
    {"PNRd", "PPrs", "an eReader book", "eReader reads it; calibre reads one without DRM"},
    {"PNPd", "PPrs", "an eReader book", "eReader reads it; calibre reads one without DRM"},
    {"ToGo", "ToGo", "an iSilo document", "iSilo reads it"},
    {"SDoc", "SilX", "an iSilo 3 document", "iSilo reads it"},
    {"Data", "Plkr", "a Plucker book", "Plucker and calibre's ebook-convert read it"},
    {"BOOK", "MOBI", "a Mobipocket book", "calibre and mobitool read it"},
    {"ToRa", "TRPW", "a TomeRaider database", "TomeRaider reads it"},
    {"appl", "", "a Palm OS application, not a book", "it runs on Palm OS"},
    {"libr", "", "a Palm OS shared library, not a book", "Palm OS programs use it"},
    {"panl", "", "a Palm OS preferences panel, not a book", "it runs on Palm OS"},
};

}  // namespace

const DatabaseKind *FindDatabaseKind(const std::string &type, const std::string &creator) {
  for (const DatabaseKind &k : kKinds)
    if (type == k.type && creator == k.creator) return &k;
  for (const DatabaseKind &k : kKinds)
    if (type == k.type && *k.creator == '\0') return &k;
  return nullptr;
}

bool LooksLikePalmDatabase(const std::string &header, unsigned long long fileSize) {
  constexpr size_t kHeader = 78, kName = 32, kType = 60, kCount = 76, kEntry = 8;
  if (header.size() < kHeader) return false;
  if (std::memchr(header.data(), '\0', kName) == nullptr) return false;
  for (size_t i = kType; i < kType + 8; ++i) {
    unsigned char c = static_cast<unsigned char>(header[i]);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  uint32_t records = static_cast<uint32_t>(static_cast<unsigned char>(header[kCount])) << 8 |
                     static_cast<unsigned char>(header[kCount + 1]);
  return kHeader + kEntry * static_cast<unsigned long long>(records) <= fileSize;
}

}  // namespace tool
