// Whole folders at once: `export`, `import` and `info` over many files, in
// parallel workers, with the same outputs whatever their number, failures
// reported and counted, and outputs that exist kept under --no-clobber.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "tests/support/tool_runner.h"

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
    EXPECT_NE(r.err.find("palmdoc: export: 30 converted, 1 failed, 0 skipped in "),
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

TEST_F(Batch, NoClobberSkipsWhatExists) {
  MakeShelf();
  ASSERT_EQ(Run("export in/1.txt in/2.txt -d out").status, 0);
  WriteFile(File("out/2.pdb"), "kept");
  Result r = Run("export in/1.txt in/2.txt in/4.txt -d out --no-clobber");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("1 converted, 0 failed, 2 skipped"), std::string::npos) << r.err;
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

}  // namespace
