// The entry points as a host calls them: command routing, identify, and the
// export options.
#include <gtest/gtest.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <ostream>
#include <string>

#include "entry/options.h"
#include "palmdoc/filter.h"
#include "tests/support/test_util.h"

namespace pd {
namespace {

using testing_util::Bytes;
using testing_util::PdbBuilder;
using testing_util::Record0;
using testing_util::Spec;
using testing_util::TempDir;
using testing_util::ToString;
using testing_util::WriteFile;

TEST(Routing, UnknownAndIdleCommandsAnswerZero) {
  // The list mixes small numbers with both outsides of the expected range: -1 is below zero and
  // 32767 is the largest int16_t. Both entry points get zero for each argument, so an answer of 0
  // must not depend on reading anything through them.
  for (int16_t command : {0, 1, 14, -1, 32767, 10, 11, 8}) {
    EXPECT_EQ(rdrMain(command, 0, 0), 0) << command;
    EXPECT_EQ(wtrMain(command, 0, 0), 0) << command;
  }
  // 12345 and 678 are plain numbers, not addresses of objects, so the reader has to answer these
  // two commands without dereferencing either argument.
  EXPECT_EQ(rdrMain(2, 12345, 678), 0);
  EXPECT_EQ(rdrMain(7, 12345, 678), 0);
  EXPECT_EQ(wtrMain(9, 0, 0), 0);  // accepted, never called
  // Close and convert with no job do nothing.
  EXPECT_EQ(rdrMain(5, 0, 0), 0);
  EXPECT_EQ(rdrMain(13, 0, 0), 0);
  EXPECT_EQ(rdrMain(6, 0, 0), 0);
}

// One row describes a database to build and the answer expected for it. records counts record 0 as
// well, so 1 means a file with no text records.
struct IdentifyCase {
  const char *name;
  std::string type, creator;
  int records;
  size_t truncateTo;  // 0: whole file
  int16_t expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name on failure. Without
// it, the struct would be shown as raw bytes.
void PrintTo(const IdentifyCase &c, std::ostream *os) { *os << c.name; }

class Identify : public testing::TestWithParam<IdentifyCase> {};

TEST_P(Identify, ByThreeHeaderFieldsOnly) {
  const IdentifyCase &c = GetParam();
  TempDir dir;
  PdbBuilder b;
  b.type = c.type;
  b.creator = c.creator;
  b.records.push_back(Record0(2, 0, 0));
  // Starts at 1 because record 0 is already in place: records = 5 adds four 4-byte records, and
  // records = 1 adds none.
  for (int i = 1; i < c.records; ++i) b.records.push_back(Bytes(4, 'x'));
  std::string bytes = ToString(b.Build());
  // The short case cuts to 77 bytes, one less than the fixed 78-byte Palm database header, so the
  // type and creator are present but the header is incomplete.
  if (c.truncateTo) bytes.resize(c.truncateTo);
  // Any name and extension: only the header counts.
  std::string path = dir.File("whatever.name.txt");
  WriteFile(path, bytes);
  Spec spec(path);
  // Counted after the file is written and closed over by its spec, so a difference at the end
  // comes from the identify calls alone.
  int before = testing_util::OpenDescriptorCount();
  EXPECT_EQ(rdrMain(3, spec.arg(), 0), c.expected);
  // Repeated to show that the first call leaves nothing behind that changes the answer; the
  // descriptor check then covers both calls.
  EXPECT_EQ(rdrMain(3, spec.arg(), 0), c.expected);
  EXPECT_EQ(testing_util::OpenDescriptorCount(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Identify,
    testing::Values(IdentifyCase{"two_records", "TEXt", "REAd", 2, 0, 2},
                    IdentifyCase{"many_records", "TEXt", "REAd", 5, 0, 2},
                    IdentifyCase{"one_record", "TEXt", "REAd", 1, 0, 0},
                    IdentifyCase{"type_upper_case", "TEXT", "REAd", 2, 0, 0},
                    IdentifyCase{"creator_upper_case", "TEXt", "READ", 2, 0, 0},
                    IdentifyCase{"short_file", "TEXt", "REAd", 2, 77, 0}),
    [](const testing::TestParamInfo<IdentifyCase> &info) { return std::string(info.param.name); });

TEST(IdentifyFile, MissingUnreadableAndDirectory) {
  TempDir dir;
  Spec missing(dir.File("missing.pdb"));
  EXPECT_EQ(rdrMain(3, missing.arg(), 0), 0);

  PdbBuilder b;
  b.records = {Record0(2, 0, 0), Bytes(4, 'x')};
  WriteFile(dir.File("locked.pdb"), ToString(b.Build()));
#if !defined(_WIN32)
  chmod(dir.File("locked.pdb").c_str(), 0);
  Spec locked(dir.File("locked.pdb"));
  // Root can read a file whatever its mode, so the refusal can only be expected for other users.
  if (geteuid() != 0) {
    EXPECT_EQ(rdrMain(3, locked.arg(), 0), 0);
  }
#endif

  Spec folder(dir.path());
  EXPECT_EQ(rdrMain(3, folder.arg(), 0), 0);
  EXPECT_EQ(rdrMain(3, 0, 0), 0);  // no handle at all
}

// ---- Export options ----------------------------------------------------------

class Options_ : public testing::Test {
 protected:
  // Options() refers to state that outlives a call, so each test starts from the defaults rather
  // than from what an earlier test set.
  void SetUp() override { Options() = ExportOptions{}; }
  // The key travels by value and the option's value by address. That address is of a local and is
  // valid only during the call. The 0 expected here also holds for keys and values that are not
  // recognised.
  void Set(int16_t command, const char *key, const char *value) {
    uint32_t v = PalmDocFourCC(value);
    EXPECT_EQ(wtrMain(command, PalmDocFourCC(key), reinterpret_cast<intptr_t>(&v)), 0);
  }
};

TEST_F(Options_, DefaultsArePlainTextCp1252CrLfNoWrap) {
  EXPECT_EQ(Options().charSetCode, 0);
  EXPECT_EQ(Options().palmDocOutput, 0);
  EXPECT_EQ(Options().lineEndStyle, 2);
  EXPECT_EQ(Options().lineBreakMode, kLineBreakLiteral);
}

TEST_F(Options_, LaterOptionOverridesFieldByField) {
  // LBRL gives the same mode as the default, so it proves an override only because Wtxb has first
  // switched the mode to automatic.
  Set(2, "DKND", "Wtxb");
  Set(2, "LBRK", "LBRL");
  EXPECT_EQ(Options().lineBreakMode, kLineBreakLiteral);
  Set(2, "DKND", "Wtxb");
  EXPECT_EQ(Options().lineBreakMode, kLineBreakAuto);
  Set(2, "LBRK", "LBRS");
  EXPECT_EQ(Options().lineBreakMode, kLineBreakSoft);
  Set(2, "DKND", "Mtxt");  // leaves line breaking as it was
  EXPECT_EQ(Options().lineBreakMode, kLineBreakSoft);
  EXPECT_EQ(Options().charSetCode, 5);
  EXPECT_EQ(Options().lineEndStyle, 1);
}

TEST_F(Options_, PalmDocStaysOnOncePlatformChanges) {
  Set(2, "PLAT", "Palm");
  // The trailing space fills the four-character code. A line end style of 3, not the default 2,
  // shows that this second platform was applied although the PalmDOC flag stayed at 1.
  Set(2, "PLAT", "Win ");
  EXPECT_EQ(Options().palmDocOutput, 1);
  EXPECT_EQ(Options().charSetCode, 0);
  EXPECT_EQ(Options().lineEndStyle, 3);
}

TEST_F(Options_, PalmDocKindDiffersBetweenCommands) {
  // The two pairs that must not select PalmDOC run first, while the flag is still 0.
  Set(2, "DKND", "APDP");
  Set(7, "DKND", "QXWP");
  EXPECT_EQ(Options().palmDocOutput, 0);
  Set(7, "DKND", "APDP");
  EXPECT_EQ(Options().palmDocOutput, 1);
  // The flag is now 1, so without this reset the last check would pass even if QXWP did nothing.
  Options() = ExportOptions{};
  Set(2, "DKND", "QXWP");
  EXPECT_EQ(Options().palmDocOutput, 1);
}

TEST_F(Options_, UnknownKeysAndValuesChangeNothing) {
  Set(2, "PLAT", "Amig");
  Set(2, "XXXX", "Palm");
  Set(2, "CVTR", "Palm");
  Set(7, "CVTR", "Palm");
  // The number is PLAT in ASCII, high byte first: a known key whose value address is null.
  EXPECT_EQ(wtrMain(2, 0x504C4154, 0), 0);  // no value address
  EXPECT_EQ(wtrMain(7, 0, 0), 0);
  EXPECT_EQ(Options().palmDocOutput, 0);
  EXPECT_EQ(Options().charSetCode, 0);
  EXPECT_EQ(Options().lineEndStyle, 2);
}

TEST_F(Options_, NumericFormOfCommand7) {
  uint32_t selector = 1, n = 5;
  // Here the first argument is the address of a selector, not a key by value as in Set. Selector 1
  // with 5 gives character set 7 and line end style 5; with 9, only the style changes.
  wtrMain(7, reinterpret_cast<intptr_t>(&selector), reinterpret_cast<intptr_t>(&n));
  EXPECT_EQ(Options().charSetCode, 7);
  EXPECT_EQ(Options().lineEndStyle, 5);
  n = 9;
  wtrMain(7, reinterpret_cast<intptr_t>(&selector), reinterpret_cast<intptr_t>(&n));
  EXPECT_EQ(Options().charSetCode, 7);
  EXPECT_EQ(Options().lineEndStyle, 9);
  selector = 2;  // neither 0 nor 1: nothing changes
  // 1 differs from both stored values, 7 and 9, so a write to either field would show up in the
  // checks below.
  n = 1;
  wtrMain(7, reinterpret_cast<intptr_t>(&selector), reinterpret_cast<intptr_t>(&n));
  EXPECT_EQ(Options().charSetCode, 7);
  wtrMain(7, 0x1234, reinterpret_cast<intptr_t>(&n));  // cannot be an address: ignored
  EXPECT_EQ(Options().lineEndStyle, 9);
}

}  // namespace
}  // namespace pd
