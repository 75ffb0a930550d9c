// Record compression and decompression, the database layout helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "palmdoc/decoder.h"
#include "palmdoc/encoder.h"
#include "palmdoc/format.h"
#include "support/byteorder.h"
#include "support/file.h"
#include "tests/support/reference_encoder.h"
#include "tests/support/test_util.h"

namespace pd {
namespace {

using testing_util::Bytes;
using testing_util::Hex;
using testing_util::ReadFile;
using testing_util::ReferenceEncode;
using testing_util::TempDir;
using testing_util::ToBytes;
using testing_util::ToHex;
using testing_util::WriteFile;

Bytes Encode(const Bytes &in) {
  Bytes out(EncodeBound(in.size()) + 1);
  out.resize(EncodeChunk(in.data(), in.size(), out.data()));
  return out;
}

Bytes Decode(const Bytes &in, bool *damaged = nullptr) {
  Bytes out(kDecodeCapacity + kDecodeSlack);
  out.resize(DecodeRecordBytes(in.data(), in.size(), out.data(), damaged));
  return out;
}

struct Vector {
  const char *name;
  Bytes plain;
  const char *record;
};
void PrintTo(const Vector &c, std::ostream *os) { *os << c.name; }

Bytes Repeat(uint8_t b, size_t n) { return Bytes(n, b); }
Bytes Range(uint8_t from, uint8_t to) {
  Bytes b;
  for (unsigned c = from; c <= to; ++c) b.push_back(static_cast<uint8_t>(c));
  return b;
}

const Vector kVectors[] = {
    {"empty", {}, ""},
    // literal a, (distance 1, length 10), (distance 11, length 8), last byte literal
    {"twenty_a", Repeat('a', 20), "61 80 0F 80 5D 61"},
    {"abc_four_times", ToBytes("abcabcabcabc"), "61 62 63 80 1D 63"},
    {"space_pairs", ToBytes("a b c d"), "61 E2 E3 E4"},
    {"two_spaces_x", ToBytes("  x"), "20 20 78"},
    {"three_spaces_x", ToBytes("   x"), "20 20 F8"},
    {"escape_run", Hex("85 86 87"), "03 85 86 87"},
    {"escape_runs_split_at_8", Range(0x80, 0x89), "08 80 81 82 83 84 85 86 87 02 88 89"},
    {"repeated_high_bytes", Repeat(0x85, 10), "01 85 80 0D 01 85"},
    {"space_before_high_byte", Hex("20 85"), "20 01 85"},
    {"zero_byte", Hex("00 41"), "00 41"},
    {"low_control_bytes", Hex("01 02 41"), "02 01 02 41"},
};

class EncoderVectors : public testing::TestWithParam<Vector> {};

TEST_P(EncoderVectors, MatchTheFormatByteForByte) {
  const Vector &v = GetParam();
  EXPECT_EQ(ToHex(Encode(v.plain)), v.record);
  EXPECT_EQ(ToHex(ReferenceEncode(v.plain)), v.record);
  EXPECT_EQ(Decode(Hex(v.record)), v.plain);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderVectors, testing::ValuesIn(kVectors),
                         [](const testing::TestParamInfo<Vector> &i) {
                           return std::string(i.param.name);
                         });

TEST(Decoder, FormatVectors) {
  EXPECT_EQ(Decode(Hex("41 80 0F")), Repeat('A', 11));
  EXPECT_EQ(Decode(Hex("C1")), ToBytes(" A"));
  EXPECT_EQ(Decode(Hex("02 85 86")), Hex("85 86"));
  EXPECT_EQ(Decode(Hex("00")), Hex("00"));
  EXPECT_EQ(Decode({}), Bytes{});
}

struct Damage {
  const char *name;
  const char *record;
  const char *kept;  // what the decoder keeps before the fault
};
void PrintTo(const Damage &c, std::ostream *os) { *os << c.name; }

// Each record is cut or corrupt at its last token: the bytes before it stay.
const Damage kDamage[] = {
    {"escape_run_cut_off", "41 42 05 43 44", "41 42"},
    {"back_reference_missing_second_byte", "41 42 43 80", "41 42 43"},
    {"distance_zero", "41 42 80 02", "41 42"},
    {"distance_beyond_output", "41 42 80 18", "41 42"},  // distance 3 with 2 bytes out
    {"reference_at_start", "80 0F 41", ""},
};

class DecoderDamage : public testing::TestWithParam<Damage> {};

TEST_P(DecoderDamage, StopsAtTheFaultAndKeepsWhatWasDecoded) {
  bool damaged = false;
  EXPECT_EQ(ToHex(Decode(Hex(GetParam().record), &damaged)), GetParam().kept);
  EXPECT_TRUE(damaged);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecoderDamage, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<Damage> &i) {
                           return std::string(i.param.name);
                         });

TEST(Decoder, OutputNeverPassesItsBuffer) {
  // 8000 back-references of 10 bytes would give 80000 bytes.
  Bytes record = ToBytes("a");
  for (int i = 0; i < 8000; ++i) {
    record.push_back(0x80);
    record.push_back(0x0F);
  }
  bool damaged = false;
  Bytes out = Decode(record, &damaged);
  EXPECT_TRUE(damaged);
  EXPECT_LE(out.size(), kDecodeCapacity);
  EXPECT_EQ(out.size(), 1 + 10 * ((kDecodeCapacity - 1) / 10));
  // Space pairs up to the very last byte.
  Bytes pairs(kDecodeCapacity, 0xC1);
  out = Decode(pairs, &damaged);
  EXPECT_EQ(out.size(), kDecodeCapacity);
  EXPECT_TRUE(damaged);
  // Literals past the capacity, where the runs are taken 8 at a time.
  Bytes literals(kDecodeCapacity + 5, 'a');
  out = Decode(literals, &damaged);
  EXPECT_EQ(out.size(), kDecodeCapacity);
  EXPECT_TRUE(damaged);
}

TEST(Decoder, DecodeDocRecordAppendsOneWrite) {
  TempDir dir;
  ZrFile f;
  f.MakeTempName();
  f.Create(0, 0);
  f.Open(2);
  uint16_t n = 99;
  Bytes rec = Hex("41 80 0F");
  EXPECT_EQ(DecodeDocRecord(rec.data(), 0, &f, &n), 0u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(DecodeDocRecord(rec.data(), static_cast<uint32_t>(rec.size()), &f, &n), 0u);
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(f.GetSize(), 11u);
}

// Inputs the round trip and the oracle are checked on.
std::vector<Bytes> RoundTripInputs() {
  std::vector<Bytes> inputs;
  std::mt19937 rng(42);
  auto random = [&](size_t n, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    Bytes b(n);
    for (auto &c : b) c = static_cast<uint8_t>(d(rng));
    return b;
  };
  std::string text = ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt");
  for (size_t at = 0; at + 4096 <= text.size() && inputs.size() < 6; at += 4096 * 7)
    inputs.push_back(ToBytes(text.substr(at, 4096)));
  inputs.push_back(ToBytes(text.substr(0, 4095)));
  inputs.push_back(random(4096, 0, 255));
  inputs.push_back(random(4096, 0x20, 0x20));  // all spaces
  inputs.push_back(random(4000, 0x1F, 0x21));  // spaces among neighbours
  inputs.push_back(random(4096, 0x01, 0x08));
  inputs.push_back(random(4096, 0x80, 0xFF));
  inputs.push_back(random(3000, 'a', 'b'));  // long runs of short repeats
  Bytes alternating;                         // the worst case for size
  for (int i = 0; i < 2048; ++i) {
    alternating.push_back(static_cast<uint8_t>(0x80 + (i % 128)));
    alternating.push_back(static_cast<uint8_t>('a' + (i % 26)));
  }
  inputs.push_back(alternating);
  return inputs;
}

// Decodes r both ways and expects the same bytes and the same verdict.
void ExpectPlainDecoderResult(const Bytes &r) {
  bool damaged = false, expectedDamaged = false;
  Bytes out = Decode(r, &damaged);
  EXPECT_EQ(out, testing_util::ReferenceDecode(r, kDecodeCapacity, &expectedDamaged))
      << "record of " << r.size() << " bytes";
  EXPECT_EQ(damaged, expectedDamaged) << "record of " << r.size() << " bytes";
}

TEST(Decoder, FastPathsAgreeWithThePlainDecoder) {
  // Records long enough to use the 8- and 16-byte paths, against the
  // byte-at-a-time decoder: text (literal runs between back-references),
  // random and high bytes (escape runs), short repeats (distances under 16),
  // a repeated sentence (long rows of back-references), each cut and
  // corrupted at many places.
  std::vector<Bytes> inputs = RoundTripInputs();
  Bytes sentence;
  while (sentence.size() < 4096) {
    Bytes s = ToBytes("All work and no play makes Jack a dull boy. ");
    sentence.insert(sentence.end(), s.begin(), s.end());
  }
  sentence.resize(4096);
  inputs.push_back(sentence);
  std::mt19937 rng(28);
  std::vector<Bytes> records;
  for (size_t k = 0; k < inputs.size(); ++k) {
    Bytes record = Encode(inputs[k]);
    records.push_back(record);
    size_t step = k == 0 ? 7 : 29;
    for (size_t cut = 0; cut <= record.size(); cut += step) {
      for (int corrupt : {-1, 0x80, 0xC5, 0x03, 0x00}) {
        Bytes r(record.begin(), record.begin() + static_cast<long>(cut));
        if (corrupt >= 0 && cut > 20) r[cut / 2] = static_cast<uint8_t>(corrupt);
        ExpectPlainDecoderResult(r);
      }
    }
    // A few bytes changed, inserted or dropped anywhere; a back-reference's
    // first byte written over another token's.
    for (int trial = 0; trial < 200; ++trial) {
      Bytes r = record;
      for (int m = 1 + static_cast<int>(rng() % 4); m > 0 && !r.empty(); --m) {
        size_t at = rng() % r.size();
        switch (rng() % 4) {
          case 0: r[at] = static_cast<uint8_t>(rng()); break;
          case 1: r[at] = static_cast<uint8_t>(0x80 | (rng() & 0x3F)); break;
          case 2: r.insert(r.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
          default: r.erase(r.begin() + static_cast<long>(at)); break;
        }
      }
      ExpectPlainDecoderResult(r);
    }
  }
  // Records strung together up to and past the output's capacity, so that
  // the fast loops meet its end with every kind of token.
  for (int trial = 0; trial < 40; ++trial) {
    Bytes r;
    while (r.size() < 40000) {
      const Bytes &q = records[rng() % records.size()];
      r.insert(r.end(), q.begin(), q.end());
    }
    r.resize(kDecodeCapacity - 4000 + rng() % 8000);
    ExpectPlainDecoderResult(r);
  }
}

TEST(Decoder, BadReferenceInALongRowStopsThere) {
  // Sixteen letters, then back-references of distance 16 and length 10,
  // enough for the decoder to take them in its loop for long rows, then one
  // of distance 0 and one more good one: the row stops at the bad one.
  Bytes record = ToBytes("abcdefghijklmnop");
  for (int k = 0; k < 40; ++k) {
    record.push_back(0x80);
    record.push_back(0x87);  // distance 16 << 3 | length 10 - 3
  }
  Bytes expected = Decode(record);
  ASSERT_EQ(expected.size(), 16u + 400u);
  for (size_t k = 0; k < 400; ++k) ASSERT_EQ(expected[16 + k], 'a' + k % 16);
  record.push_back(0x80);
  record.push_back(0x07);  // distance 0
  record.push_back(0x80);
  record.push_back(0x87);
  bool damaged = false;
  EXPECT_EQ(Decode(record, &damaged), expected);
  EXPECT_TRUE(damaged);
}

TEST(Encoder, FastSearchEqualsPlainScanAndRoundTrips) {
  for (const Bytes &in : RoundTripInputs()) {
    Bytes record = Encode(in);
    EXPECT_EQ(record, ReferenceEncode(in)) << "input of " << in.size() << " bytes";
    EXPECT_LE(record.size(), EncodeBound(in.size()));
    EXPECT_EQ(Decode(record), in);
  }
}

TEST(Encoder, WorstCaseFitsItsBuffer) {
  Bytes alternating;
  for (int i = 0; i < 2048; ++i) {
    alternating.push_back(static_cast<uint8_t>(0x80 + (i * 7) % 128));
    alternating.push_back(static_cast<uint8_t>('A' + (i * 11) % 26));
  }
  Bytes record = Encode(alternating);
  EXPECT_LE(record.size(), EncodeBound(4096));
  EXPECT_EQ(Decode(record), alternating);
}

TEST(Encoder, EncodeDocRecordReplacesTheHandle) {
  ChunkContext ctx{MemNewHandle(20), 20};
  std::memset(MemLockHandle(ctx.handle), 'a', 20);
  EXPECT_EQ(EncodeDocRecord(&ctx), 6);
  EXPECT_EQ(ToHex(Bytes(static_cast<uint8_t *>(MemLockHandle(ctx.handle)),
                        static_cast<uint8_t *>(MemLockHandle(ctx.handle)) + ctx.length)),
            "61 80 0F 80 5D 61");
  MemDisposeHandle(ctx.handle);
}

// ---- Layout ----------------------------------------------------------------------

TEST(Format, DatabaseNameTakesTheFileNameTail) {
  // POSIX paths split at '/', a backslash being an ordinary character;
  // Windows paths at the last backslash only, a '/' being ordinary there.
#if defined(_WIN32)
  const char *cases[][2] = {
      {"C:\\books\\MyBook.pdb", "MyBook.pdb"},
      {"C:\\x\\0123456789abcdefghijklmnopqrstuvwxyz.pdb", "abcdefghijklmnopqrstuvwxyz.pdb"},
      {"C:\\books\\", ""},
      {"a/b.pdb", "a/b.pdb"}};
#else
  const char *cases[][2] = {
      {"/books/MyBook.pdb", "MyBook.pdb"},
      {"/x/0123456789abcdefghijklmnopqrstuvwxyz.pdb", "abcdefghijklmnopqrstuvwxyz.pdb"},
      {"/books/", ""},
      {"back\\slash.pdb", "back\\slash.pdb"}};
#endif
  for (auto &c : cases) {
    uint8_t name[32];
    std::memset(name, 0x55, sizeof name);
    doc::MakeDatabaseName(c[0], name);
    EXPECT_STREQ(reinterpret_cast<char *>(name), c[1]) << c[0];
    for (size_t i = std::strlen(c[1]); i < 32; ++i) EXPECT_EQ(name[i], 0);
  }
}

TEST(Format, TextRecordCount) {
  EXPECT_EQ(doc::TextRecordCount(0), 0u);
  EXPECT_EQ(doc::TextRecordCount(4096), 1u);
  EXPECT_EQ(doc::TextRecordCount(4097), 2u);
}

TEST(Format, RecordsRoundTripBigEndian) {
  uint8_t name[32] = "x";
  uint8_t h[doc::kHeaderSize];
  doc::EncodeHeader(doc::MakeExportHeader(name, 3), h);
  EXPECT_EQ(ToHex(Bytes(h + 36, h + 44)), "06 D1 44 AE 06 D1 44 AE");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(h + 60), 8), "TEXtREAd");
  EXPECT_EQ(doc::DecodeHeader(h).recordCount, 3);
  EXPECT_EQ(doc::EntryWord(0), 0x406F8000u);
  EXPECT_EQ(doc::EntryWord(1), 0x406F8001u);
  uint8_t e[8];
  doc::EncodeEntry({0x01020304, 0x40, 0x6F8002}, e);
  EXPECT_EQ(ToHex(Bytes(e, e + 8)), "01 02 03 04 40 6F 80 02");
  doc::DocBookmark bm{};
  std::memcpy(bm.name, "Ch 1", 4);
  bm.position = 70000;
  uint8_t b[20];
  doc::EncodeBookmark(bm, b);
  EXPECT_EQ(doc::DecodeBookmark(b).position, 70000u);
}

}  // namespace
}  // namespace pd

