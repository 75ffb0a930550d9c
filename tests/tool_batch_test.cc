// Whole folders at once: `export`, `import` and `info` over many files, in
// parallel workers, with the same outputs whatever their number, failures
// reported and counted, and outputs that exist kept under --no-clobber.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_util.h"
#include "tests/support/tool_runner.h"
#include "tool/batch/batch.h"

namespace {

using testing_util::FileExists;
using testing_util::FolderEntries;
using testing_util::ReadFile;
using testing_util::WriteFile;
using tool_runner::Quote;
using tool_runner::Result;
using tool_runner::Tool;

class Batch : public Tool {
 protected:
  // Thirty books in in/ and in/sub/, and one that is not UTF-8.
  void MakeShelf() {
    ::mkdir(File("in").c_str(), 0755);
    ::mkdir(File("in/sub").c_str(), 0755);
    for (int i = 1; i <= 30; ++i) {
      std::string text = "Chapter 1\nBook " + std::to_string(i) + "\n";
      for (int k = 0; k < i * 20; ++k) text += "A line of book " + std::to_string(i) + ".\n";
      WriteFile(File((i % 3 ? "in/" : "in/sub/") + std::to_string(i) + ".txt"), text);
    }
    WriteFile(File("in/sub/bad.txt"), "Caf\xE9\n");
    WriteFile(File("in/cover.jpg"), "not taken: not a text\n");
  }
  // The files of a folder tree and their bytes.
  std::vector<std::pair<std::string, std::string>> Tree(const std::string &folder) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string &name : FolderEntries(File(folder))) {
      std::string path = folder + "/" + name;
      struct stat st;
      ::stat(File(path).c_str(), &st);
      if (S_ISDIR(st.st_mode)) {
        for (auto &entry : Tree(path)) out.push_back(entry);
      } else {
        out.push_back({path.substr(path.find('/') + 1), ReadFile(File(path))});
      }
    }
    return out;
  }
};

TEST_F(Batch, SameOutputsWhateverTheWorkersAndTheBadOneReported) {
  MakeShelf();
  Result one = Run("export -r in -d out1 -j 1 -i UTF-8 -b '^Chapter'");
  Result eight = Run("export -r in -d out8 -j 8 -i UTF-8 -b '^Chapter'");
  for (const Result &r : {one, eight}) {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("palmdoc: in/sub/bad.txt: line 1, column 4: byte 0xE9 is not valid UTF-8"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("palmdoc: export: 30 converted, 0 with characters changed, 1 failed, 0 "
                         "skipped, 1 not taken (1 not an input of export: -v names it) in "),
              std::string::npos)
        << r.err;
  }
  auto tree = Tree("out1");
  EXPECT_EQ(tree.size(), 30u);
  EXPECT_EQ(tree, Tree("out8"));
  // The layout is kept, the names follow the inputs.
  EXPECT_TRUE(FileExists(File("out1/1.pdb")));
  EXPECT_TRUE(FileExists(File("out1/sub/3.pdb")));
  EXPECT_FALSE(FileExists(File("out1/sub/bad.pdb")));
  EXPECT_TRUE(Leftovers().empty());

  // And back: every database to text, the same as one at a time.
  ASSERT_EQ(Run("import -r out1 -d back -j 4").status, 0);
  EXPECT_EQ(ReadFile(File("back/sub/6.txt")), ReadFile(File("in/sub/6.txt")));
  EXPECT_EQ(Run("import out1/2.pdb").out, ReadFile(File("back/2.txt")));
}

// What cannot be converted is said at its turn and counted, and the others
// go on: a folder among the inputs (without -r), files whose characters the
// book's set lacks (converted, counted apart), a file that fails.
struct Shelf {
  const char *name;
  std::string args;
  int status;
  std::vector<std::string> said;  // in stderr, in this order
  std::vector<std::string> written;
};
void PrintTo(const Shelf &c, std::ostream *os) { *os << c.name; }

class BatchShelf : public Batch, public testing::WithParamInterface<Shelf> {};

