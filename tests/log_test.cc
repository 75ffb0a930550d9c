// The diagnostics log: off until given a capacity, unbuffered lines, the ring
// written out when an error is logged, and failures that leave no trace.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <ostream>
#include <string>

#include "support/file.h"
#include "support/log.h"
#include "tests/support/test_util.h"

namespace pd {
namespace {

using testing_util::FileExists;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

// Drives ZrLog against a file in a temporary folder and compares the exact bytes that reach it.
// The parameterized cases send one sequence of four messages at different capacities; the plain
// tests cover a log with no capacity, appending, an empty ring, an overlong line and a file
// someone else holds. Each test sets the path first and, save for the one that checks the log is
// off, the capacity before anything is logged.
struct LogCase {
  const char *name;
  uint32_t capacity;
  std::string expected;
};
void PrintTo(const LogCase &c, std::ostream *os) { *os << c.name; }

// Logs plain lines a, b, c then the error e.
class LogRing : public testing::TestWithParam<LogCase> {};

TEST_P(LogRing, WritesKeptLinesThenTheError) {
  TempDir dir;
  ZrLog log;
  log.SetLogPath(dir.File("log.txt").c_str());
  log.SetCapacity(GetParam().capacity);
  log.Log(ZrLog::kPlain, "a");
  log.Log(ZrLog::kPlain, "b");
  log.Log(ZrLog::kPlain, "c");
  // A ring must not touch the file before the error comes; an unbuffered log has already written
  // a, b and c here.
  if (GetParam().capacity != ZrLog::kUnbuffered) {
    EXPECT_FALSE(FileExists(dir.File("log.txt")));
  }
  log.Log(ZrLog::kError, "e");
  EXPECT_EQ(ReadFile(dir.File("log.txt")), GetParam().expected);
}

// With capacity 2, c pushes a out and the error writes b and c. The error itself takes no slot:
// capacity 3 still yields a, b and c before e.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogRing,
    testing::Values(LogCase{"ring_of_3", 3, "a\r\nb\r\nc\r\n\r\n***ERROR*** :: e\r\n"},
                    LogCase{"ring_of_2_drops_a", 2, "b\r\nc\r\n\r\n***ERROR*** :: e\r\n"},
                    LogCase{"unbuffered", ZrLog::kUnbuffered,
                            "a\r\nb\r\nc\r\n\r\n***ERROR*** :: e\r\n"}),
    [](const testing::TestParamInfo<LogCase> &info) { return std::string(info.param.name); });

TEST(Log, OffUntilCapacityIsSet) {
  TempDir dir;
  ZrLog log;
  log.SetLogPath(dir.File("log.txt").c_str());
  log.Log(ZrLog::kError, "nothing");
  log.BreadCrumb("x.c", 7);
  EXPECT_FALSE(FileExists(dir.File("log.txt")));
}

TEST(Log, UnbufferedWarningAndBreadCrumbAppend) {
  TempDir dir;
  // The old line proves that the log appends and does not truncate.
  WriteFile(dir.File("log.txt"), "old\r\n");
  ZrLog log;
  log.SetLogPath(dir.File("log.txt").c_str());
  log.SetCapacity(ZrLog::kUnbuffered);
  log.Log(ZrLog::kWarning, "x");
  log.BreadCrumb("x.c", 7);
  EXPECT_EQ(ReadFile(dir.File("log.txt")),
            "old\r\nWarning :: x\r\nBread Crumb :: File 'x.c', line 7\r\n\r\n");
}

TEST(Log, ErrorWithEmptyRingWritesOnlyTheError) {
  TempDir dir;
  ZrLog log;
  log.SetLogPath(dir.File("log.txt").c_str());
  log.SetCapacity(4);
  log.Log(ZrLog::kError, "e%d", 1);
  EXPECT_EQ(ReadFile(dir.File("log.txt")), "\r\n***ERROR*** :: e1\r\n");
}

TEST(Log, LongLinesAreCutSafely) {
  TempDir dir;
  ZrLog log;
  log.SetLogPath(dir.File("log.txt").c_str());
  log.SetCapacity(ZrLog::kUnbuffered);
  std::string huge(2000, 'z');
  log.Log(ZrLog::kWarning, "%s", huge.c_str());
  std::string written = ReadFile(dir.File("log.txt"));
  // 511 is 11 characters of "Warning :: ", 498 of the 2000 z's and 2 of CR LF: the cut shortens
  // the message and keeps the line ending.
  EXPECT_EQ(written.size(), 511u);
  EXPECT_EQ(written.substr(0, 11), "Warning :: ");
  EXPECT_EQ(written.substr(509), "\r\n");
}

TEST(Log, LockedFileLeavesNoTraceAndRaisesNothing) {
  TempDir dir;
  WriteFile(dir.File("log.txt"), "");
  // Someone else holds the file, allowing no other opener.
#if defined(_WIN32)
  HANDLE held = CreateFileA(dir.File("log.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
  int fd = open(dir.File("log.txt").c_str(), O_RDWR);
  // flock is advisory, so the error stays out of the file only if the log asks for a lock itself.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
#endif
  ZrLog log;
  log.SetLogPath(dir.File("log.txt").c_str());
  log.SetCapacity(ZrLog::kUnbuffered);
  EXPECT_NO_THROW(log.Log(ZrLog::kError, "lost"));
  EXPECT_EQ(ReadFile(dir.File("log.txt")), "");
#if defined(_WIN32)
  CloseHandle(held);
#else
  close(fd);
#endif
}

}  // namespace
}  // namespace pd
