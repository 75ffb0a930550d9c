// The tool's own view of a Palm database's header (tool/database/): the
// kind its codes name, whether its first bytes look like a database's at
// all, and what its dates stand for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "palmdoc/format.h"
#include "tool/database/dates.h"
#include "tool/database/kinds.h"

namespace {

namespace doc = pd::doc;

// A header of these codes and record count, as pd::doc writes one.
std::string Header(const char *type, const char *creator, uint16_t records) {
  uint8_t name[doc::kNameFieldSize] = {'b', 'o', 'o', 'k'};
  doc::PdbHeader header = doc::MakeExportHeader(name, records);
  header.type = PalmDocFourCC(type);
  header.creator = PalmDocFourCC(creator);
  uint8_t raw[doc::kHeaderSize];
  doc::EncodeHeader(header, raw);
  return std::string(reinterpret_cast<const char *>(raw), sizeof raw);
}

TEST(DatabaseKinds, AHeaderNamesTheKindOfItsCodes) {
  static const struct {
    const char *type, *creator;
    uint16_t records;
    unsigned long long fileSize;
    const char *kind;  // "" for none
  } kCases[] = {
      {"BOOK", "MOBI", 3, 1000, "a Mobipocket book"},
      {"zTXT", "GPlm", 2, 1000, "a zTXT book (Weasel Reader's zlib-compressed text)"},
      {"appl", "abcd", 1, 1000, "a Palm OS application, not a book"},  // any creator
      {"TEXt", "REAd", 2, 1000, "a PalmDOC database"},
      {"WXYZ", "abcd", 2, 1000, ""},                 // a database the table does not know
      {"BOOK", "MOBI", 3, doc::EntryAt(3) - 1, ""},  // its record list does not fit
      {"BOOK", "MOBI", 3, doc::EntryAt(3), "a Mobipocket book"},  // it just fits
  };
  for (const auto &c : kCases) {
    std::string header = Header(c.type, c.creator, c.records);
    const tool::DatabaseKind *kind = tool::FindDatabaseKindOfHeader(header, c.fileSize);
    EXPECT_EQ(kind ? kind->name : "", std::string(c.kind)) << c.type << c.creator;
  }
}

TEST(DatabaseKinds, OnlyADatabaseHeaderLooksLikeOne) {
  std::string header = Header("BOOK", "MOBI", 1);
  EXPECT_TRUE(tool::LooksLikePalmDatabase(header, 1000));
  EXPECT_FALSE(tool::LooksLikePalmDatabase(header.substr(0, doc::kHeaderSize - 1), 1000));
  std::string unterminated = header;
  unterminated.replace(doc::header::kName, doc::kNameFieldSize, doc::kNameFieldSize, 'x');
  EXPECT_FALSE(tool::LooksLikePalmDatabase(unterminated, 1000));
  std::string unprintable = header;
  unprintable[doc::header::kCreator + 3] = '\n';
  EXPECT_FALSE(tool::LooksLikePalmDatabase(unprintable, 1000));
  EXPECT_EQ(tool::FindDatabaseKindOfHeader(unprintable, 1000), nullptr);
  std::string text(200, 'a');
  EXPECT_FALSE(tool::LooksLikePalmDatabase(text, 1000));
}

TEST(DatabaseKinds, ACodeIsTheCharactersItSpells) {
  EXPECT_EQ(tool::CodeText(doc::kType), "TEXt");
  EXPECT_EQ(tool::CodeText(doc::kCreator), "REAd");
}

TEST(DatabaseDates, ADateCountsFromTheEpochItsHighBitNames) {
  EXPECT_FALSE(tool::CountsFrom1904(0x7FFFFFFFu));
  EXPECT_TRUE(tool::CountsFrom1904(0x80000000u));
  EXPECT_EQ(tool::HeaderTime(86400), 86400);
  // 2004-01-01T00:00:00Z: 3155760000 seconds from 1904, 1072915200 from 1970.
  EXPECT_EQ(tool::HeaderTime(3155760000u), 1072915200);
  EXPECT_TRUE(tool::IsFixedHeaderDate(doc::kFixedDate));
  EXPECT_FALSE(tool::IsFixedHeaderDate(doc::kFixedDate + 1));
}

}  // namespace
