// ZrFile on this platform: naming, opening, sharing, reading and writing,
// temporary files, deleting, and the operations hosts and the log rely on.
#include "support/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "support/codes.h"
#include "support/exception.h"
#include "support/platform.h"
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
  EXPECT_EQ(Thrown([&] { f.Create(0, 0); }), SystemCode(testing_util::kErrExists));
  EXPECT_EQ(ReadFile(dir.File("a")), "keep");
}

TEST(ZrFile, TemporaryLifeCycleLeavesNoFile) {
  TempDir dir;
  std::string path;
  {
    ZrFile f;
    ASSERT_EQ(f.MakeTempName(), 0u);
    path = f.path();
    EXPECT_EQ(path.rfind(dir.File("$QM"), 0), 0u) << path;
#if !defined(_WIN32)
    // POSIX: the name leaves the folder as soon as the file is made, so no
    // way of ending the process can leave the file behind; the file object
    // still reaches it by that name.
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_EQ(dir.TemporaryFiles(), 0u);
#endif
    EXPECT_NE(f.Exists(0), 0u);
    f.Create(0, 0);
    f.Open(2);
    f.Write("hello", 5);
    EXPECT_EQ(f.GetSize(), 5u);  // the open file's size, bytes just written included
    f.Seek(0, 2);
    f.Write("!", 1);
    EXPECT_EQ(f.GetSize(), 6u);
    // Closed and opened again by its name: the bytes are still there.
    f.Close();
    f.Open(0);
    char back[7] = {};
    uint32_t n = 6;
    f.Read(back, &n);
    EXPECT_EQ(std::string(back, n), "hello!");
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
  EXPECT_EQ(first, SystemCode(testing_util::kErrNotFound));
  EXPECT_EQ(second, SystemCode(testing_util::kErrNotFound));
}

TEST(ZrFile, ExclusiveOpenRefusesSecondOpener) {
  TempDir dir;
  WriteFile(dir.File("a"), "x");
  ZrFile first, second, reader;
  first.SetPath(dir.File("a").c_str());
  second.SetPath(dir.File("a").c_str());
  first.Open(2);
  EXPECT_EQ(Thrown([&] { second.Open(0); }), SystemCode(testing_util::kErrSharing));
  first.Close();
  reader.SetPath(dir.File("a").c_str());
  reader.Open(0);
  second.Open(0);  // two shared readers are fine
  EXPECT_EQ(Thrown([&] { first.Open(2); }), SystemCode(testing_util::kErrSharing));
}

TEST(ZrFile, OpenRefusesDirectory) {
  TempDir dir;
  ZrFile f;
  f.SetPath(dir.path().c_str());
  EXPECT_EQ(Thrown([&] { f.Open(0); }), SystemCode(testing_util::kErrIsDirectory));
}

TEST(ZrFile, OverlongPathIsRefusedNotCut) {
  ZrFile f;
  std::string longPath = "/tmp/" + std::string(300, 'a');
  EXPECT_EQ(f.SetPath(longPath.c_str()), SystemCode(platform::ErrorNameTooLong()));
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

// ---- The operations hosts and the library's other users rely on ----------------

TEST(ZrFileMore, RenameMovesWithinTheFolder) {
  TempDir dir;
  WriteFile(dir.File("old.txt"), "x");
  ZrFile f;
  f.SetPath(dir.File("old.txt").c_str());
  EXPECT_EQ(f.Rename("new.txt"), 0u);
  EXPECT_EQ(std::string(f.path()), dir.File("new.txt"));
  EXPECT_EQ(f.IsOpen(), 0u);
  EXPECT_TRUE(FileExists(dir.File("new.txt")));
  EXPECT_FALSE(FileExists(dir.File("old.txt")));
  char name[260];
  f.GetFileName(name);
  EXPECT_STREQ(name, "new.txt");
}

TEST(ZrFileMore, SetSizeKeepsOrClampsThePosition) {
  TempDir dir;
  WriteFile(dir.File("a"), std::string(100, 'x'));
  ZrFile f;
  f.SetPath(dir.File("a").c_str());
  f.Open(2);
  f.Seek(80, 0);
  f.SetSize(50);  // the position was beyond: it moves to the new end
  EXPECT_EQ(f.Tell(), 50u);
  EXPECT_EQ(f.GetLength(), 50u);
  f.Seek(10, 0);
  f.SetSize(30);  // inside: unchanged
  EXPECT_EQ(f.Tell(), 10u);
  EXPECT_EQ(f.GetSize(), 30u);
}

TEST(ZrFileMore, TimesAndTouch) {
  TempDir dir;
  ZrFile missing;
  missing.SetPath(dir.File("missing").c_str());
  FileDateTime t{1, 2, 3, 4, 5, 6};
  EXPECT_NE(Thrown([&] { missing.GetModificationTime(&t); }), 0u);
  EXPECT_EQ(t.year, 0xFFFF);
  EXPECT_EQ(t.second, 0xFFFF);
  EXPECT_EQ(missing.Touch(), kAttributeFailed);

  WriteFile(dir.File("a"), "x");
  ZrFile f;
  f.SetPath(dir.File("a").c_str());
  FileDateTime when{2001, 2, 3, 4, 5, 6};
  EXPECT_EQ(f.SetModificationTime(&when), 0u);
  f.Close();
  FileDateTime back{};
  f.GetModificationTime(&back);
  EXPECT_EQ(back.year, 2001);
  EXPECT_EQ(back.month, 2);
  EXPECT_EQ(back.day, 3);
  EXPECT_EQ(back.minute, 5);
  EXPECT_EQ(f.Touch(), 0u);
  f.GetModificationTime(&back);
  EXPECT_GT(back.year, 2001);
}

TEST(ZrFileMore, IsDirectoryCachesItsAnswer) {
  TempDir dir;
  ZrFile none;
  uint32_t out = 7;
  EXPECT_EQ(none.IsDirectory(&out), -1);  // empty path
  EXPECT_EQ(out, 0u);
  ZrFile f;
  f.SetPath(dir.path().c_str());
  EXPECT_EQ(f.IsDirectory(&out), 0);
  EXPECT_EQ(out, 1u);
  f.SetPath(dir.File("later").c_str());  // the answer is kept, even for a new path
  EXPECT_EQ(f.IsDirectory(&out), 0);
  EXPECT_EQ(out, 1u);
}

TEST(ZrFileMore, IdentityRoundTripAndUncRule) {
  ZrFile a;
  a.SetPath("/books/novel.pdb");
  a.SetTypeCreator(0x54455874, 0x52454164);
  MemHandle h = MemNewHandle(0);
  ASSERT_EQ(a.TransferIdentity(h), 0u);
  EXPECT_EQ(MemGetHandleSize(h), kFileIdentitySize);
  ZrFile b;
  ASSERT_EQ(b.TransferIdentity(h), 0u);
  EXPECT_STREQ(b.path(), "/books/novel.pdb");
  uint32_t type, creator;
  b.GetTypeCreator(&type, &creator);
  EXPECT_EQ(type, 0x54455874u);
  EXPECT_EQ(creator, 0x52454164u);
  EXPECT_EQ(b.IsLocal(), 1u);

  // A stored path that begins with two backslashes is remote, whatever its
  // flag said; no offline-storage library is there, so it stays online.
  uint8_t *p = static_cast<uint8_t *>(MemLockHandle(h));
  std::memcpy(p + 16, "\\\\server\\share\\x", 17);
  ZrFile c;
  c.TransferIdentity(h);
  EXPECT_EQ(c.IsLocal(), 0u);
  EXPECT_EQ(c.Exists(1), 0u);  // online: the disk is asked, and nothing is there
  MemDisposeHandle(h);
}

// Counts the writes that reach the file.
TEST(ZrFileMore, InsertionsAndTheirWrites) {
  TempDir dir;
  ZrFile f;
  f.SetPath(dir.File("out.txt").c_str());
  f.Create(0, 0);
  f.Open(2);
  f.SetFlags(ZrFile::kHexNext);
  f << 255 << ' ' << 255;  // only the first number is hexadecimal
  f << "a\nb";             // a, CR, LF, b
  f << "";
  f << static_cast<int16_t>(-3) << static_cast<uint16_t>(65535) << 1.5;
  f << 1e300;  // far longer than 16 characters, written whole
  f.Close();
  std::string text = ReadFile(f.path());
  EXPECT_EQ(text.substr(0, 14), "0xff 255a\r\nb-3");
  EXPECT_EQ(text.substr(14, 13), "655351.500000");
  EXPECT_EQ(text.size(), 27u + 301 + 7);  // 1e300 with "%f": 301 digits, a point, 6 decimals
}

TEST(ZrFileMore, CopyToNullAndOverExisting) {
  TempDir dir;
  WriteFile(dir.File("src"), "new content");
  WriteFile(dir.File("dst"), "old");
  ZrFile src, dst;
  src.SetPath(dir.File("src").c_str());
  dst.SetPath(dir.File("dst").c_str());
  EXPECT_EQ(src.CopyTo(nullptr), 0u);
  EXPECT_EQ(src.CopyTo(&dst), 0u);
  EXPECT_EQ(ReadFile(dir.File("dst")), "new content");
  ZrFile missing;
  missing.SetPath(dir.File("missing").c_str());
  EXPECT_EQ(missing.CopyTo(&dst), kCopyFailed);
}

TEST(ZrFileMore, DuplicateSharesThePosition) {
  TempDir dir;
  WriteFile(dir.File("a"), "abcdef");
  ZrFile f;
  f.SetPath(dir.File("a").c_str());
  f.Open(0);
  std::unique_ptr<ZrFile> d(f.Duplicate());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->IsOpen(), 1u);
  char buf[3];
  uint32_t n = 3;
  d->Read(buf, &n);
  EXPECT_EQ(f.Tell(), 3u);
}

TEST(ZrFileMore, NamingForms) {
  ZrFile a, b;
  a.SetPath("/x/y.pdb");
  EXPECT_EQ(b.SetPathFromFile(&a), 0u);
  EXPECT_STREQ(b.path(), "/x/y.pdb");
  EXPECT_EQ(b.SetPathFromTriple(1, 2, 3), kTripleUnsupported);
  EXPECT_STREQ(b.path(), "/x/y.pdb");
  MemHandle spec = MemNewHandle(292);
  std::memset(MemLockHandle(spec), 0, 292);
  b.StoreInSpec(spec);
  uint8_t *rec = static_cast<uint8_t *>(MemLockHandle(spec));
  EXPECT_STREQ(reinterpret_cast<char *>(rec + 26), "/x/y.pdb");
  int32_t file;
  std::memcpy(&file, rec, 4);
  EXPECT_EQ(file, -1);
  MemDisposeHandle(spec);
}

class CountingFile : public ZrFile {
 public:
  uint32_t Write(const void *buffer, uint32_t count) override {
    ++writes;
    return ZrFile::Write(buffer, count);
  }
  int writes = 0;
};

TEST(ZrFileMore, StringInsertionWritesRunsAndLineEndsSeparately) {
  TempDir dir;
  CountingFile f;
  f.MakeTempName();
  f.Create(0, 0);
  f.Open(2);
  f << "a\nb";
  EXPECT_EQ(f.writes, 4);  // "a", CR, LF, "b"
  f << "" << static_cast<const char *>(nullptr);
  EXPECT_EQ(f.writes, 4);
  f << '\n';
  EXPECT_EQ(f.writes, 6);
}

// Drive classification starts from a path's root: Windows has drive and
// UNC roots; POSIX paths have none, so nothing counts as removable or remote.
TEST(PathRules, RootsPerPlatform) {
  struct {
    const char *path;
    const char *root;  // null: no root
  } cases[] = {
#if defined(_WIN32)
    {"\\\\server\\share\\dir\\file.pdb", "\\\\server\\share\\"},
    {"\\\\server\\share", nullptr},
    {"C:\\books\\a.pdb", "C:\\"},
    {"C:a.pdb", nullptr},
    {"relative\\a.pdb", nullptr},
#else
    {"/books/a.pdb", nullptr},
    {"\\\\server\\share\\dir\\file.pdb", nullptr},
    {"C:\\books\\a.pdb", nullptr},
#endif
  };
  for (auto &c : cases) {
    char root[260] = "untouched";
    bool has = platform::GetPathRoot(c.path, root, sizeof root);
    EXPECT_EQ(has, c.root != nullptr) << c.path;
    if (c.root) {
      EXPECT_STREQ(root, c.root) << c.path;
    }
  }
  ZrFile local;
  local.SetPath(
#if defined(_WIN32)
      "C:\\books\\a.pdb"
#else
      "/books/a.pdb"
#endif
  );
  EXPECT_EQ(local.IsLocal(), 1u);
}

// The file object's buffer: reads ahead, seeks inside what it read, gathers
// writes. What the caller reads and writes must be what the file holds.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

std::string ReadAt(ZrFile *f, uint32_t n) {
  std::string out(n, '\0');
  uint32_t count = n;
  EXPECT_EQ(f->Read(out.data(), &count), 0u);
  out.resize(count);
  return out;
}

TEST(ZrFileBuffer, SeeksAndReadsOfAnySizeGiveTheFilesBytes) {
  TempDir dir;
  std::string text = Pattern(700 * 1024);
  WriteFile(dir.File("a"), text);
  ZrFile f;
  f.SetPath(dir.File("a").c_str());
  f.Open(0);
  EXPECT_EQ(ReadAt(&f, 78), text.substr(0, 78));
  EXPECT_EQ(ReadAt(&f, 100), text.substr(78, 100));
  f.Seek(20000, 0);  // past the first read-ahead
  EXPECT_EQ(ReadAt(&f, 5000), text.substr(20000, 5000));
  f.Seek(-4000, 1);  // back inside it
  EXPECT_EQ(f.Tell(), 21000u);
  EXPECT_EQ(ReadAt(&f, 10), text.substr(21000, 10));
  f.Seek(690 * 1024, 0);  // near the end, then back to the start
  EXPECT_EQ(ReadAt(&f, 20000), text.substr(690 * 1024));
  EXPECT_EQ(ReadAt(&f, 10), "");
  f.Seek(7, 0);
  EXPECT_EQ(ReadAt(&f, 300 * 1024), text.substr(7, 300 * 1024));  // larger than the buffer
  EXPECT_EQ(ReadAt(&f, 3), text.substr(7 + 300 * 1024, 3));
  f.Seek(-10, 2);
  EXPECT_EQ(ReadAt(&f, 20), text.substr(text.size() - 10));
  f.Seek(100, 0);
  for (uint32_t at = 100; at < 600 * 1024; at += 4099) {
    f.Seek(static_cast<int32_t>(at), 0);
    ASSERT_EQ(ReadAt(&f, 4099), text.substr(at, 4099)) << at;
  }
}

TEST(ZrFileBuffer, GatheredWritesReachTheFileBeforeItIsLookedAt) {
  TempDir dir;
  ZrFile f;
  f.SetPath(dir.File("a").c_str());
  f.Create(0, 0);
  f.Open(2);
  std::string text = Pattern(300 * 1024);
  for (size_t at = 0; at < text.size(); at += 1000)
    f.Write(text.data() + at, static_cast<uint32_t>(std::min<size_t>(1000, text.size() - at)));
  EXPECT_EQ(f.GetSize(), text.size());
  f.Seek(0, 0);
  EXPECT_EQ(ReadAt(&f, 50), text.substr(0, 50));
  // A write after a read-ahead goes where the caller is, not after the
  // bytes read ahead; a read after a write sees it.
  f.Write("XYZ", 3);
  text.replace(50, 3, "XYZ");
  EXPECT_EQ(f.Tell(), 53u);
  f.Seek(48, 0);
  EXPECT_EQ(ReadAt(&f, 8), text.substr(48, 8));
  f.Seek(0, 2);
  f.Write("end", 3);
  text += "end";
  f.Close();
  EXPECT_EQ(ReadFile(dir.File("a")), text);
}

TEST(ZrFileBuffer, CloseAndFlushWriteWhatWasGathered) {
  TempDir dir;
  ZrFile f;
  f.SetPath(dir.File("a").c_str());
  f.Create(0, 0);
  f.Open(3);  // shared: the test reads the file while it is open
  f.Write("abc", 3);
  f.Flush();
  EXPECT_EQ(ReadFile(dir.File("a")), "abc");
  f.Write("def", 3);
  f.Close();
  EXPECT_EQ(ReadFile(dir.File("a")), "abcdef");
  {
    ZrFile g;  // destroyed open: its writes are not lost
    g.SetPath(dir.File("a").c_str());
    g.Open(2);
    g.Seek(0, 2);
    g.Write("ghi", 3);
  }
  EXPECT_EQ(ReadFile(dir.File("a")), "abcdefghi");
}

TEST(ZrFileBuffer, ADuplicatedHandleIsReadWhereItStands) {
  TempDir dir;
  WriteFile(dir.File("a"), "abcdefghij");
  ZrFile f;
  f.SetPath(dir.File("a").c_str());
  f.Open(0);
  EXPECT_EQ(ReadAt(&f, 2), "ab");
  std::unique_ptr<ZrFile> d(f.Duplicate());
  ASSERT_TRUE(d);
  EXPECT_EQ(ReadAt(d.get(), 3), "cde");
  EXPECT_EQ(ReadAt(&f, 2), "fg");
}

}  // namespace
}  // namespace pd
