// The failure paths of the filter, run by making the platform seam fail:
// the Nth open, read, write, seek or allocation, or a size beyond 32 bits.
// One table through the entry points (result code, nothing left in the
// temporary folder, no output, the input untouched) and one through the
// tool (exit status and message as well). Test builds only.
#include "support/fault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "entry/options.h"
#include "export/scratch.h"
#include "palmdoc/document_model.h"
#include "tests/support/test_util.h"

namespace pd {
namespace {

using fault::Op;
using testing_util::Bytes;
using testing_util::FileExists;
using testing_util::LinkedFilter;
using testing_util::PdbBuilder;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

enum class Job { kImport, kExportText, kExportPalm };

struct FaultCase {
  const char *name;
  Job job;
  Op op;
  int nth;
  int error;
  int16_t result;
  // The import reads a book larger than the file object's buffer (640 KB
  // of text in stored records) instead of the sample: one whose records
  // are read after its header, and whose text is written and read back in
  // many blocks. The export writes a document of 90 KB instead of 2 KB,
  // more than one block of its gathered text.
  bool largeBook = false;
};

// 160 stored records of 4096 bytes of Genesis, repeated as needed.
std::string LargeBook() {
  std::string genesis = ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt");
  constexpr uint16_t kRecords = 160;
  constexpr size_t kRecordSize = 4096;
  std::string text;
  while (text.size() < kRecords * kRecordSize) text += genesis;
  PdbBuilder b;
  b.records.push_back(testing_util::Record0(1, kRecords * kRecordSize, kRecords));
  for (size_t k = 0; k < kRecords; ++k) {
    const char *at = text.data() + k * kRecordSize;
    b.records.push_back(Bytes(at, at + kRecordSize));
  }
  return testing_util::ToString(b.Build());
}

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class Faults : public testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override { Options() = ExportOptions{}; }
  void TearDown() override {
    fault::Disarm();
    Options() = ExportOptions{};
  }
  // A document of a few paragraphs, longer than one output buffer, or of
  // many.
  static void Script(sdm::ScriptedSource *src, int paragraphs) {
    src->Begin(SDM_GROUP_DOCUMENT);
    for (int i = 0; i < paragraphs; ++i)
      src->Begin(SDM_GROUP_PARAGRAPH)
          .Text("In the beginning God created the heaven and the earth.")
          .End();
    src->End();
  }
  TempDir dir_;
};

TEST_P(Faults, FailCleanlyThroughTheEntryPoints) {
  const FaultCase &c = GetParam();
  std::string sample =
      c.largeBook ? LargeBook() : ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis-start.pdb");
  std::string input = dir_.File("in.pdb");
  WriteFile(input, sample);
  std::string output = dir_.File(c.job == Job::kExportPalm ? "Out.pdb" : "out.txt");
  int16_t result = 0;
  fault::Arm(c.op, c.nth, c.error);
  if (c.job == Job::kImport) {
    sdm::Recorder recorder;
    driver::ImportJob job;
    job.path = input;
    job.sink = &recorder;
    result = driver::RunImport(LinkedFilter(), job).Result();
  } else {
    if (c.job == Job::kExportPalm) Options().palmDocOutput = 1;
    sdm::ScriptedSource src;
    Script(&src, c.largeBook ? 1600 : 40);
    driver::ExportJob job;
    job.path = output;
    job.source = &src;
    result = driver::RunExport(LinkedFilter(), job).Result();
  }
  EXPECT_TRUE(fault::Fired());
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
  EXPECT_FALSE(FileExists(output));  // a failed export leaves no output
  EXPECT_EQ(ReadFile(input), sample);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    testing::Values(
        // Import: the database, the temporary text, memory, a size past 32 bits.
        FaultCase{"import_open_database", Job::kImport, Op::kOpen, 1, EACCES, EACCES},
        FaultCase{"import_make_temporary", Job::kImport, Op::kOpen, 2, ENOSPC, ENOSPC},
        FaultCase{"import_open_temporary", Job::kImport, Op::kOpen, 4, EMFILE, EMFILE},
        FaultCase{"import_write_temporary", Job::kImport, Op::kWrite, 1, ENOSPC, ENOSPC},
        // The text is written in blocks of 64 KB: the fifth is 256 KB in.
        FaultCase{"import_write_temporary_later", Job::kImport, Op::kWrite, 5, EIO, EIO, true},
        FaultCase{"import_read_header_fails", Job::kImport, Op::kRead, 1, EIO, EIO},
        // The file object reads ahead 16 KB, then twice as much each time
        // up to 256 KB: the large book's sixth read starts 496 KB into it.
        FaultCase{"import_read_record_fails", Job::kImport, Op::kRead, 6, EIO, EIO, true},
        // The temporary text read back short of its size: a failure, not
        // the end of the text. The sample's reads: its header and list, its
        // bookmarks, its records, then the text; the large book's text is
        // read back from its seventh read on, the twelfth its last.
        FaultCase{"import_read_text_back_fails", Job::kImport, Op::kRead, 4, EIO, EIO},
        FaultCase{"import_read_text_back_later_fails", Job::kImport, Op::kRead, 12, EIO, EIO, true},
        FaultCase{"import_memory", Job::kImport, Op::kAlloc, 1, 0, PALMDOC_ERR_MEMORY},
        FaultCase{"import_database_over_4GiB", Job::kImport, Op::kSize, 1, 0, EFBIG},
        // Export: the output, the scratch files, the assembly, memory.
        FaultCase{"text_create_output", Job::kExportText, Op::kOpen, 1, EACCES,
                  PALMDOC_ERR_FILE_NOT_FOUND},
        FaultCase{"text_open_created_output", Job::kExportText, Op::kOpen, 2, EMFILE,
                  PALMDOC_ERR_FILE_NOT_FOUND},
        FaultCase{"text_disk_full", Job::kExportText, Op::kWrite, 1, ENOSPC, PALMDOC_ERR_DISK_FULL},
        FaultCase{"text_write_fails", Job::kExportText, Op::kWrite, 1, EIO, PALMDOC_ERR_PERMISSION},
        FaultCase{"text_memory", Job::kExportText, Op::kAlloc, 3, 0, PALMDOC_ERR_MEMORY},
        FaultCase{"palm_create_output", Job::kExportPalm, Op::kOpen, 1, EACCES,
                  PALMDOC_ERR_FILE_NOT_FOUND},
        // The text scratch gathers its writes into blocks of 64 KB: the
        // small document's text is one write, made once the text is whole;
        // the large one's first block is written while the text is built.
        // Then the database: the header and the record list, the gap,
        // record 0, the records, the list again with the real offsets.
        FaultCase{"palm_scratch_disk_full", Job::kExportPalm, Op::kWrite, 1, ENOSPC,
                  PALMDOC_ERR_DISK_FULL},
        FaultCase{"palm_scratch_block_disk_full", Job::kExportPalm, Op::kWrite, 1, ENOSPC,
                  PALMDOC_ERR_DISK_FULL, true},
        FaultCase{"palm_scratch_last_block_fails", Job::kExportPalm, Op::kWrite, 2, EIO,
                  PALMDOC_ERR_PERMISSION, true},
        FaultCase{"palm_database_disk_full", Job::kExportPalm, Op::kWrite, 2, ENOSPC,
                  PALMDOC_ERR_DISK_FULL},
        FaultCase{"palm_scratch_memory", Job::kExportPalm, Op::kAlloc, 1, 0, PALMDOC_ERR_MEMORY},
        FaultCase{"palm_records_disk_full", Job::kExportPalm, Op::kWrite, 5, ENOSPC,
                  PALMDOC_ERR_DISK_FULL},
        FaultCase{"palm_record_list_disk_full", Job::kExportPalm, Op::kWrite, 6, ENOSPC,
                  PALMDOC_ERR_DISK_FULL},
        FaultCase{"palm_measure_text_fails", Job::kExportPalm, Op::kSeek, 1, EIO, PALMDOC_ERR_IO},
        FaultCase{"palm_reopen_text_fails", Job::kExportPalm, Op::kOpen, 7, EMFILE,
                  PALMDOC_ERR_FILE_NOT_FOUND},
        // A kept output whose close fails is not a success.
        FaultCase{"text_close_fails", Job::kExportText, Op::kClose, 2, EIO, PALMDOC_ERR_IO},
        FaultCase{"palm_close_fails", Job::kExportPalm, Op::kClose, 5, EIO, PALMDOC_ERR_IO},
        FaultCase{"palm_close_text_fails", Job::kExportPalm, Op::kClose, 2, EIO, PALMDOC_ERR_IO},
        // A failed tell of the text's end is a failed seek, not a text too long.
        FaultCase{"palm_tell_fails", Job::kExportPalm, Op::kSeek, 2, EIO, PALMDOC_ERR_IO},
        FaultCase{"palm_text_over_2GiB", Job::kExportPalm, Op::kSize, 2, 0, PALMDOC_ERR_PARAM},
        // A scratch that reads back short, or answers a wrong end or start,
        // would give records shorter than record 0 says.
        FaultCase{"palm_read_text_fails", Job::kExportPalm, Op::kRead, 1, EIO, PALMDOC_ERR_IO},
        FaultCase{"palm_end_told_wrong", Job::kExportPalm, Op::kSize, 1, 0, PALMDOC_ERR_IO},
        FaultCase{"palm_rewind_lands_elsewhere", Job::kExportPalm, Op::kSize, 3, 0,
                  PALMDOC_ERR_IO}),
    [](const testing::TestParamInfo<FaultCase> &i) { return std::string(i.param.name); });

// A gathered write that fails is the failure of the operation that writes
// it out, with the status a write of its own would have recorded: never a
// success, never a wrong position or length.
struct GatherFaultCase {
  const char *name;
  int error;
  int16_t status;
  // The operation after the gathered writes; true when it said the failure.
  bool (*operation)(MemHandle file);
};

void PrintTo(const GatherFaultCase &c, std::ostream *os) { *os << c.name; }

class GatherFaults : public testing::TestWithParam<GatherFaultCase> {
 protected:
  void TearDown() override { fault::Disarm(); }
};

TEST_P(GatherFaults, TheOperationThatWritesOutFails) {
  const GatherFaultCase &c = GetParam();
  TempDir dir;
  MemHandle h = SpecNewScratch();
  ASSERT_NE(h, nullptr);
  SpecGatherWrites(h);
  std::string piece(2048, 'x');
  for (int i = 0; i < 31; ++i) ASSERT_EQ(SpecWrite(h, piece.data(), 2048), 2048);
  fault::Arm(Op::kWrite, 1, c.error);
  EXPECT_TRUE(c.operation(h));
  EXPECT_TRUE(fault::Fired());
  EXPECT_EQ(SpecStatus(h), c.status);
  SpecClose(h);
  SpecDelete(h);
  MemDisposeHandle(h);
  EXPECT_EQ(dir.TemporaryFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GatherFaults,
    testing::Values(
        // Two more pieces fill the block: the second writes it out.
        GatherFaultCase{"write", ENOSPC, PALMDOC_ERR_DISK_FULL,
                        [](MemHandle h) {
                          std::string piece(2048, 'y');
                          return SpecWrite(h, piece.data(), 2048) == 2048 &&
                                 SpecWrite(h, piece.data(), 2048) == PALMDOC_ERR_DISK_FULL;
                        }},
        GatherFaultCase{"write_fails", EIO, PALMDOC_ERR_PERMISSION,
                        [](MemHandle h) {
                          std::string piece(4096, 'y');
                          return SpecWrite(h, piece.data(), 4096) == PALMDOC_ERR_PERMISSION;
                        }},
        GatherFaultCase{"flush", ENOSPC, PALMDOC_ERR_DISK_FULL,
                        [](MemHandle h) { return SpecFlush(h) == PALMDOC_ERR_DISK_FULL; }},
        GatherFaultCase{"close", ENOSPC, PALMDOC_ERR_DISK_FULL,
                        [](MemHandle h) { return SpecClose(h) == PALMDOC_ERR_DISK_FULL; }},
        GatherFaultCase{"seek", ENOSPC, PALMDOC_ERR_DISK_FULL,
                        [](MemHandle h) { return SpecSeek(h, 0, 0) == PALMDOC_ERR_DISK_FULL; }},
        GatherFaultCase{"read", ENOSPC, PALMDOC_ERR_DISK_FULL,
                        [](MemHandle h) {
                          char b[4];
                          return SpecRead(h, b, 4) == PALMDOC_ERR_DISK_FULL;
                        }},
        GatherFaultCase{"tell", ENOSPC, PALMDOC_ERR_DISK_FULL,
                        [](MemHandle h) { return SpecTell(h) == -1; }},
        GatherFaultCase{"position", ENOSPC, PALMDOC_ERR_DISK_FULL,
                        [](MemHandle h) { return SpecPosition(h) == -1; }},
        GatherFaultCase{"length", ENOSPC, PALMDOC_ERR_DISK_FULL,
                        [](MemHandle h) { return SpecGetEOF(h) == -1; }}),
    [](const testing::TestParamInfo<GatherFaultCase> &i) { return std::string(i.param.name); });

// The same faults as a user meets them: the tool's exit status, its
// message, and nothing left behind.
struct ToolFaultCase {
  const char *name;
  const char *command;  // run in the test's folder; in.txt and book.pdb exist
  const char *fault;    // PALMDOC_TEST_FAULT
  const char *message;  // part of what the tool says
  const char *output;   // must not exist afterwards
};

void PrintTo(const ToolFaultCase &c, std::ostream *os) { *os << c.name; }

class ToolFaults : public testing::TestWithParam<ToolFaultCase> {};

TEST_P(ToolFaults, ReportWhatWentWrongAndLeaveNothing) {
  const ToolFaultCase &c = GetParam();
  TempDir dir;
  std::string text = ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt");
  WriteFile(dir.File("in.txt"), text);
  std::string quoted = std::string("'") + PALMDOC_TOOL + "'";
  std::string prepare = "cd '" + dir.path() + "' && " + quoted + " export -q in.txt -o book.pdb";
  ASSERT_EQ(std::system(prepare.c_str()), 0);
  std::string book = ReadFile(dir.File("book.pdb"));
  std::string cmd = "cd '" + dir.path() + "' && PALMDOC_TEST_FAULT=" + c.fault + " " + quoted +
                    " " + c.command + " 2>err.txt >/dev/null";
  int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  std::string err = ReadFile(dir.File("err.txt"));
  EXPECT_NE(err.find(c.message), std::string::npos) << err;
  EXPECT_FALSE(FileExists(dir.File(c.output)));
  EXPECT_EQ(ReadFile(dir.File("in.txt")), text);
  EXPECT_EQ(ReadFile(dir.File("book.pdb")), book);
  for (const std::string &n : dir.Entries())
    EXPECT_TRUE(n.rfind(".palmdoc", 0) != 0 && n.rfind("$QM", 0) != 0) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToolFaults,
    testing::Values(
        // A file output is written in place, in its own folder; one made of
        // what the filter wrote (a zTXT, a text in another set) is staged in
        // the temporary folder.
        ToolFaultCase{"export_disk_full", "export -q in.txt -o out.pdb", "write:1:28",
                      "out.pdb: no space left on device (in the output's folder ", "out.pdb"},
        ToolFaultCase{"export_text_disk_full", "export -q in.txt -o out.txt", "write:2:28",
                      "out.txt: no space left on device (in the output's folder ", "out.txt"},
        ToolFaultCase{"export_ztxt_disk_full", "export -q in.txt --database ztxt -o out.pdb",
                      "write:1:28", "out.pdb: no space left on device (in the temporary folder ",
                      "out.pdb"},
        ToolFaultCase{"export_converted_text_disk_full",
                      "export -q in.txt -p unix -e UTF-8 -o out.txt", "write:2:28",
                      "out.txt: no space left on device (in the temporary folder ", "out.txt"},
        // The database written is read back before it is named.
        ToolFaultCase{"export_read_back_fails", "export -q in.txt -o out.pdb", "readback:1:5",
                      "out.pdb: the database written does not read back whole (cannot read it "
                      "back: Input/output error); nothing was written",
                      "out.pdb"},
        ToolFaultCase{"export_ztxt_read_back_fails", "export -q in.txt --database ztxt -o out.pdb",
                      "readback:1:5", "out.pdb: the database written does not read back whole",
                      "out.pdb"},
        // The tool's own flush of the output, before it takes its name.
        ToolFaultCase{"export_output_not_flushed", "export -q in.txt -o out.pdb", "sync:1:5",
                      "out.pdb: write failed: Input/output error", "out.pdb"},
        ToolFaultCase{"import_output_not_flushed", "import -q book.pdb -o out.txt", "sync:1:5",
                      "out.txt: write failed: Input/output error", "out.txt"},
        ToolFaultCase{"export_memory", "export -q in.txt -o out.pdb", "alloc:1:0",
                      "out.pdb: out of memory", "out.pdb"},
        ToolFaultCase{"export_text_over_2GiB", "export -q in.txt -o out.pdb", "size:2:0",
                      "in.txt: the text is too long for one PalmDOC database", "out.pdb"},
        ToolFaultCase{"export_scratch_read_fails", "export -q in.txt -o out.pdb", "read:1:5",
                      "out.pdb: input/output error", "out.pdb"},
        ToolFaultCase{"export_scratch_end_told_wrong", "export -q in.txt -o out.pdb", "size:1:0",
                      "out.pdb: input/output error", "out.pdb"},
        ToolFaultCase{"import_disk_full", "import -q book.pdb -o out.txt", "write:1:28",
                      "book.pdb: No space left on device", "out.txt"},
        // The filter's only writes go to its temporary text.
        ToolFaultCase{"import_temporary_disk_full", "import -q book.pdb -o out.txt", "write:3:28",
                      "(in the temporary folder ", "out.txt"},
        ToolFaultCase{"import_read_fails", "import -q book.pdb -o out.txt", "read:3:5",
                      "book.pdb: Input/output error", "out.txt"},
        ToolFaultCase{"import_over_4GiB", "import -q book.pdb -o out.txt", "size:1:0",
                      "book.pdb: File too large", "out.txt"}),
    [](const testing::TestParamInfo<ToolFaultCase> &i) { return std::string(i.param.name); });

// An output whose folder does not reach the disk after the output took its
// name there: the output is whole, but the command fails and says that it
// may not outlive a crash.
TEST(ToolFolderSync, FailureIsSaid) {
  TempDir dir;
  WriteFile(dir.File("in.txt"), ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt"));
  std::string quoted = std::string("'") + PALMDOC_TOOL + "'";
  auto run = [&](const std::string &env, const std::string &args) {
    std::string cmd =
        "cd '" + dir.path() + "' && " + env + " " + quoted + " " + args + " 2>err.txt >/dev/null";
    int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  ASSERT_EQ(run("", "export -q in.txt -o book.pdb"), 0);
  struct Case {
    const char *args, *output;
  } cases[] = {{"export -q in.txt -o out.pdb", "out.pdb"},
               {"export -q in.txt --platform unix -o out.txt", "out.txt"},
               {"import -q book.pdb -o back.txt", "back.txt"}};
  for (const Case &c : cases) {
    ASSERT_EQ(run("", c.args), 0) << c.args;
    std::string want = ReadFile(dir.File(c.output));
    ASSERT_EQ(std::remove(dir.File(c.output).c_str()), 0);
    EXPECT_EQ(run("PALMDOC_TEST_FAULT=sync:2:5", c.args), 1) << c.args;
    EXPECT_NE(ReadFile(dir.File("err.txt"))
                  .find(std::string("palmdoc: ") + c.output +
                        ": written, but its folder did not reach the disk, so it may not "
                        "outlive a crash: Input/output error"),
              std::string::npos)
        << c.args << ": " << ReadFile(dir.File("err.txt"));
    EXPECT_EQ(ReadFile(dir.File(c.output)), want) << c.args;
  }
  for (const std::string &n : dir.Entries())
    EXPECT_TRUE(n.rfind(".palmdoc", 0) != 0 && n.rfind("$QM", 0) != 0) << n;
}

// Every operation of the seam failed in turn, at its first call, its
// second, and so on until a run no longer reaches it. Each run either
// fails (exit 1, a message naming one of the conversion's files, nothing
// left in the temporary folder or beside the output, the old output and
// the inputs untouched) or succeeds with exactly the bytes of the run
// without a fault. With the fallbacks forced (no nameless files, no links
// to descriptors) the same holds, and a run ended by SIGTERM at any of the
// writes or opens leaves nothing either.
struct SweepCase {
  const char *name;
  const char *command;   // run in the test's folder: in.txt, in.md and book.pdb exist
  const char *output;    // what the command writes
  const char *fallback;  // PALMDOC_TEST_FALLBACK
};

void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.name; }

class Sweep : public testing::TestWithParam<SweepCase> {
 protected:
  struct Run {
    int exit = -1;  // the exit status, or 128 + the signal
    bool fired = false;
    std::string err;
  };
  Run RunTool(const std::string &fault) {
    const SweepCase &c = GetParam();
    std::string marker = dir_.File("fired");
    std::remove(marker.c_str());
    std::string cmd = "cd '" + dir_.path() + "' && TMPDIR='" + tmp_ +
                      "' SOURCE_DATE_EPOCH=0 PALMDOC_TEST_FALLBACK=" + c.fallback +
                      " PALMDOC_TEST_FAULT=" + fault + " PALMDOC_TEST_FAULT_FIRED='" + marker +
                      "' '" + PALMDOC_TOOL + "' " + c.command + " 2>err.txt >/dev/null";
    int raw = std::system(cmd.c_str());
    Run r;
    // The shell reports a child ended by a signal as 128 + the signal.
    r.exit = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.fired = FileExists(marker);
    r.err = ReadFile(dir_.File("err.txt"));
    return r;
  }
  // What must hold after any run that did not succeed.
  void ExpectNothingLeft(const std::string &what) {
    const SweepCase &c = GetParam();
    EXPECT_EQ(ReadFile(dir_.File(c.output)), "old output") << what;
    EXPECT_EQ(ReadFile(dir_.File("in.txt")), text_) << what;
    EXPECT_EQ(ReadFile(dir_.File("book.pdb")), book_) << what;
    EXPECT_TRUE(testing_util::FolderEntries(tmp_).empty()) << what;
    for (const std::string &n : dir_.Entries())
      EXPECT_TRUE(n.rfind(".palmdoc", 0) != 0 && n.rfind("$QM", 0) != 0) << what << ": " << n;
  }
  TempDir dir_;
  std::string tmp_, text_, book_;
};

TEST_P(Sweep, EveryFailureCleanEverySuccessExact) {
  const SweepCase &c = GetParam();
  tmp_ = dir_.File("tmp");
  ASSERT_EQ(::mkdir(tmp_.c_str(), 0700), 0);
  // A small book: two text records, bookmarks, a note, a table.
  for (int i = 1; i <= 12; ++i)
    text_ += "Chapter " + std::to_string(i) +
             "\nIn the beginning God created the heaven and the earth.\nAnd the earth was "
             "without form, and void; and darkness was upon the face of the deep.\n";
  WriteFile(dir_.File("in.txt"), text_);
  WriteFile(dir_.File("in.md"),
            "# Title\n\nSome *text* with a note.[^1]\n\n## Part two\n\n| a | b |\n|---|---|\n"
            "| 1 | 2 |\n\n[^1]: The note.\n");
  std::string made = "cd '" + dir_.path() + "' && '" + PALMDOC_TOOL +
                     "' export -q -b '^Chapter' in.txt -o book.pdb";
  ASSERT_EQ(std::system(made.c_str()), 0);
  book_ = ReadFile(dir_.File("book.pdb"));
  ASSERT_EQ(RunTool("").exit, 0);
  std::string want = ReadFile(dir_.File(c.output));
  ASSERT_FALSE(want.empty());

  struct Mode {
    const char *op;
    int error;
  };
  std::vector<Mode> modes = {{"open", EACCES}, {"read", EIO}, {"write", ENOSPC},
                             {"write", EIO},   {"seek", EIO}, {"size", 0},
                             {"rename", EIO},  {"alloc", 0},  {"readback", EIO}};
  if (*c.fallback != '\0') {
    modes.push_back({"open", -SIGTERM});
    modes.push_back({"write", -SIGTERM});
  }
  int failures = 0;
  for (const Mode &m : modes) {
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 500) << m.op << ": the runs never stop reaching the fault";
      WriteFile(dir_.File(c.output), "old output");
      std::string fault =
          std::string(m.op) + ":" + std::to_string(n) + ":" + std::to_string(m.error);
      Run r = RunTool(fault);
      if (r.exit == 0) {
        EXPECT_EQ(ReadFile(dir_.File(c.output)), want) << fault << " succeeded with other bytes";
        EXPECT_TRUE(testing_util::FolderEntries(tmp_).empty()) << fault;
        if (!r.fired) break;
        continue;
      }
      ++failures;
      EXPECT_TRUE(r.fired) << fault << " failed without reaching the fault: " << r.err;
      if (m.error < 0) {
        EXPECT_EQ(r.exit, 128 + -m.error) << fault;
      } else {
        EXPECT_EQ(r.exit, 1) << fault << ": " << r.err;
        bool named = false;
        for (const char *f : {"in.txt", "in.md", "book.pdb", c.output})
          named = named || r.err.find(std::string("palmdoc: ") + f + ": ") != std::string::npos;
        EXPECT_TRUE(named) << fault << " said: " << r.err;
      }
      ExpectNothingLeft(fault);
      if (HasFailure()) return;  // one fault's story is enough to read
    }
  }
  EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Sweep,
    testing::Values(
        SweepCase{"import_text", "import -q book.pdb -o out.txt", "out.txt", ""},
        SweepCase{"import_epub", "import -q book.pdb -o out.epub", "out.epub", ""},
        SweepCase{"export_palmdoc", "export -q -b ^Chapter in.txt -o out.pdb", "out.pdb", ""},
        SweepCase{"export_plain_text", "export -q -p unix in.txt -o out.txt", "out.txt", ""},
        SweepCase{"export_markdown", "export -q in.md -o out.pdb", "out.pdb", ""},
        SweepCase{"import_text_fallbacks", "import -q book.pdb -o out.txt", "out.txt",
                  "nameless,links"},
        SweepCase{"import_epub_fallbacks", "import -q book.pdb -o out.epub", "out.epub",
                  "nameless,links"},
        SweepCase{"export_palmdoc_fallbacks", "export -q -b ^Chapter in.txt -o out.pdb", "out.pdb",
                  "nameless,links"},
        SweepCase{"export_plain_text_fallbacks", "export -q -p unix in.txt -o out.txt", "out.txt",
                  "nameless,links"},
        SweepCase{"export_markdown_fallbacks", "export -q in.md -o out.pdb", "out.pdb",
                  "nameless,links"}),
    [](const testing::TestParamInfo<SweepCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace pd
