// Where the palmdoc command's outputs go and what is left when it is
// stopped: devices written in place, the input never overwritten, modes
// kept, links written through, standard output, and nothing left behind
// by a signal or a reader that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_util.h"

namespace {

using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

std::string Quote(const std::string &s) { return "'" + s + "'"; }

class ToolOutput : public testing::Test {
 protected:
  void SetUp() override {
    text_ = ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt");
    WriteFile(File("in.txt"), text_);
  }
  std::string File(const std::string &name) const { return dir_.File(name); }
  // Runs a shell command in the test's folder with palmdoc as $P; its exit
  // status, or -1 when it did not exit.
  int Sh(const std::string &command) {
    std::string cmd =
        "cd " + Quote(dir_.path()) + " && P=" + Quote(PALMDOC_TOOL) + " && " + command;
    int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  mode_t Mode(const std::string &name) {
    struct stat st;
    return ::stat(File(name).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  // What the tool left in the test's folder (also its TMPDIR) of its own:
  // private names and temporary files.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const std::string &n : dir_.Entries())
      if (n.rfind(".palmdoc", 0) == 0 || n.rfind("$QM", 0) == 0) names.push_back(n);
    return names;
  }

  TempDir dir_;
  std::string text_;
};

TEST_F(ToolOutput, DeviceIsWrittenInPlaceNeverReplaced) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  // A device node of the test's own (the null device, made where the test
  // may make one), so that a failure cannot harm the system's.
  std::string device = "/dev/null";
  if (::mknod(File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    int fd = ::open(File("null").c_str(), O_WRONLY);  // a nodev mount refuses it
    if (fd >= 0) device = "null";
    if (fd >= 0) ::close(fd);
  }
  ASSERT_EQ(Sh("$P import -q book.pdb -o " + device), 0);
  ASSERT_EQ(Sh("$P export -q in.txt -o " + device + " --platform palm"), 0);
  struct stat st;
  ASSERT_EQ(::stat(device == "null" ? File("null").c_str() : "/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // A named pipe: the text arrives through it, and it stays a pipe.
  ASSERT_EQ(::mkfifo(File("pipe").c_str(), 0600), 0);
  ASSERT_EQ(Sh("($P import -q book.pdb -o pipe &) ; timeout 20 cat pipe > got.txt"), 0);
  EXPECT_EQ(ReadFile(File("got.txt")), text_);
  ASSERT_EQ(::stat(File("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(Leftovers().empty());
}

// A full disk (here /dev/full, written in place) is named with its reason
// by every command that writes there.
TEST_F(ToolOutput, FullDiskIsNamedWithItsReason) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  for (const char *command :
       {"$P import -q book.pdb -o /dev/full", "$P import -q book.pdb -t html -o /dev/full",
        "$P export -q in.txt -o /dev/full", "$P export -q -p unix in.txt -o /dev/full"}) {
    EXPECT_EQ(Sh(std::string(command) + " 2>err.txt"), 1) << command;
    EXPECT_NE(ReadFile(File("err.txt")).find("/dev/full: write failed: No space left on device"),
              std::string::npos)
        << command << ": " << ReadFile(File("err.txt"));
  }
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ToolOutput, InputAsOutputIsRefusedAndLeftAlone) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  std::string book = ReadFile(File("book.pdb"));
  ASSERT_EQ(::symlink("book.pdb", File("link.pdb").c_str()), 0);
  ASSERT_EQ(::link(File("book.pdb").c_str(), File("hard.pdb").c_str()), 0);
  ASSERT_EQ(::symlink("in.txt", File("in-link.txt").c_str()), 0);
  for (const char *command : {"$P import book.pdb -o book.pdb", "$P import book.pdb -o link.pdb",
                              "$P import link.pdb -o hard.pdb", "$P export in.txt -o in.txt",
                              "$P export in.txt -o in-link.txt --platform unix"}) {
    EXPECT_EQ(Sh(std::string(command) + " 2>err.txt"), 1) << command;
    EXPECT_NE(ReadFile(File("err.txt")).find("is the input file"), std::string::npos) << command;
  }
  EXPECT_EQ(ReadFile(File("book.pdb")), book);
  EXPECT_EQ(ReadFile(File("in.txt")), text_);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ToolOutput, ReplacedFileKeepsItsModeNewFileFollowsTheUmask) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  struct Case {
    const char *command, *output;
  } cases[] = {{"$P import -q book.pdb -o ", "out.txt"},
               {"$P export -q in.txt -o ", "out.pdb"},
               {"$P export -q in.txt --platform dos -o ", "out.dos"}};
  for (const Case &c : cases) {
    WriteFile(File(c.output), "old");
    ASSERT_EQ(::chmod(File(c.output).c_str(), 0600), 0);
    ASSERT_EQ(Sh(std::string(c.command) + c.output), 0) << c.command;
    EXPECT_EQ(Mode(c.output), 0600u) << c.command;
    EXPECT_NE(ReadFile(File(c.output)), "old") << c.command;
    ::unlink(File(c.output).c_str());
    ASSERT_EQ(Sh("umask 027 && " + std::string(c.command) + c.output), 0) << c.command;
    EXPECT_EQ(Mode(c.output), 0640u) << c.command;
  }
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ToolOutput, SymlinkIsWrittenThrough) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  ::mkdir(File("shelf").c_str(), 0700);
  WriteFile(File("shelf/text.txt"), "old");
  ASSERT_EQ(::symlink("shelf/text.txt", File("link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("shelf/new.txt", File("dangling.txt").c_str()), 0);
  ASSERT_EQ(Sh("$P import -q book.pdb -o link.txt"), 0);
  ASSERT_EQ(Sh("$P import -q book.pdb -o dangling.txt"), 0);
  struct stat st;
  ASSERT_EQ(::lstat(File("link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(File("shelf/text.txt")), text_);
  EXPECT_EQ(ReadFile(File("shelf/new.txt")), text_);
}

// A file output is written in place: the filter is handed the output's own
// file, which takes its name once read back. Whatever the output was (new,
// replaced, behind a link), its bytes are those of the same export to
// standard output (which is copied from a staged file), its mode is the one
// it had or the umask's, and nothing of the tool's is left.
TEST_F(ToolOutput, ExportWrittenInPlaceIsWhatIsCopiedElsewhere) {
  ::mkdir(File("shelf").c_str(), 0700);
  ::mkdir(File("tmp").c_str(), 0700);
  struct Case {
    const char *options;
    const char *output;    // given to -o
    const char *written;   // the file that gets the bytes
    const char *existing;  // what it held before, or null: made anew
    mode_t mode;           // the mode it had, or (new) that of umask 027
    const char *link;      // output is a link to this, or null
  } cases[] = {
      {"", "new.pdb", "new.pdb", nullptr, 0640, nullptr},
      {"", "kept.pdb", "kept.pdb", "old", 0600, nullptr},
      {"", "link.pdb", "shelf/real.pdb", "old", 0604, "shelf/real.pdb"},
      {"", "dangling.pdb", "shelf/new.pdb", nullptr, 0640, "shelf/new.pdb"},
      {"--wrap -p unix", "new.txt", "new.txt", nullptr, 0640, nullptr},
      {"-p win", "kept.txt", "kept.txt", "old", 0600, nullptr},
      {"-p dos", "link.txt", "shelf/real.txt", "old", 0600, "shelf/real.txt"},
  };
  for (const Case &c : cases) {
    std::string options = c.options;
    ASSERT_EQ(Sh("TMPDIR=tmp $P export -q " + options + " in.txt -o - > copied"), 0) << options;
    if (c.existing) {
      WriteFile(File(c.written), c.existing);
      ASSERT_EQ(::chmod(File(c.written).c_str(), c.mode), 0);
    }
    if (c.link) {
      ASSERT_EQ(::symlink(c.link, File(c.output).c_str()), 0);
    }
    ASSERT_EQ(Sh("umask 027 && TMPDIR=tmp $P export -q " + options + " in.txt -o " + c.output +
                 " 2>err.txt"),
              0)
        << c.output << ": " << ReadFile(File("err.txt"));
    // A database names itself after its file: standard output's is named
    // after the input.
    std::string want = ReadFile(File("copied")), got = ReadFile(File(c.written));
    if (options.find("-p") == std::string::npos) {
      ASSERT_GT(want.size(), 32u);
      ASSERT_GT(got.size(), 32u);
      want.replace(0, 32, got.substr(0, 32));
    }
    EXPECT_EQ(got, want) << c.output;
    EXPECT_EQ(Mode(c.written), c.mode) << c.output;
    struct stat st;
    ASSERT_EQ(::lstat(File(c.output).c_str(), &st), 0) << c.output;
    EXPECT_EQ(S_ISLNK(st.st_mode), c.link != nullptr) << c.output;
  }
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_TRUE(testing_util::FolderEntries(File("tmp")).empty());
  for (const std::string &n : testing_util::FolderEntries(File("shelf")))
    EXPECT_EQ(n.rfind(".palmdoc", 0), std::string::npos) << n;
}

// An output that may be written in a folder that takes no new entry: it
// cannot be replaced, and is left as it was, as it always was (the tool's
// user drops to another's when it is the superuser, who may write anywhere).
TEST_F(ToolOutput, OutputInAFolderThatRefusesNewEntriesIsLeftAlone) {
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(File("in.txt").c_str(), 0644), 0);
  ::mkdir(File("shut").c_str(), 0755);
  ::mkdir(File("tmp").c_str(), 0777);
  ASSERT_EQ(::chmod(File("tmp").c_str(), 0777), 0);
  std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  if (geteuid() != 0) {
    ASSERT_EQ(::chmod(File("shut").c_str(), 0555), 0);
  }
  for (const char *args : {"in.txt -o shut/book.pdb", "-p unix in.txt -o shut/book.txt"}) {
    std::string output = std::string(args).substr(std::string(args).rfind(' ') + 1);
    WriteFile(File(output), "old");
    ASSERT_EQ(::chmod(File(output).c_str(), 0666), 0);
    EXPECT_EQ(Sh("TMPDIR=tmp " + as + "$P export -q " + args + " 2>err.txt"), 1) << args;
    EXPECT_NE(ReadFile(File("err.txt"))
                  .find("palmdoc: " + output + ": cannot write in its folder: Permission denied"),
              std::string::npos)
        << ReadFile(File("err.txt"));
    EXPECT_EQ(ReadFile(File(output)), "old") << args;
  }
  ::chmod(File("shut").c_str(), 0755);
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_TRUE(testing_util::FolderEntries(File("tmp")).empty());
  EXPECT_EQ(testing_util::FolderEntries(File("shut")).size(), 2u);
}

// Links that lead round to themselves name no file: each command refuses
// them as its output and leaves every link as it was.
TEST_F(ToolOutput, SymlinkLoopIsRefusedAndLeftAlone) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  const std::pair<const char *, const char *> kLinks[] = {
      {"a.txt", "b.txt"}, {"b.txt", "a.txt"}, {"self.pdb", "self.pdb"}};
  for (const auto &[name, to] : kLinks) ASSERT_EQ(::symlink(to, File(name).c_str()), 0);
  for (const char *command :
       {"$P import -q book.pdb -o a.txt", "$P import -q book.pdb -t html -o b.txt",
        "$P export -q in.txt -o self.pdb", "$P export -q in.txt --platform unix -o a.txt"}) {
    EXPECT_EQ(Sh(std::string(command) + " 2>err.txt"), 1) << command;
    EXPECT_NE(ReadFile(File("err.txt")).find(": is a loop of symbolic links; it is left as it is"),
              std::string::npos)
        << command << ": " << ReadFile(File("err.txt"));
    for (const auto &[name, to] : kLinks) {
      char target[256] = {};
      EXPECT_EQ(::readlink(File(name).c_str(), target, sizeof target - 1),
                static_cast<ssize_t>(std::strlen(to)))
          << command << ": " << name;
      EXPECT_STREQ(target, to) << command;
    }
  }
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ToolOutput, DashIsStandardOutputForExportToo) {
  ASSERT_EQ(Sh("$P export -q in.txt -T Book -o Book.pdb"), 0);
  ASSERT_EQ(Sh("$P export -q in.txt -T Book -o - > piped.pdb"), 0);
  EXPECT_EQ(ReadFile(File("piped.pdb")), ReadFile(File("Book.pdb")));
  ASSERT_EQ(Sh("$P export -q in.txt --platform unix -o - > piped.txt"), 0);
  EXPECT_EQ(ReadFile(File("piped.txt")), text_);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ToolOutput, DatabaseIsNotWrittenToATerminal) {
  if (Sh("command -v script >/dev/null") != 0) GTEST_SKIP() << "script(1) is not installed";
  // script gives the command a terminal as its standard output.
  int status = Sh("script -qec \"$P export -q in.txt -o -\" /dev/null > seen.txt 2>&1");
  EXPECT_EQ(status, 1);
  std::string seen = ReadFile(File("seen.txt"));
  EXPECT_NE(seen.find("will not write a PalmDOC database to a terminal"), std::string::npos)
      << seen;
  EXPECT_EQ(seen.find("TEXtREAd"), std::string::npos);
}

TEST_F(ToolOutput, ReaderThatGoesAwayEndsTheImportQuietly) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  // Whether SIGPIPE is the default or ignored, the tool ends without a word
  // and with a failure status, and leaves nothing.
  for (const char *prefix : {"", "trap '' PIPE; "}) {
    ASSERT_EQ(Sh(std::string("(") + prefix +
                 "$P import -q book.pdb 2>err.txt; echo $? > status.txt) | head -c 10 > /dev/null"),
              0);
    int code = std::atoi(ReadFile(File("status.txt")).c_str());
    EXPECT_TRUE(code == 1 || code == 128 + SIGPIPE) << prefix << code;
    EXPECT_EQ(ReadFile(File("err.txt")), "") << prefix;
  }
  EXPECT_TRUE(Leftovers().empty());
}

// Limits and places the tool cannot change, said as what they are.
TEST_F(ToolOutput, OutputLockedByAnotherProgramIsLeftAlone) {
  WriteFile(File("held.pdb"), "someone else's");
  int held = ::open(File("held.pdb").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_SH), 0);
  EXPECT_EQ(Sh("$P export -q in.txt -o held.pdb 2>err.txt"), 1);
  ::close(held);
  EXPECT_NE(ReadFile(File("err.txt")).find("held.pdb: is locked by another program"),
            std::string::npos)
      << ReadFile(File("err.txt"));
  EXPECT_EQ(ReadFile(File("held.pdb")), "someone else's");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ToolOutput, MissingTemporaryFolderIsNamed) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  WriteFile(File("plain-file"), "");
  struct Case {
    const char *tmpdir, *why;
  } cases[] = {{"/nonexistent/folder", "No such file or directory"},
               {"plain-file", "Not a directory"}};
  for (const Case &c : cases) {
    for (const char *command : {"import -q book.pdb -o out.txt", "export -q in.txt -o out.pdb"}) {
      EXPECT_EQ(Sh(std::string("TMPDIR=") + c.tmpdir + " $P " + command + " 2>err.txt"), 1);
      std::string err = ReadFile(File("err.txt"));
      EXPECT_NE(err.find(std::string("temporary folder ") + c.tmpdir + ": " + c.why),
                std::string::npos)
          << err;
    }
  }
  EXPECT_FALSE(testing_util::FileExists(File("out.txt")));
  EXPECT_FALSE(testing_util::FileExists(File("out.pdb")));
}

// A temporary folder whose path leaves no room for the filter's files is
// named as the trouble, for both commands.
TEST_F(ToolOutput, TemporaryFolderTooDeepForTheFilterIsNamed) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  std::string deep = "t";
  while (File(deep).size() < 300) deep += "/a-temporary-folder-with-a-long-name";
  ASSERT_EQ(Sh("mkdir -p " + deep), 0);
  for (const char *command : {"export -q in.txt -o out.pdb", "import -q book.pdb -o out.txt"}) {
    EXPECT_EQ(Sh("TMPDIR=" + File(deep) + " $P " + command + " 2>err.txt"), 1) << command;
    std::string err = ReadFile(File("err.txt"));
    EXPECT_NE(err.find("temporary folder " + File(deep)), std::string::npos) << err;
    EXPECT_NE(err.find("too long"), std::string::npos) << err;
  }
  EXPECT_FALSE(testing_util::FileExists(File("out.pdb")));
  EXPECT_FALSE(testing_util::FileExists(File("out.txt")));
}

TEST_F(ToolOutput, DatabaseDeepInAFolderTreeConverts) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += "a-folder-with-a-long-name-" + std::to_string(i) + "/";
  ASSERT_EQ(Sh("mkdir -p " + deep + " && cp book.pdb " + deep + "book.pdb"), 0);
  ASSERT_GT(File(deep + "book.pdb").size(), 300u);
  EXPECT_EQ(Sh("$P identify " + File(deep + "book.pdb") + " > id.txt"), 0);
  EXPECT_EQ(Sh("$P import -q " + File(deep + "book.pdb") + " -o out.txt"), 0);
  EXPECT_EQ(ReadFile(File("out.txt")), text_);
}

TEST_F(ToolOutput, DatabaseOf4GiBOrMoreIsRefused) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  // A sparse file: a real database followed by a hole past 4 GiB.
  ASSERT_EQ(::truncate(File("book.pdb").c_str(), (off_t{4} << 30) + 100), 0);
  for (const char *salvage : {"", "--salvage "}) {
    EXPECT_EQ(Sh(std::string("$P import -q ") + salvage + "book.pdb -o out.txt 2>err.txt"), 1);
    std::string err = ReadFile(File("err.txt"));
    EXPECT_TRUE(err.find("4 GiB") != std::string::npos ||
                err.find("File too large") != std::string::npos)
        << err;
    EXPECT_FALSE(testing_util::FileExists(File("out.txt")));
  }
}

// Running out of file descriptors is a failure to do the work, whichever
// file could not be opened (the HTML writer's scratch file among them):
// exit 1 and a message naming the file, never a usage error with a pointer
// to the help (the command line was right), and nothing written. Each
// limit from too few for the program to start up to one it succeeds with.
#if !defined(PALMDOC_SANITIZE)  // the sanitizers' own checks fail first without descriptors
TEST_F(ToolOutput, NoDescriptorLeftIsAFailureNotAUsageError) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  bool scratchFailed = false, succeeded = false;
  for (int limit = 3; limit <= 32 && !succeeded; ++limit) {
    std::string run =
        "(ulimit -n " + std::to_string(limit) + " && $P import -q book.pdb -o out.html) 2>err.txt";
    int status = Sh(run);
    std::string err = ReadFile(File("err.txt"));
    succeeded = status == 0;
    // The dynamic loader's failure, before the tool runs, is not its own.
    if (succeeded || err.rfind("palmdoc: ", 0) != 0) continue;
    EXPECT_EQ(status, 1) << limit << ": " << err;
    EXPECT_EQ(err.find("Try 'palmdoc"), std::string::npos) << limit << ": " << err;
    EXPECT_FALSE(testing_util::FileExists(File("out.html"))) << limit;
    scratchFailed = scratchFailed ||
                    err == "palmdoc: out.html: cannot make a scratch file: Too many open files\n";
  }
  EXPECT_TRUE(succeeded) << "no limit up to 32 descriptors let the import run";
  EXPECT_TRUE(scratchFailed) << "no limit stopped the import at the writer's scratch file";
  EXPECT_TRUE(Leftovers().empty());
}
#endif

// A read that fails is an error, never the end of the input. The tool's own
// memory image cannot be read from its start: a read error on demand.
TEST_F(ToolOutput, ReadErrorIsNotTheEndOfTheInput) {
  EXPECT_EQ(Sh("$P export -q /proc/self/mem -o out.pdb 2>err.txt"), 1);
  EXPECT_NE(ReadFile(File("err.txt")).find("/proc/self/mem: read failed: Input/output error"),
            std::string::npos)
      << ReadFile(File("err.txt"));
  EXPECT_FALSE(testing_util::FileExists(File("out.pdb")));
  EXPECT_TRUE(Leftovers().empty());
}

#if !defined(PALMDOC_SANITIZE)  // the sanitizers need more address space than the limit leaves
TEST_F(ToolOutput, LineLongerThanMemoryAllowsConvertsWhole) {
  // A 60 MB line, converted with 100 MB of address space: the input is read
  // in pieces, never a whole line at a time.
  ASSERT_EQ(Sh("{ echo first; head -c 60000000 /dev/zero | tr '\\0' a; echo; } > long.txt"), 0);
  EXPECT_EQ(Sh("(ulimit -v 100000 && $P export -q long.txt -o long.pdb) 2>err.txt"), 0)
      << ReadFile(File("err.txt"));
  EXPECT_EQ(Sh("(ulimit -v 100000 && $P import -q long.pdb -o back.txt) 2>err.txt"), 0)
      << ReadFile(File("err.txt"));
  EXPECT_EQ(Sh("cmp -s long.txt back.txt"), 0);
  EXPECT_TRUE(Leftovers().empty());
}
#endif

// Signals while the tool is busy: the tool is made to wait in the middle of
// its conversion (its input or output is a pipe that stalls), then stopped.
class ToolStopped : public ToolOutput, public testing::WithParamInterface<int> {
 protected:
  pid_t Start(const std::vector<std::string> &args) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(127);
      // The test's folder is the tool's temporary folder too: what is left
      // of either is seen.
      setenv("TMPDIR", dir_.path().c_str(), 1);
      int null = ::open("/dev/null", O_RDWR);
      dup2(null, STDERR_FILENO);
      std::vector<char *> argv;
      argv.push_back(const_cast<char *>(PALMDOC_TOOL));
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(PALMDOC_TOOL, argv.data());
      _exit(127);
    }
    return pid;
  }
  // Waits until the process holds a file open whose name contains what
  // and which has no name on disk any more ("(deleted)").
  bool WaitForHeld(pid_t pid, const std::string &what) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    for (int i = 0; i < 1000; ++i) {
      for (int fd = 0; fd < 64; ++fd) {
        char target[4096];
        ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string t(target, static_cast<size_t>(n));
        if (t.find(what) != std::string::npos && t.find("(deleted)") != std::string::npos)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The processes whose parent is pid (a batch's workers).
  static std::vector<pid_t> Children(pid_t parent) {
    std::vector<pid_t> found;
    for (const std::string &entry : testing_util::FolderEntries("/proc")) {
      if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = ReadFile("/proc/" + entry + "/stat");
      size_t paren = stat.rfind(')');  // the command's name may hold anything
      if (paren == std::string::npos) continue;
      std::istringstream rest(stat.substr(paren + 1));
      char state = 0;
      long ppid = 0;
      if (rest >> state >> ppid && ppid == parent) found.push_back(std::stoi(entry));
    }
    return found;
  }
  // Waits until pid has ended (or is a zombie: it has closed everything).
  static bool WaitForEnd(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
      std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
      size_t paren = stat.rfind(')');
      if (paren == std::string::npos || stat.compare(paren + 1, 3, " Z ") == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Ends a tool that did not reach the awaited state, so that no test
  // leaves a process behind.
  static void Abandon(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Waits until a thread of pid is blocked in a read or a write (of the
  // pipe that stalls), so that the signal comes in the middle of the
  // conversion and not while the tool is still busy with what it was given.
  static bool WaitForStall(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    for (int i = 0; i < 1000; ++i) {
      for (const std::string &task : testing_util::FolderEntries(tasks)) {
        // The number of the call the thread is blocked in, or "running".
        std::istringstream call(ReadFile(tasks + task + "/syscall"));
        long number = -1;
        if (call >> number && (number == SYS_read || number == SYS_write)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void StopAndCheck(pid_t pid) {
    if (!WaitForStall(pid)) {
      Abandon(pid);
      FAIL() << "the tool never waited on its pipe";
    }
    ASSERT_EQ(kill(pid, GetParam()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;  // ended by the signal: 128 + n in a shell
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_TRUE(Leftovers().empty());
  }
};

// Both ways the filter writes a database: in place, into the output's own
// file (still without a name in the output's folder), and staged in a
// private folder of the temporary folder whose file has lost its name (a
// zTXT is made of the PalmDOC written there).
TEST_P(ToolStopped, ExportLeavesNothing) {
  struct Case {
    std::vector<std::string> options;
    std::string held;  // in the name of the database being written
  } cases[] = {{{}, File("out") + "/"}, {{"--database", "ztxt"}, "/.palmdoc-"}};
  ASSERT_EQ(::mkfifo(File("slow.txt").c_str(), 0600), 0);
  ::mkdir(File("out").c_str(), 0700);
  for (const Case &c : cases) {
    // The sets are given: finding the input's would read ahead further
    // than is written, and choosing the book's would read the whole text
    // first.
    std::vector<std::string> args = {"export", "-q", "-i", "UTF-8", "-e", "WINDOWS-1252"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"slow.txt", "-o", "out/book.pdb"});
    pid_t pid = Start(args);
    int in = ::open(File("slow.txt").c_str(), O_RDWR);  // does not wait for the reader
    ASSERT_GE(in, 0);
    // Less than a pipe holds, so the write never waits; then nothing more.
    ASSERT_EQ(::write(in, text_.data(), 60000), 60000);
    if (!WaitForHeld(pid, c.held)) {
      Abandon(pid);
      FAIL() << "the export never held its output without a name: " << c.held;
    }
    StopAndCheck(pid);
    ::close(in);
    EXPECT_TRUE(testing_util::FolderEntries(File("out")).empty()) << c.held;
  }
}

TEST_P(ToolStopped, ImportLeavesNothing) {
  ASSERT_EQ(Sh("$P export -q in.txt -o book.pdb"), 0);
  ASSERT_EQ(::mkfifo(File("slow-out.txt").c_str(), 0600), 0);
  // A reader that never reads: the tool fills the pipe and waits.
  int reader = ::open(File("slow-out.txt").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  pid_t pid = Start({"import", "-q", "book.pdb", "-o", "slow-out.txt"});
  if (!WaitForHeld(pid, "$QM")) {  // the filter's temporary text
    Abandon(pid);
    FAIL() << "the import never held its temporary text without a name";
  }
  StopAndCheck(pid);
  ::close(reader);
}

// A batch stopped while its workers wait for their inputs: the signal is
// passed to them (SIGKILL cannot be: the workers are told by the kernel when
// their parent dies), and nothing of any output is left.
TEST_P(ToolStopped, BatchLeavesNothing) {
  ::mkdir(File("out").c_str(), 0700);
  std::vector<int> inputs;
  for (const char *name : {"slow1.txt", "slow2.txt"})
    ASSERT_EQ(::mkfifo(File(name).c_str(), 0600), 0);
  // The sets are given, as for ExportLeavesNothing: each worker then
  // writes its database while its input is still coming.
  pid_t pid = Start({"export", "-q", "-i", "UTF-8", "-e", "WINDOWS-1252", "-j", "2", "slow1.txt",
                     "slow2.txt", "-d", "out"});
  for (const char *name : {"slow1.txt", "slow2.txt"}) {
    int in = ::open(File(name).c_str(), O_RDWR);
    ASSERT_GE(in, 0);
    ASSERT_EQ(::write(in, text_.data(), 60000), 60000);
    inputs.push_back(in);
  }
  // Stopped only once both workers are writing their databases, so that
  // there is something to leave behind.
  std::vector<pid_t> workers;
  for (int i = 0; i < 1000 && workers.size() < 2; ++i) {
    workers = Children(pid);
    if (workers.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (workers.size() != 2) {
    Abandon(pid);
    FAIL() << "the batch never had its two workers";
  }
  for (pid_t worker : workers) {
    if (!WaitForHeld(worker, File("out") + "/")) {
      Abandon(pid);
      FAIL() << "a worker never held its output without a name";
    }
  }
  ASSERT_EQ(kill(pid, GetParam()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());
  // The batch waits for its workers, but cannot when it is killed: they are
  // then told by the kernel and remove what they held before they end.
  for (pid_t worker : workers) EXPECT_TRUE(WaitForEnd(worker)) << "worker " << worker;
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_TRUE(testing_util::FolderEntries(File("out")).empty());
  for (int in : inputs) ::close(in);
}

INSTANTIATE_TEST_SUITE_P(Signals, ToolStopped, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL),
                         [](const testing::TestParamInfo<int> &i) {
                           return std::string(sigabbrev_np(i.param));
                         });

}  // namespace
