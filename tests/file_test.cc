// ZrFile on this platform: naming, opening, sharing, reading and writing,
// temporary files, deleting, and the operations hosts and the log rely on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "support/codes.h"
#include "support/exception.h"
#include "support/file.h"
#include "tests/support/test_util.h"

namespace pd {
namespace {

using testing_util::FileExists;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

// Runs f and answers the code of the ZrException it throws, or 0.
template <typename F>
uint32_t Thrown(F f) {
  try {
    f();
  } catch (ZrException *e) {
    uint32_t code = CodeOf(e);
    SharedException()->Reset();
    SharedFileException()->Reset();
    return code;
  }
  return 0;
}

TEST(ZrFile, ExistsOnMissingFileAndDirectory) {
  TempDir dir;
  ZrFile f;
  f.SetPath(dir.File("missing").c_str());
  EXPECT_EQ(f.Exists(1), 0u);
  f.SetPath(dir.path().c_str());
  EXPECT_EQ(f.Exists(1), 1u);  // a directory counts as existing
}

TEST(ZrFile, ReadOfZeroAndAtEnd) {
  TempDir dir;
  WriteFile(dir.File("a"), "xyz");
  ZrFile f;
  f.SetPath(dir.File("a").c_str());
  f.Open(0);
  char buf[8];
  uint32_t count = 0;
  EXPECT_EQ(f.Read(buf, &count), 0u);
  EXPECT_EQ(count, 0u);
  count = 8;
  f.Read(buf, &count);
  EXPECT_EQ(count, 3u);
  count = 8;
  f.Read(buf, &count);
  EXPECT_EQ(count, 0u);
  f.Close();
}

TEST(ZrFile, CreateRefusesAnExistingOrdinaryFile) {
  TempDir dir;
  WriteFile(dir.File("a"), "keep");
  ZrFile f;
  f.SetPath(dir.File("a").c_str());
  EXPECT_EQ(Thrown([&] { f.Create(0, 0); }), SystemCode(EEXIST));
  EXPECT_EQ(ReadFile(dir.File("a")), "keep");
}

TEST(ZrFile, TemporaryLifeCycleLeavesNoFile) {
  TempDir dir;
  std::string path;
  {
    ZrFile f;
    ASSERT_EQ(f.MakeTempName(), 0u);
    path = f.path();
    EXPECT_EQ(path.rfind(dir.path() + "/$QM", 0), 0u) << path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // made exclusively, for this user only
    f.Create(0, 0);
    f.Open(2);
    f.Write("hello", 5);
    EXPECT_EQ(f.GetSize(), 5u);  // the open file's size, bytes just written included
    f.Seek(0, 2);
    f.Write("!", 1);
    EXPECT_EQ(f.GetSize(), 6u);
  }
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(dir.TemporaryFiles(), 0u);
}

TEST(ZrFile, TwoTemporaryNamesDiffer) {
  TempDir dir;
  ZrFile a, b;
  a.MakeTempName();
  b.MakeTempName();
  EXPECT_STRNE(a.path(), b.path());
}

TEST(ZrFile, DeleteOfOpenReadOnlyFile) {
  TempDir dir;
  WriteFile(dir.File("ro"), "x");
  chmod(dir.File("ro").c_str(), 0444);
  ZrFile f;
  f.SetPath(dir.File("ro").c_str());
  f.Open(0);
  EXPECT_EQ(f.IsReadOnly(), 1u);
  EXPECT_EQ(f.Delete(), 0u);
  EXPECT_FALSE(FileExists(dir.File("ro")));
  EXPECT_EQ(f.IsOpen(), 0u);
}

TEST(ZrFile, DeleteOfMissingFileThrowsAttributeFailure) {
  TempDir dir;
  ZrFile f;
  f.SetPath(dir.File("missing").c_str());
  EXPECT_EQ(Thrown([&] { f.Delete(); }), kAttributeFailed);
}

TEST(ZrFile, FirstCodeIsKeptAcrossFailures) {
  TempDir dir;
  WriteFile(dir.File("exists"), "x");
  ZrFile missing, existing;
  missing.SetPath(dir.File("missing").c_str());
  existing.SetPath(dir.File("exists").c_str());
  uint32_t first = 0, second = 0;
  try {
    missing.Open(0);
  } catch (ZrException *e) {
    first = CodeOf(e);
  }
  try {
    existing.Create(0, 0);  // fails with EEXIST, but the first code stays
  } catch (ZrException *e) {
    second = CodeOf(e);
  }
  EXPECT_EQ(first, SystemCode(ENOENT));
  EXPECT_EQ(second, SystemCode(ENOENT));
}

TEST(ZrFile, ExclusiveOpenRefusesSecondOpener) {
  TempDir dir;
  WriteFile(dir.File("a"), "x");
  ZrFile first, second, reader;
  first.SetPath(dir.File("a").c_str());
  second.SetPath(dir.File("a").c_str());
  first.Open(2);
  EXPECT_EQ(Thrown([&] { second.Open(0); }), SystemCode(EWOULDBLOCK));
  first.Close();
  reader.SetPath(dir.File("a").c_str());
  reader.Open(0);
  second.Open(0);  // two shared readers are fine
  EXPECT_EQ(Thrown([&] { first.Open(2); }), SystemCode(EWOULDBLOCK));
}

TEST(ZrFile, OpenRefusesDirectory) {
  TempDir dir;
  ZrFile f;
  f.SetPath(dir.path().c_str());
  EXPECT_EQ(Thrown([&] { f.Open(0); }), SystemCode(EISDIR));
}

TEST(ZrFile, OverlongPathIsRefusedNotCut) {
  ZrFile f;
  std::string longPath = "/tmp/" + std::string(300, 'a');
  EXPECT_EQ(f.SetPath(longPath.c_str()), SystemCode(ENAMETOOLONG));
  EXPECT_STREQ(f.path(), "");
  std::string exact = "/" + std::string(ZrFile::kMaxPathLength - 1, 'b');
  EXPECT_EQ(f.SetPath(exact.c_str()), 0u);
  EXPECT_EQ(std::strlen(f.path()), ZrFile::kMaxPathLength);
}

TEST(ZrFile, SpecPathWithoutTerminatorIsRefused) {
  MemHandle spec = MemNewHandle(292);
  std::memset(MemLockHandle(spec), 'a', 292);
  ZrFile f;
  EXPECT_NE(f.SetPathFromSpec(spec), 0u);
  EXPECT_STREQ(f.path(), "");
  MemDisposeHandle(spec);
}

TEST(ZrFile, ThrowNamesDirectoryAndFile) {
  ZrFile f;
  f.SetPath("/no/such/dir/book.pdb");
  EXPECT_NE(Thrown([&] {
              try {
                f.Open(0);
              } catch (ZrException *e) {
                char name[64], folder[64];
                // The file exception files its messages with the shared
                // ZrException instance.
                SharedException()->GetMessages(ZrException::kFileName, name, sizeof name);
                SharedException()->GetMessages(ZrException::kDirectory, folder, sizeof folder);
                EXPECT_STREQ(name, "book.pdb, ");
                EXPECT_STREQ(folder, "/no/such/dir/, ");
                throw;
              }
            }),
            0u);
}

}  // namespace
}  // namespace pd
