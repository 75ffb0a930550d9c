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

// What a sink sees of SDMPUT's batches: for each, its characters and its
// value tokens as code@before.
class BatchLog : public sdm::TokenSink {
 public:
  void Put(int32_t code, const uint8_t *, size_t, const uint8_t *, size_t) override {
    log.push_back("put " + std::to_string(code));
  }
  void PutBatch(const int32_t *words, size_t charCount, const sdm::ValueToken *values,
                size_t valueCount) override {
    std::string entry = "batch " + std::to_string(charCount) + ":";
    for (size_t i = 0; i < valueCount; ++i)
      entry += " " + std::to_string(values[i].code) + "@" + std::to_string(values[i].before) + "=" +
               std::to_string(values[i].value);
    log.push_back(entry);
    chars.insert(chars.end(), words, words + charCount);
  }
  std::vector<std::string> log;
  std::vector<int32_t> chars;
};

void Send(int32_t code, int32_t value) { SDMPUT(code, &value, nullptr, 0, 0); }

TEST(DocumentModel, BatchesArriveWholeAtEachParagraphEndAndGroupToken) {
  BatchLog sink;
  sdm::TokenSink *old = sdm::SetSink(&sink);
  Send(SDM_PUT_PAGE_WIDTH, 12240);
  Send(SDM_PUT_GROUP_START, 0);
  EXPECT_EQ(sink.log, (std::vector<std::string>{"batch 0: 302@0=12240 1@0=0"}));
  Send(SDM_PUT_PARA_START, 0);
  Send(SDM_PUT_SETTING_105, -1);
  for (int i = 0; i < 5000; ++i) Send(SDM_PUT_CHAR, 'a' + i % 26);
  EXPECT_EQ(sink.log.size(), 2u);  // the characters filled one batch
  Send(SDM_PUT_CHAR, 13);
  Send(SDM_PUT_PARA_END, 0);
  // The paragraph end hands over the rest before SDMPUT returns: a command
  // leaves nothing behind.
  ASSERT_EQ(sink.log.size(), 3u);
  EXPECT_EQ(sink.log[1], "batch 4096: 3@0=0 105@0=-1");
  EXPECT_EQ(sink.log[2], "batch 905: 4@905=0");
  // A bookmark goes after what came before it, on its own.
  Send(SDM_PUT_PARA_START, 0);
  Send(SDM_PUT_CHAR, 'x');
  uint16_t header[3] = {SDM_EXT_MARK_END, SDM_EXT_SUBKIND_BOOKMARK, 0};
  SDMPUT(SDM_PUT_EXTENSION, header, nullptr, 0, 0);
  Send(SDM_PUT_GROUP_END, 0);
  sdm::SetSink(old);
  EXPECT_EQ(sink.log, (std::vector<std::string>{"batch 0: 302@0=12240 1@0=0",
                                                "batch 4096: 3@0=0 105@0=-1", "batch 905: 4@905=0",
                                                "batch 1: 3@0=0", "put 1600", "batch 0: 2@0=0"}));
  ASSERT_EQ(sink.chars.size(), 5002u);
  EXPECT_EQ(sink.chars[4095], 'a' + 4095 % 26);
  EXPECT_EQ(sink.chars[5000], 13);
}

TEST(DocumentModel, ValueTokensKeepTheirPlaceAmongTheCharacters) {
  sdm::Recorder recorder;
  sdm::TokenSink *old = sdm::SetSink(&recorder);
  Send(SDM_PUT_PARA_START, 0);
  Send(SDM_PUT_CHAR, 'a');
  Send(SDM_PUT_FONT_SIZE, 240);
  Send(SDM_PUT_CHAR, 'b');
  Send(SDM_PUT_CHAR, 'c');
  Send(SDM_PUT_FONT_NUMBER, 0);
  sdm::SetSink(old);  // hands over what is still kept
  EXPECT_EQ(recorder.Text(), "3 0\n100 'a'\n103 240\n100 'b'\n100 'c'\n102 0\n");
}

// Tokens sent while no sink is set are dropped, characters too (more than
// a batch of them): none reaches the sink set afterwards.
TEST(DocumentModel, TokensWithoutASinkAreDropped) {
  sdm::TokenSink *old = sdm::SetSink(nullptr);
  Send(SDM_PUT_PARA_START, 0);
  for (int i = 0; i < 5000; ++i) Send(SDM_PUT_CHAR, 'z');
  Send(SDM_PUT_PARA_END, 0);
  Send(SDM_PUT_CHAR, 'y');
  sdm::Recorder recorder;
  sdm::SetSink(&recorder);
  Send(SDM_PUT_CHAR, 'a');
  Send(SDM_PUT_PARA_END, 0);
  sdm::SetSink(old);
  EXPECT_EQ(recorder.Text(), "100 'a'\n4 0\n");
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
