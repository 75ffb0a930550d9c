// The browser's character-set stand-in (tables) against the iconv stand-in
// it was made from: the same bytes for any text, set, direction and room.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "palmdoc/hostlib.h"
#include "tests/support/qmx_tables_renamed.h"

namespace {

std::vector<uint8_t> Converted(QmxConvertFn convert, int32_t set, const std::vector<uint8_t> &in,
                               int32_t room, int32_t *result) {
  std::vector<uint8_t> out(static_cast<size_t>(room) + 8, 0xEE);
  uint32_t state = 0;
  int32_t n = -1;
  *result =
      convert(set, 0, in.data(), static_cast<int32_t>(in.size()), &state, out.data(), room, &n);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, room);
  for (size_t i = static_cast<size_t>(room); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
  out.resize(static_cast<size_t>(n < 0 ? 0 : n));
  return out;
}

TEST(CharacterSetTables, SameBytesAsTheIconvStandIn) {
  // The tables were written under the tool's default locale, whose
  // transliterations the iconv stand-in then uses.
  std::string previous = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::mt19937 rng(7);
  const int32_t sets[] = {QMX_CHARSET_WINDOWS_1252, QMX_CHARSET_MAC_ROMAN, QMX_CHARSET_IBM_437,
                          QMX_CHARSET_ISO_8859_1};
  for (int32_t set : sets) {
    for (bool toStandard : {true, false}) {
      QmxConvertFn iconvSide = toStandard ? qmxCharsToStd : qmxStdToChars;
      QmxConvertFn tableSide = toStandard ? tablesCharsToStd : tablesStdToChars;
      for (int trial = 0; trial < 300; ++trial) {
        // Mostly high bytes, where the sets differ; rooms from none to plenty,
        // so that a form longer than one byte meets the end of the room.
        std::vector<uint8_t> in(rng() % 64);
        for (uint8_t &b : in)
          b = static_cast<uint8_t>(rng() % 4 ? 0x80 + rng() % 128 : rng() % 256);
        int32_t room = static_cast<int32_t>(rng() % 96);
        int32_t a = 0, b = 0;
        std::vector<uint8_t> expected = Converted(iconvSide, set, in, room, &a);
        std::vector<uint8_t> got = Converted(tableSide, set, in, room, &b);
        EXPECT_EQ(got, expected) << "set " << set << (toStandard ? " to" : " from")
                                 << " the standard set, room " << room;
        EXPECT_EQ(b, a);
      }
    }
  }
  std::setlocale(LC_CTYPE, previous.c_str());
}

}  // namespace
