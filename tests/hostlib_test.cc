// The document-model and character-set stand-ins, through the contract the
// filter calls them by.
#include "palmdoc/hostlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "palmdoc/document_model.h"
#include "tests/support/test_util.h"

namespace {

using testing_util::Bytes;
using testing_util::Hex;
using testing_util::ToHex;

TEST(DocumentModel, ScriptedTokensRoundTripThroughSdmget) {
  sdm::ScriptedSource source;
  std::string big(3000, 'x');
  source.Begin(0).Text("hello").Add(101, Bytes(22, 7)).Text(big).End();
  sdm::BindSource(77, &source);
  uint8_t buffer[2048];
  std::vector<std::pair<uint16_t, uint32_t>> seen;
  for (int i = 0; i < 5; ++i) {
    uint32_t size = 2048;
    uint16_t code = 0;
    ASSERT_EQ(SDMGET(buffer, &size, &code, 77), 0);
    seen.push_back({code, size});
    if (i == 1) {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), size), "hello");
    }
  }
  // Data longer than the caller's buffer is cut to the buffer's size.
  std::vector<std::pair<uint16_t, uint32_t>> expected = {
      {1, 2}, {100, 5}, {101, 22}, {100, 2048}, {2, 0}};
  EXPECT_EQ(seen, expected);
  uint32_t size = 2048;
  uint16_t code;
  EXPECT_EQ(SDMGET(buffer, &size, &code, 77), sdm::kExhausted);
  EXPECT_EQ(SDMGET(buffer, &size, &code, 78), sdm::kNoSource);
  sdm::BindSource(77, nullptr);
}

TEST(DocumentModel, InjectedFailureIsReturnedUnchanged) {
  sdm::ScriptedSource source;
  source.Begin(0).Text("a").End().FailAt(1, 0x1234);
  sdm::BindSource(5, &source);
  uint8_t buffer[2048];
  uint32_t size = 2048;
  uint16_t code;
  EXPECT_EQ(SDMGET(buffer, &size, &code, 5), 0);
  EXPECT_EQ(SDMGET(buffer, &size, &code, 5), 0x1234);
  EXPECT_EQ(SDMGET(buffer, &size, &code, 5), 0x1234);
  sdm::BindSource(5, nullptr);
}

TEST(DocumentModel, RecorderKeepsCopiesAndPrintsOneTokenALine) {
  sdm::Recorder recorder;
  sdm::TokenSink *old = sdm::SetSink(&recorder);
  int32_t value = 12240;
  SDMPUT(302, &value, nullptr, 0, 0);
  value = 'a';
  SDMPUT(100, &value, nullptr, 0, 0);
  value = 13;
  SDMPUT(100, &value, nullptr, 0, 0);
  uint8_t font[270] = {};
  font[2] = 18;
  std::memcpy(font + 14, "Arial", 5);
  SDMPUT(1001, font, nullptr, 0, 0);
  uint16_t header[3] = {9, 2, 516};
  uint8_t mark[516] = {};
  std::memcpy(mark + 260, "Ch 1", 4);
  SDMPUT(1600, header, mark, 0, 0);
  sdm::SetSink(old);
  EXPECT_EQ(recorder.Text(),
            "302 12240\n100 'a'\n100 #13\n1001 font=0 size=18 name=Arial\n"
            "1600 kind=9 sub=2 len=516 name=Ch 1\n");
  EXPECT_EQ(recorder.tokens()[3].data.size(), 20u);  // up to the name's terminator
}

struct Conversion {
  int32_t charSet;
  const char *standard;  // Windows-1252 bytes
  const char *file;      // the set's bytes
  bool roundTrips;
};

// é, the euro sign, the left double quote, and each set's specials.
const Conversion kConversions[] = {
    {0, "E9 80 93 81", "E9 80 93 81", true},  // one byte for one, even unmapped 81
    {5, "E9", "8E", true},                    // é in Mac OS Roman
    {5, "80", "DB", true},                    // €
    {5, "93", "D2", true},                    // “
    {7, "E9", "82", true},                    // é in code page 437
    {7, "C7 FC", "80 81", true},              // Ç ü
    {9, "E9", "E9", true},
    {9, "93", "22", false},  // “ has no Latin-1 form: transliterated
#if defined(_WIN32)
    {9, "80", "3F", false},  // € has no Latin-1 form: "?"
#else
    {9, "80", "45 55 52", false},  // € becomes EUR
#endif
};

void PrintTo(const Conversion &c, std::ostream *os) { *os << c.charSet << ":" << c.standard; }

class CharacterSets : public testing::TestWithParam<Conversion> {};

TEST_P(CharacterSets, ConvertBothWays) {
  const Conversion &c = GetParam();
  Bytes standard = Hex(c.standard);
  uint8_t out[64];
  int32_t n = -1;
  uint32_t state = 0;
  qmxStdToChars(c.charSet, 0, standard.data(), static_cast<int32_t>(standard.size()), &state, out,
                sizeof out, &n);
  EXPECT_EQ(ToHex(Bytes(out, out + n)), c.file);
  EXPECT_EQ(state, 0u);
  if (c.roundTrips) {
    Bytes file = Hex(c.file);
    qmxCharsToStd(c.charSet, 0, file.data(), static_cast<int32_t>(file.size()), &state, out,
                  sizeof out, &n);
    EXPECT_EQ(ToHex(Bytes(out, out + n)), c.standard);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CharacterSets, testing::ValuesIn(kConversions));

TEST(CharacterSets, NeverDropAByteOnImport) {
  // Mac OS Roman F0 (the Apple logo) has no Windows-1252 form.
  Bytes file = Hex("41 F0 42");
  uint8_t out[16];
  int32_t n = 0;
  uint32_t state = 0;
  qmxCharsToStd(5, 0, file.data(), 3, &state, out, sizeof out, &n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(out[2], 'B');
}

TEST(CharacterSets, CapacityIsNeverOverrun) {
  Bytes text(100, 0x80);  // € becomes three bytes in Latin-1
  uint8_t out[16] = {};
  std::memset(out + 10, 0xAA, 6);
  int32_t n = 0;
  uint32_t state = 0;
  qmxStdToChars(9, 0, text.data(), 100, &state, out, 10, &n);
  EXPECT_LE(n, 10);
  for (int i = 10; i < 16; ++i) EXPECT_EQ(out[i], 0xAA);
  qmxCharsToStd(0, 0, text.data(), 100, &state, out, 10, &n);
  EXPECT_EQ(n, 10);
  for (int i = 10; i < 16; ++i) EXPECT_EQ(out[i], 0xAA);
}

TEST(CharacterSets, GetACharIsOneByte) {
  const uint8_t text[] = {0xE9, 0x41};
  uint32_t code = 0;
  EXPECT_EQ(qmxGetAChar(text, 0, &code), 0);
  EXPECT_EQ(code, 0xE9u);
}

}  // namespace
