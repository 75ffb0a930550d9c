// The checks the tool makes before it gives an output its name: the
// database it has just written, read back (databases put together by the
// tests' own builder, sound and damaged in the ways a failing write or read
// would leave them), and the input, which must not have changed meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "tests/support/test_util.h"
#include "tool/database/pdb.h"
#include "tool/files/input.h"

namespace tool {
namespace {

using testing_util::BookmarkRecord;
using testing_util::Bytes;
using testing_util::LiteralRecord;
using testing_util::PdbBuilder;
using testing_util::Record0;
using testing_util::TempDir;

const std::string kFull(4096, 'a');

struct ReadBackCase {
  const char *name;
  PdbBuilder database;
  bool exactLength;
  const char *problem;  // part of the answer; "" for a sound database
};

void PrintTo(const ReadBackCase &c, std::ostream *os) { *os << c.name; }

PdbBuilder Database(std::vector<Bytes> records) {
  PdbBuilder b;
  b.records = std::move(records);
  return b;
}

class ReadBack : public testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBack, FindsWhatAWrittenDatabaseLacks) {
  const ReadBackCase &c = GetParam();
  TempDir dir;
  std::string path = dir.File("book.pdb");
  Bytes bytes = c.database.Build();
  testing_util::WriteFile(path, testing_util::ToString(bytes));
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  PdbInfo info;
  std::string error;
  ASSERT_TRUE(ReadPdbInfoAt(fd, bytes.size(), &info, &error)) << error;
  ::close(fd);
  std::string problem = WrittenDatabaseProblem(info, c.exactLength);
  if (*c.problem == '\0') {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadBack,
    testing::Values(
        ReadBackCase{"sound",
                     Database({Record0(2, 4097, 2), LiteralRecord(kFull), LiteralRecord("b"),
                               BookmarkRecord("end", 4096)}),
                     true, ""},
        ReadBackCase{"empty_text", Database({Record0(2, 0, 0)}), true, ""},
        // A record written empty: record 0's length is not in the records.
        ReadBackCase{"record_lost",
                     Database({Record0(2, 4097, 2), LiteralRecord(kFull), LiteralRecord("")}), true,
                     "the text records hold 4096 bytes where record 0 gives 4097"},
        // Line breaks of CR LF lose a byte each in the records: fewer bytes
        // are sound then, more never.
        ReadBackCase{"fewer_with_breaks",
                     Database({Record0(2, 4098, 2), LiteralRecord(kFull), LiteralRecord("b")}),
                     false, ""},
        ReadBackCase{"more_with_breaks",
                     Database({Record0(2, 4097, 2), LiteralRecord(kFull), LiteralRecord("bc")}),
                     false, "hold 4098 bytes"},
        ReadBackCase{"too_few_records",
                     Database({Record0(2, 8193, 2), LiteralRecord(kFull), LiteralRecord(kFull)}),
                     true, "need 3"},
        ReadBackCase{"not_a_bookmark",
                     Database({Record0(2, 1, 1), LiteralRecord("a"), Bytes{1, 2, 3}}), true,
                     "not bookmarks"},
        ReadBackCase{"bookmark_past_the_text",
                     Database({Record0(2, 1, 1), LiteralRecord("a"), BookmarkRecord("x", 2)}), true,
                     "beyond the 1 bytes"},
        // A back-reference with its second byte cut off.
        ReadBackCase{"damaged_record", Database({Record0(2, 1, 1), Bytes{'a', 0x80}}), true,
                     "damaged"}),
    [](const testing::TestParamInfo<ReadBackCase> &i) { return std::string(i.param.name); });

// What happens to the input between the two looks.
struct ChangeCase {
  const char *name;
  std::function<void(const std::string &path)> change;
  const char *said;  // part of the answer; "" for no change
};

void PrintTo(const ChangeCase &c, std::ostream *os) { *os << c.name; }

class InputChange : public testing::TestWithParam<ChangeCase> {};

TEST_P(InputChange, IsToldFromTheStamps) {
  const ChangeCase &c = GetParam();
  TempDir dir;
  std::string path = dir.File("in.txt");
  testing_util::WriteFile(path, "In the beginning\n");
  // A modification time of its own, so that a change within the same
  // clock tick is told too.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  FileStamp before = StampOf(path);
  ASSERT_TRUE(before.known);
  c.change(path);
  std::string said = ChangeBetween(before, StampOf(path));
  if (*c.said == '\0') {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputChange,
    testing::Values(
        ChangeCase{"untouched", [](const std::string &) {}, ""},
        ChangeCase{"read_only", [](const std::string &p) { testing_util::ReadFile(p); }, ""},
        ChangeCase{"cut_short",
                   [](const std::string &p) { ASSERT_EQ(::truncate(p.c_str(), 3), 0); },
                   "shrank from 17 to 3 bytes"},
        ChangeCase{"appended",
                   [](const std::string &p) {
                     testing_util::WriteFile(p, testing_util::ReadFile(p) + "God created\n");
                   },
                   "grew from 17 to 29 bytes"},
        ChangeCase{"rewritten_same_size",
                   [](const std::string &p) {
                     int fd = ::open(p.c_str(), O_WRONLY);
                     ASSERT_GE(fd, 0);
                     ASSERT_EQ(::pwrite(fd, "i", 1, 0), 1);
                     ::close(fd);
                   },
                   "was modified"},
        ChangeCase{"replaced",
                   [](const std::string &p) {
                     testing_util::WriteFile(p + ".new", testing_util::ReadFile(p));
                     ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
                   },
                   "replaced by another file"},
        ChangeCase{"removed", [](const std::string &p) { ASSERT_EQ(::unlink(p.c_str()), 0); },
                   "went away"}),
    [](const testing::TestParamInfo<ChangeCase> &i) { return std::string(i.param.name); });

TEST(InputChange, StandardInputHasNoStamp) { EXPECT_FALSE(StampOf("-").known); }

}  // namespace
}  // namespace tool