TEST_P(BatchShelf, EachReportedAndCounted) {
  const Shelf &c = GetParam();
  ::mkdir(File("in").c_str(), 0755);
  ::mkdir(File("in/folder").c_str(), 0755);
  WriteFile(File("in/folder/inner.txt"), "inside\n");
  WriteFile(File("in/a.txt"), "plain\n");
  WriteFile(File("in/b.txt"), "also plain\n");
  WriteFile(File("in/cjk.txt"), "\xE4\xB8\xAD\xE6\x96\x87 two\n");  // no form in Windows-1252
  WriteFile(File("in/bad.txt"), "Caf\xE9\n");                       // not UTF-8
  // "CafÃ©": in Windows-1252 its bytes are UTF-8, which an import takes.
  WriteFile(File("in/moj.txt"), "Caf\xC3\x83\xC2\xA9\n");
  ASSERT_EQ(Run("export -q -i UTF-8 -e WINDOWS-1252 in/a.txt -o a.pdb").status, 0);
  // A shelf of Palm books: a zTXT book, a PalmDOC database named .pdb and
  // one named .prc, a Mobipocket book (its type and creator at byte 60),
  // and a picture.
  ::mkdir(File("books").c_str(), 0755);
  ASSERT_EQ(Run("export -q -i UTF-8 --database ztxt in/b.txt -o books/z.pdb").status, 0);
  std::string palmdoc = ReadFile(File("a.pdb"));
  WriteFile(File("books/a.pdb"), palmdoc);
  WriteFile(File("books/b.prc"), palmdoc);
  WriteFile(File("books/m.prc"), std::string(palmdoc).replace(60, 8, "BOOKMOBI"));
  WriteFile(File("books/pic.png"), "\x89PNG\r\n\x1a\n");
  Result r = Run(c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  size_t at = 0;
  for (const std::string &s : c.said) {
    size_t found = r.err.find(s, at);
    EXPECT_NE(found, std::string::npos) << "'" << s << "' (in order) in:\n" << r.err;
    if (found != std::string::npos) at = found + s.size();
  }
  std::vector<std::string> written = FolderEntries(File("out"));
  EXPECT_EQ(written, c.written);
  EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchShelf,
    testing::Values(
        Shelf{"folder_among_the_inputs",
              "export -j 2 -i UTF-8 in/a.txt in/folder in/b.txt -d out",
              1,
              {"palmdoc: in/folder: is a directory (-r converts the files of folders)\n",
               "palmdoc: export: 2 converted, 0 with characters changed, 1 failed, 0 skipped"},
              {"a.pdb", "b.pdb"}},
        Shelf{"characters_replaced_counted_apart",
              "export -j 1 -i UTF-8 -e WINDOWS-1252 in/a.txt in/cjk.txt -d out",
              0,
              {"palmdoc: in/cjk.txt: 2 characters have no form in WINDOWS-1252",
               "palmdoc: export: 1 converted, 1 with characters changed, 0 failed, 0 skipped"},
              {"a.pdb", "cjk.pdb"}},
        Shelf{"read_back_otherwise_counted_apart",
              "export -j 1 -i UTF-8 -e WINDOWS-1252 in/a.txt in/moj.txt -d out",
              0,
              {"palmdoc: out/moj.pdb: reads back as UTF-8, not WINDOWS-1252: 1 word would read "
               "differently (the first: 'Caf\xC3\x83\xC2\xA9' as 'Caf\xC3\xA9'); import with "
               "--encoding WINDOWS-1252\n",
               "palmdoc: export: 1 converted, 1 with characters changed, 0 failed, 0 skipped"},
              {"a.pdb", "moj.pdb"}},
        Shelf{"all_three",
              "export -j 4 -i UTF-8 -e WINDOWS-1252 in/folder in/cjk.txt in/bad.txt in/a.txt "
              "-d out",
              1,
              {"palmdoc: in/folder: is a directory",
               "palmdoc: export: 1 converted, 1 with characters changed, 2 failed, 0 skipped"},
              {"a.pdb", "cjk.pdb"}},
        // The Palm books are taken; a PalmDOC database (import's to read) and
        // a kind the tool does not read are said and counted as not taken,
        // the picture counted, and none of them fails the batch.
        Shelf{"export_takes_palm_books",
              "export -r -j 1 books -d out",
              0,
              {"palmdoc: books/a.pdb: is a PalmDOC database; to read it: palmdoc import "
               "books/a.pdb; not taken\n",
               "palmdoc: books/b.prc: is a PalmDOC database; to read it: palmdoc import "
               "books/b.prc; not taken\n",
               "palmdoc: books/m.prc: is a Mobipocket book, not a text (calibre and mobitool "
               "read it); export reads texts and documents; not taken\n",
               "palmdoc: export: 1 converted, 0 with characters changed, 0 failed, 0 skipped, 4 "
               "not taken (1 not an input of export: -v names it) in "},
              {"z.pdb"}},
        Shelf{"verbose_names_the_files_not_taken",
              "export -r -v -j 1 books -d out",
              0,
              {"palmdoc: books/pic.png: not taken (not an input of export)\n",
               "palmdoc: export: 1 converted, 0 with characters changed, 0 failed, 0 skipped, 4 "
               "not taken in "},
              {"z.pdb"}},
        // .prc is taken as .pdb is; a Mobipocket book is not import's.
        Shelf{"import_takes_prc",
              "import -r -j 1 books -d out",
              0,
              {"palmdoc: books/m.prc: not a PalmDOC database (type 'BOOK', creator 'MOBI': a "
               "Mobipocket book; calibre and mobitool read it); not taken\n",
               "palmdoc: import: 3 converted, 0 with characters changed, 0 failed, 0 skipped, 2 "
               "not taken (1 not an input of import: -v names it) in "},
              {"a.txt", "b.txt", "z.txt"}},
        Shelf{"import_of_a_folder",
              "import a.pdb in/folder -d out",
              1,
              {"palmdoc: in/folder: is a directory (-r converts the files of folders)\n",
               "palmdoc: import: 1 converted, 0 with characters changed, 1 failed, 0 skipped"},
              {"a.txt"}}),
    [](const testing::TestParamInfo<Shelf> &i) { return std::string(i.param.name); });

// A worker stopped by a signal that the batch did not send (a user's kill,
// the system's out-of-memory killer) is reported as interrupted; the batch
// goes on with the next file and fails at the end.
TEST_F(Batch, WorkerInterruptedIsSaidAndTheRestGoesOn) {
  ASSERT_EQ(::mkfifo(File("slow.txt").c_str(), 0600), 0);
  WriteFile(File("a.txt"), "plain\n");
  std::string err = File("err.log");
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir_.path().c_str()) != 0) ::_exit(127);
    int log = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(log, STDERR_FILENO);
    ::execl(PALMDOC_TOOL, PALMDOC_TOOL, "export", "-q", "-j", "1", "-i", "UTF-8", "slow.txt",
            "a.txt", "-d", "out", static_cast<char *>(nullptr));
    ::_exit(127);
  }
  // The FIFO opened for both ends here, so the worker's open does not wait;
  // nothing is written, so its read does.
  int fifo = ::open(File("slow.txt").c_str(), O_RDWR);
  ASSERT_GE(fifo, 0);
  // The worker: the batch's child once it holds the FIFO open.
  pid_t worker = 0;
  for (int i = 0; i < 1000 && worker == 0; ++i) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    pid_t child = 0;
    if (children >> child) {
      std::string fds = "/proc/" + std::to_string(child) + "/fd/";
      for (int fd = 0; fd < 64 && worker == 0; ++fd) {
        char target[4096];
        ssize_t n = ::readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n > 0 &&
            std::string(target, static_cast<size_t>(n)).find("slow.txt") != std::string::npos)
          worker = child;
      }
    }
    if (worker == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (worker == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    FAIL() << "the worker never opened its input";
  }
  ASSERT_EQ(::kill(worker, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(fifo);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string said = ReadFile(err);
  EXPECT_NE(said.find("palmdoc: slow.txt: interrupted (signal INT); not converted\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("1 converted, 0 with characters changed, 1 failed, 0 skipped"),
            std::string::npos)
      << said;
  EXPECT_EQ(FolderEntries(File("out")), std::vector<std::string>{"a.pdb"});
}

// A batch ended by SIGINT or SIGTERM at any point of its work leaves
// nothing in its temporary folder, no private name beside its outputs, and
// only whole outputs. Each round sends the signal at another point: once
// the outputs folder holds as many finished files as the round's number,
// while the workers keep making, unnaming and removing their temporary
// files; the rounds go round exports and imports, and the fallbacks a
// system may need (no nameless files, no links to descriptors).
TEST_F(Batch, StoppedAtAnyPointLeavesNothing) {
  constexpr int kInputs = 48, kRounds = 40;
  ::mkdir(File("in").c_str(), 0755);
  std::string text = ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt");
  std::string texts, books;
  for (int i = 1; i <= kInputs; ++i) {
    WriteFile(File("in/" + std::to_string(i) + ".txt"), text.substr(0, 1500 * i));
    texts += " in/" + std::to_string(i) + ".txt";
    books += " books/" + std::to_string(i) + ".pdb";
  }
  const std::string commands[] = {"export -q -j 8 -i UTF-8" + texts + " -d ",
                                  "import -q -j 8" + books + " -d "};
  ASSERT_EQ(Run(commands[0] + "books").status, 0);
  ASSERT_EQ(Run(commands[1] + "texts").status, 0);
  const std::string whole[] = {"books", "texts"};
  for (const std::string &folder : whole)
    ASSERT_EQ(FolderEntries(File(folder)).size(), static_cast<size_t>(kInputs)) << folder;

  const char *kFallbacks[] = {"", "nameless", "links", "nameless,links"};
  // The files finished so far: the names that are not private ones.
  auto finished = [this](const std::string &folder) {
    size_t n = 0;
    for (const std::string &name : FolderEntries(File(folder))) n += name[0] != '.';
    return n;
  };
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int sig = round % 2 ? SIGTERM : SIGINT, command = round / 2 % 2;
    const std::string tmp = File("tmp"), out = "out" + std::to_string(round);
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::setenv("PALMDOC_TEST_FALLBACK", kFallbacks[round % 4], 1);
      if (::chdir(dir_.path().c_str()) != 0) ::_exit(127);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      std::string line = "exec " + Quote(PALMDOC_TOOL) + " " + commands[command] + out;
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    for (int poll = 0; poll < 20000 && finished(out) < static_cast<size_t>(round); ++poll)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Ended by the signal, or done before it came.
    if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), sig);
    else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(FolderEntries(tmp), std::vector<std::string>{});
    for (const std::string &name : FolderEntries(File(out)))
      EXPECT_EQ(ReadFile(File(out + "/" + name)), ReadFile(File(whole[command] + "/" + name)))
          << name;
    ASSERT_EQ(std::system(("rm -rf " + Quote(tmp) + " " + Quote(File(out))).c_str()), 0);
  }
}

