// The failure paths of the filter, run by making the platform seam fail:
// the Nth open, read, write, seek or allocation, or a size beyond 32 bits.
// One table through the entry points (result code, nothing left in the
// temporary folder, no output, the input untouched) and one through the
// tool (exit status and message as well). Test builds only.
#include "support/fault.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>

#include "entry/options.h"
#include "palmdoc/document_model.h"
#include "tests/support/test_util.h"

namespace pd {
namespace {

using fault::Op;
using testing_util::FileExists;
using testing_util::LinkedFilter;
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
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class Faults : public testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override { Options() = ExportOptions{}; }
  void TearDown() override {
    fault::Disarm();
    Options() = ExportOptions{};
  }
  // A document of a few paragraphs, longer than one output buffer.
  static void Script(sdm::ScriptedSource *src) {
    src->Begin(SDM_GROUP_DOCUMENT);
    for (int i = 0; i < 40; ++i)
      src->Begin(SDM_GROUP_PARAGRAPH)
          .Text("In the beginning God created the heaven and the earth.")
          .End();
    src->End();
  }
  TempDir dir_;
};

TEST_P(Faults, FailCleanlyThroughTheEntryPoints) {
  const FaultCase &c = GetParam();
  std::string sample = ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis-start.pdb");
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
    Script(&src);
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
        FaultCase{"import_write_temporary_later", Job::kImport, Op::kWrite, 5, EIO, EIO},
        FaultCase{"import_read_header_fails", Job::kImport, Op::kRead, 1, EIO, EIO},
        FaultCase{"import_read_record_fails", Job::kImport, Op::kRead, 6, EIO, EIO},
        // The temporary text read back short of its size: a failure, not
        // the end of the text.
        FaultCase{"import_read_text_back_fails", Job::kImport, Op::kRead, 27, EIO, EIO},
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
        FaultCase{"palm_scratch_disk_full", Job::kExportPalm, Op::kWrite, 1, ENOSPC,
                  PALMDOC_ERR_DISK_FULL},
        FaultCase{"palm_database_disk_full", Job::kExportPalm, Op::kWrite, 3, ENOSPC,
                  PALMDOC_ERR_DISK_FULL},
        FaultCase{"palm_scratch_memory", Job::kExportPalm, Op::kAlloc, 1, 0, PALMDOC_ERR_MEMORY},
        // The records, then the record list written again with their real
        // offsets: the last writes of the database.
        FaultCase{"palm_records_disk_full", Job::kExportPalm, Op::kWrite, 4, ENOSPC,
                  PALMDOC_ERR_DISK_FULL},
        FaultCase{"palm_record_list_disk_full", Job::kExportPalm, Op::kWrite, 5, ENOSPC,
                  PALMDOC_ERR_DISK_FULL},
        FaultCase{"palm_measure_text_fails", Job::kExportPalm, Op::kSeek, 1, EIO, PALMDOC_ERR_IO},
        FaultCase{"palm_reopen_text_fails", Job::kExportPalm, Op::kOpen, 7, EMFILE,
                  PALMDOC_ERR_FILE_NOT_FOUND},
        FaultCase{"palm_text_over_2GiB", Job::kExportPalm, Op::kSize, 2, 0, PALMDOC_ERR_PARAM},
        // A scratch that reads back short, or answers a wrong end or start,
        // would give records shorter than record 0 says.
        FaultCase{"palm_read_text_fails", Job::kExportPalm, Op::kRead, 1, EIO, PALMDOC_ERR_IO},
        FaultCase{"palm_end_told_wrong", Job::kExportPalm, Op::kSize, 1, 0, PALMDOC_ERR_IO},
        FaultCase{"palm_rewind_lands_elsewhere", Job::kExportPalm, Op::kSize, 3, 0,
                  PALMDOC_ERR_IO}),
    [](const testing::TestParamInfo<FaultCase> &i) { return std::string(i.param.name); });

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
    testing::Values(ToolFaultCase{"export_disk_full", "export -q in.txt -o out.pdb", "write:1:28",
                                  "out.pdb: no space left on device", "out.pdb"},
                    ToolFaultCase{"export_text_disk_full", "export -q in.txt -o out.txt",
                                  "write:2:28", "out.txt: no space left on device", "out.txt"},
                    ToolFaultCase{"export_memory", "export -q in.txt -o out.pdb", "alloc:1:0",
                                  "out.pdb: out of memory", "out.pdb"},
                    ToolFaultCase{
                        "export_text_over_2GiB", "export -q in.txt -o out.pdb", "size:2:0",
                        "in.txt: the text is too long for one PalmDOC database", "out.pdb"},
                    ToolFaultCase{"export_scratch_read_fails", "export -q in.txt -o out.pdb",
                                  "read:1:5", "out.pdb: input/output error", "out.pdb"},
                    ToolFaultCase{"export_scratch_end_told_wrong", "export -q in.txt -o out.pdb",
                                  "size:1:0", "out.pdb: input/output error", "out.pdb"},
                    ToolFaultCase{"import_disk_full", "import -q book.pdb -o out.txt", "write:1:28",
                                  "book.pdb: No space left on device", "out.txt"},
                    ToolFaultCase{"import_read_fails", "import -q book.pdb -o out.txt", "read:3:5",
                                  "book.pdb: Input/output error", "out.txt"},
                    ToolFaultCase{"import_over_4GiB", "import -q book.pdb -o out.txt", "size:1:0",
                                  "book.pdb: File too large", "out.txt"}),
    [](const testing::TestParamInfo<ToolFaultCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace pd