namespace pd {
namespace {

// txt2pdbdoc -b keeps every byte and compresses each 4096-byte chunk by the
// same rules: its records must equal ours byte for byte.
TEST(EncoderInterop, RecordsEqualTxt2pdbdoc) {
  if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "txt2pdbdoc is not installed";
  TempDir dir;
  std::string text = ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt");
  std::string inputs[] = {text.substr(0, 50000), text.substr(123457, 30001),
                          std::string(9000, ' ') + "tail", text.substr(200000, 4097)};
  for (const std::string &in : inputs) {
    WriteFile(dir.File("in.txt"), in);
    std::string cmd = "txt2pdbdoc -b T '" + dir.File("in.txt") + "' '" + dir.File("t.pdb") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Bytes db = ToBytes(ReadFile(dir.File("t.pdb")));
    uint16_t records = GetBE16(db.data() + 76);
    ASSERT_EQ(records, 1 + doc::TextRecordCount(static_cast<uint32_t>(in.size())));
    for (uint16_t k = 1; k < records; ++k) {
      uint32_t start = GetBE32(db.data() + 78 + 8 * k);
      uint32_t end = k + 1 < records ? GetBE32(db.data() + 78 + 8 * (k + 1))
                                     : static_cast<uint32_t>(db.size());
      Bytes theirs(db.begin() + start, db.begin() + end);
      Bytes chunk = ToBytes(in.substr((k - 1) * 4096u, 4096));
      EXPECT_EQ(ToHex(Encode(chunk)), ToHex(theirs)) << "record " << k;
    }
  }
}

}  // namespace
}  // namespace pd
