// The command line's conventions: the nearest command or option for a
// misspelling, one meaning for a short option, a file given to the command
// that does not read it, and an output name that names no format.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "tests/support/tool_runner.h"
#include "tool/commands/options.h"

namespace {

using testing_util::FileExists;
using testing_util::ReadFile;
using testing_util::WriteFile;
using tool_runner::Result;
using tool_runner::Tool;

TEST(Nearest, SuggestsOnlyALikelyMisspelling) {
  const std::vector<std::string> commands = {"identify", "info", "import", "export"};
  const std::vector<std::string> options = {"--title", "--to", "--output", "--salvage", "--json"};
  static const struct {
    const char *word;
    const std::vector<std::string> *candidates;
    const char *nearest;
  } kCases[] = {
      {"exprot", &commands, "export"},    {"imoprt", &commands, "import"},
      {"inf", &commands, "info"},         {"identfy", &commands, "identify"},
      {"frobnicate", &commands, ""},      {"x", &commands, ""},
      {"--titel", &options, "--title"},   {"--salvge", &options, "--salvage"},
      {"--ouptut", &options, "--output"}, {"--jsno", &options, "--json"},
      {"--frobnicate", &options, ""},     {"--t", &options, "--to"},
  };
  for (const auto &c : kCases) EXPECT_EQ(tool::Nearest(c.word, *c.candidates), c.nearest) << c.word;
}

class CommandLine : public Tool {
 protected:
  void SetUp() override {
    WriteFile(File("in.txt"), "Chapter 1\nIn the beginning.\n");
    ASSERT_EQ(Run("export -q in.txt -o book.pdb").status, 0);
    ASSERT_EQ(Run("import -q book.pdb -o book.epub").status, 0);
    WriteFile(File("epub.pdb"), ReadFile(File("book.epub")));
    ASSERT_EQ(Run("export -q in.txt -o 'my book.pdb'").status, 0);
    // A database of another kind: its type and creator at byte 60.
    std::string other = ReadFile(File("book.pdb"));
    other.replace(60, 8, "BOOKMOBI");
    WriteFile(File("book.prc"), other);
  }
};

// Each mistake: its command line, what it reads on standard input (a file of
// the fixture, or nothing), its status and its whole standard error, which is
// the contract: nothing else is said, and nothing is written.
TEST_F(CommandLine, MistakesSayWhatToTypeAndWriteNothing) {
  static const struct {
    const char *args;
    const char *input;  // standard input, or nullptr
    int status;
    const char *err;
  } kCases[] = {
      {"exprot in.txt -o out.pdb", nullptr, 2,
       "palmdoc: unknown command 'exprot'; did you mean 'export'?\n"
       "Try 'palmdoc --help'.\n"},
      {"help imoprt", nullptr, 2,
       "palmdoc: help: unknown command 'imoprt'; did you mean 'import'?\n"
       "Try 'palmdoc --help'.\n"},
      {"frobnicate", nullptr, 2,
       "palmdoc: unknown command 'frobnicate'\n"
       "Try 'palmdoc --help'.\n"},
      {"export --titel T in.txt -o out.pdb", nullptr, 2,
       "palmdoc: export: unknown option '--titel'; did you mean '--title'?\n"
       "Try 'palmdoc export --help'.\n"},
      {"import --salvgae book.pdb -o out.txt", nullptr, 2,
       "palmdoc: import: unknown option '--salvgae'; did you mean '--salvage'?\n"
       "Try 'palmdoc import --help'.\n"},
      {"info --jsno book.pdb", nullptr, 2,
       "palmdoc: info: unknown option '--jsno'; did you mean '--json'?\n"
       "Try 'palmdoc info --help'.\n"},
      {"info -j 8 book.pdb", nullptr, 2,
       "palmdoc: info: unknown option '-j'; --json has no short form\n"
       "Try 'palmdoc info --help'.\n"},
      // Every command names itself and its own help.
      {"identify --no-such-option x", nullptr, 2,
       "palmdoc: identify: unknown option '--no-such-option'\n"
       "Try 'palmdoc identify --help'.\n"},
      {"info --no-such-option x", nullptr, 2,
       "palmdoc: info: unknown option '--no-such-option'\n"
       "Try 'palmdoc info --help'.\n"},
      {"import --no-such-option x", nullptr, 2,
       "palmdoc: import: unknown option '--no-such-option'\n"
       "Try 'palmdoc import --help'.\n"},
      {"export --no-such-option x", nullptr, 2,
       "palmdoc: export: unknown option '--no-such-option'\n"
       "Try 'palmdoc export --help'.\n"},
      {"export in.txt", nullptr, 2,
       "palmdoc: export: -o OUT is required\n"
       "Try 'palmdoc export --help'.\n"},
      {"import", nullptr, 2,
       "palmdoc: import: give an input file (or -)\n"
       "Try 'palmdoc import --help'.\n"},
      // A value an option does not take is named with what it takes.
      {"export in.txt -o out.pdb --database foo", nullptr, 2,
       "palmdoc: export: --database takes palmdoc or ztxt, not 'foo'\n"
       "Try 'palmdoc export --help'.\n"},
      {"export -d out -j 0 in.txt", nullptr, 2,
       "palmdoc: export: --jobs takes a number of workers from 1 to 4096, not '0'\n"
       "Try 'palmdoc export --help'.\n"},
      {"export in.txt -o out.pdb -p vms", nullptr, 2,
       "palmdoc: export: --platform takes palm, win, mac, dos or unix, not 'vms'\n"
       "Try 'palmdoc export --help'.\n"},
      // A set that does not keep ASCII as it is cannot be a PalmDOC text's.
      {"import book.pdb -o out.txt --encoding UTF-16", nullptr, 2,
       "palmdoc: import: --encoding: a PalmDOC text keeps ASCII as it is; 'UTF-16' is not such a "
       "set (WINDOWS-1252, CP1251, UTF-8, SHIFT_JIS, ... are)\n"
       "Try 'palmdoc import --help'.\n"},
      {"import book.pdb -o out.txt --encoding IBM037", nullptr, 2,
       "palmdoc: import: --encoding: a PalmDOC text keeps ASCII as it is; 'IBM037' is not such a "
       "set (WINDOWS-1252, CP1251, UTF-8, SHIFT_JIS, ... are)\n"
       "Try 'palmdoc import --help'.\n"},
      {"import book.pdb -o out.docx", nullptr, 2,
       "palmdoc: import: out.docx: its extension names no format import writes (.html, .htm, "
       ".epub, .tokens; .txt or none for text); --to gives the format\n"
       "Try 'palmdoc import --help'.\n"},
      {"export in.txt -o out.docx", nullptr, 2,
       "palmdoc: export: out.docx: its extension names no format export writes (.pdb for "
       "PalmDOC, .txt or none for plain text); --platform gives it\n"
       "Try 'palmdoc export --help'.\n"},
      // One input with -r: what -r needs, not "several inputs".
      {"export -r in.txt -o x.pdb", nullptr, 2,
       "palmdoc: export: -r writes into -d OUTDIR (-o names one output)\n"
       "Try 'palmdoc export --help'.\n"},
      // A PalmDOC database is not pointed back at export.
      {"import book.pdb -o x.pdb", nullptr, 2,
       "palmdoc: import: x.pdb: its extension names no format import writes (.html, .htm, "
       ".epub, .tokens; .txt or none for text); --to gives the format; book.pdb is already a "
       "PalmDOC database (-o x.pdb with --to text would write its text under that name)\n"
       "Try 'palmdoc import --help'.\n"},
      // A file given to the command that does not read it.
      {"export book.pdb -o out.pdb", nullptr, 1,
       "palmdoc: book.pdb: is a PalmDOC database; to read it: palmdoc import book.pdb\n"},
      {"export 'my book.pdb' -o out.txt", nullptr, 1,
       "palmdoc: my book.pdb: is a PalmDOC database; to read it: palmdoc import 'my book.pdb'\n"},
      {"export book.prc -o out.pdb", nullptr, 1,
       "palmdoc: book.prc: is a Mobipocket book, not a text (calibre and mobitool read it); "
       "export reads texts and documents\n"},
      {"import book.epub -o out.txt", nullptr, 1,
       "palmdoc: book.epub: is an EPUB book, not a PalmDOC database; to make one of it: palmdoc "
       "export book.epub -o book.pdb\n"},
      // Named .pdb, the command offered first gives it its own name.
      {"import epub.pdb -o out.txt", nullptr, 1,
       "palmdoc: epub.pdb: is an EPUB book, not a PalmDOC database; to make one of it: mv "
       "epub.pdb epub.epub && palmdoc export epub.epub -o epub.pdb\n"},
      {"import - -o out.txt", "in.txt", 1,
       "palmdoc: standard input: not a PalmDOC database (too short for a database header)\n"},
  };
  for (const auto &c : kCases) {
    Result r = Run(c.args, c.input ? File(c.input) : "");
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    for (const char *output : {"out.pdb", "out.txt", "out.docx"})
      EXPECT_FALSE(FileExists(File(output))) << c.args << " wrote " << output;
  }
  EXPECT_TRUE(Leftovers().empty());
}

// What the mistakes above are not: a format given by its option, -j as
// --jobs, the long --json, and a PalmDOC read as text when --from says so.
TEST_F(CommandLine, TheFormatOptionAndTheRightCommandAreTaken) {
  Result html = Run("import -q book.pdb -o out.docx --to html");
  EXPECT_EQ(html.status, 0) << html.err;
  EXPECT_EQ(ReadFile(File("out.docx")).rfind("<!DOCTYPE html>", 0), 0u);
  Result text = Run("export -q in.txt -o out.doc -p unix");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(ReadFile(File("out.doc")), ReadFile(File("in.txt")));
  EXPECT_EQ(Run("import -q -j 2 -d jobs book.pdb").status, 0);
  EXPECT_TRUE(FileExists(File("jobs/book.txt")));
  Result json = Run("info --json book.pdb");
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out.rfind("{\"file\":\"book.pdb\"", 0), 0u) << json.out;
  EXPECT_EQ(Run("export -q book.epub -o from-epub.pdb").status, 0);
  // A text with a database's codes where a header has them is a text.
  std::string codes(60, 'x');
  codes += "TEXtREAdappl and more text\n";
  WriteFile(File("codes.txt"), codes);
  Result plain = Run("export -q -i UTF-8 codes.txt -o codes-out.txt");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(ReadFile(File("codes-out.txt")), codes);
  EXPECT_EQ(Run("import -q book.pdb -o plain").status, 0);  // no extension: text
  EXPECT_EQ(ReadFile(File("plain")), ReadFile(File("in.txt")));
}

// Telling a file's kind reads nothing of a named pipe: every byte of it
// reaches the conversion.
TEST_F(CommandLine, APipeByNameKeepsItsFirstBytes) {
  std::string text;
  for (int i = 1; i <= 20; ++i)
    text += "Line " + std::to_string(i) + " of a text read from a pipe.\n";
  WriteFile(File("piped.txt"), text);
  ASSERT_EQ(::mkfifo(File("in.fifo").c_str(), 0600), 0);
  std::string cmd = "cd " + tool_runner::Quote(File("")) + " && (cat piped.txt > in.fifo &) && " +
                    tool_runner::Quote(PALMDOC_TOOL) +
                    " export -q -p unix -i UTF-8 in.fifo -o out.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(ReadFile(File("out.txt")), text);
}

}  // namespace