TEST_F(Batch, NoClobberSkipsWhatExists) {
  MakeShelf();
  ASSERT_EQ(Run("export in/1.txt in/2.txt -d out").status, 0);
  WriteFile(File("out/2.pdb"), "kept");
  Result r = Run("export in/1.txt in/2.txt in/4.txt -d out --no-clobber");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("1 converted, 0 with characters changed, 0 failed, 2 skipped"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(File("out/2.pdb")), "kept");
  EXPECT_TRUE(FileExists(File("out/4.pdb")));
  // One file with -o, too.
  r = Run("export in/1.txt -o out/2.pdb --no-clobber");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(File("out/2.pdb")), "kept");
}

TEST_F(Batch, FormatsInfoAndUsage) {
  MakeShelf();
  ASSERT_EQ(Run("export in/1.txt in/2.txt -d db").status, 0);
  ASSERT_EQ(Run("import db/1.pdb db/2.pdb -d pages --to html").status, 0);
  EXPECT_EQ(ReadFile(File("pages/2.html")).rfind("<!DOCTYPE html>", 0), 0u);
  ASSERT_EQ(Run("import db/1.pdb db/2.pdb -d books --to epub").status, 0);
  EXPECT_TRUE(FileExists(File("books/1.epub")));

  // info: a block a file; JSON Lines; a bad one fails the run.
  Result info = Run("info db/1.pdb db/2.pdb");
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("\n\nfile:          db/2.pdb"), std::string::npos) << info.out;
  Result json = Run("info --json db/1.pdb in/1.txt db/2.pdb");
  EXPECT_EQ(json.status, 1);
  size_t lines = 0;
  for (char c : json.out) lines += c == '\n';
  EXPECT_EQ(lines, 3u);

  EXPECT_EQ(Run("export in/1.txt in/2.txt").status, 2);  // several need -d
  EXPECT_EQ(Run("export in/1.txt in/2.txt -d x -o y.pdb").status, 2);
  EXPECT_EQ(Run("export in/1.txt -d x -j 0").status, 2);
  EXPECT_EQ(Run("export in/1.txt in/2.txt -d x --title T").status, 2);
  // Two inputs that would write one output: said before anything is done.
  WriteFile(File("in/sub/1.txt"), "x\n");
  Result clash = Run("export in/1.txt in/sub/1.txt -d clash");
  EXPECT_EQ(clash.status, 1);
  EXPECT_NE(clash.err.find("in/sub/1.txt: would write clash/1.pdb, as in/1.txt does"),
            std::string::npos)
      << clash.err;
  EXPECT_FALSE(FileExists(File("clash")));
}

// The default number of workers is the processors the tool may run on: a
// batch started under taskset or in a container limited to two processors
// starts two workers, not one a processor of the machine.
TEST(BatchWorkers, DefaultFollowsTheProcessorsAllowed) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
  for (size_t keep : {size_t{1}, size_t{2}}) {
    if (allowed.size() < keep) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t i = 0; i < keep; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(tool::Processors(), static_cast<int>(keep));
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(tool::Processors(), static_cast<int>(allowed.size()));
}

}  // namespace
