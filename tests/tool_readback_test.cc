// The check the tool makes of a database it has just written, before the
// database gets its name: databases put together by the tests' own builder,
// sound and damaged in the ways a failing write or read would leave them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/support/test_util.h"
#include "tool/readers/pdb.h"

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

}  // namespace
}  // namespace tool
