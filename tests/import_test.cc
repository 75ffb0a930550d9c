// Import end to end through rdrMain: the token stream, bookmarks, progress,
// temporary files, and files no writer of ours would make.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "palmdoc/filter.h"
#include "tests/support/import_harness.h"
#include "tests/support/test_util.h"

namespace {

using namespace testing_util;

// The import's temporary text: on POSIX it keeps no name on disk while the
// job holds it; Windows keeps it named until the close.
#if defined(_WIN32)
constexpr size_t kNamedWhileHeld = 1;
#else
constexpr size_t kNamedWhileHeld = 0;
#endif

// A PalmDOC file of the given text records (already encoded) and bookmarks.
std::string MakePdb(uint16_t compression, const std::vector<Bytes> &textRecords,
                    const std::vector<std::pair<std::string, uint32_t>> &marks = {}) {
  PdbBuilder b;
  b.records.push_back(Record0(compression, 0, static_cast<uint16_t>(textRecords.size())));
  for (const Bytes &r : textRecords) b.records.push_back(r);
  for (const auto &m : marks) b.records.push_back(BookmarkRecord(m.first, m.second));
  return ToString(b.Build());
}

class Import : public testing::Test {
 protected:
  std::string Write(const std::string &bytes) {
    std::string path = dir_.File("book.pdb");
    WriteFile(path, bytes);
    return path;
  }
  TempDir dir_;
};

TEST_F(Import, SmallFileTokenStream) {
  ImportRun run = RunImport(Write(MakePdb(2, {LiteralRecord("ab\ncd")})));
  EXPECT_EQ(run.openResult, 0);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.tokens,
            SetupTokens() + Paragraph(Chars("ab\n")) + Paragraph(Chars("cd")) + kDocumentEnd);
  EXPECT_EQ(run.emitResults, (std::vector<int16_t>{0, 0, 0}));
  EXPECT_EQ(run.closeResult, 0);
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
}

// The driver asks one command 6 a paragraph: for a book it keeps only the
// count and the first failure, so that its memory does not grow with the
// book (it kept every answer, 7 MB for a 200 MB book). A test that wants
// each answer asks for them.
TEST_F(Import, DriverCountsAnswersWithoutKeepingEach) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line\n";
  std::string path = Write(MakePdb(1, {ToBytes(text)}));
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "each answer kept" : "counted");
    driver::ImportJob job;
    job.path = path;
    job.keepEachAnswer = keep;
    driver::ImportOutcome outcome = driver::RunImport(LinkedFilter(), job);
    EXPECT_EQ(outcome.Result(), 0);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.convertCount, 3001u);  // the paragraphs, then the document's end
    EXPECT_EQ(outcome.converts.size(), keep ? 3001u : 0u);
  }
}

// Keeps the font table entry's whole 270-byte area.
class FontArea : public sdm::TokenSink {
 public:
  void Put(int32_t code, const uint8_t *data, size_t, const uint8_t *, size_t) override {
    if (code == 1001) area.assign(data, data + 270);
  }
  Bytes area;
};

TEST_F(Import, FontEntryIsArialSize18ZeroFilled) {
  FontArea font;
  sdm::TokenSink *old = sdm::SetSink(&font);
  Spec spec(dir_.File("missing.pdb"));
  rdrMain(4, spec.arg(), 0);
  rdrMain(5, 0, 0);
  sdm::SetSink(old);
  ASSERT_EQ(font.area.size(), 270u);
  Bytes expected(270, 0);
  expected[2] = 18;  // size: 2 + 10 + "Arial" + 1
  std::memcpy(expected.data() + 14, "Arial", 5);
  EXPECT_EQ(font.area, expected);
}

TEST_F(Import, EmptyTextSendsOnlyTheDocumentEnd) {
  ImportRun run = RunImport(Write(MakePdb(2, {})));
  EXPECT_EQ(run.openResult, 0);
  EXPECT_EQ(run.tokens, SetupTokens() + kDocumentEnd);
}

TEST_F(Import, TrailingLineFeedGivesNoEmptyParagraphAndCrLfGivesTwo13) {
  ImportRun run = RunImport(Write(MakePdb(1, {ToBytes("a\r\nb\n")})));
  EXPECT_EQ(run.tokens, SetupTokens() + Paragraph("100 'a'\n100 #13\n100 #13\n") +
                            Paragraph(Chars("b\n")) + kDocumentEnd);
}

TEST_F(Import, StoredRecordsAreCopiedAndRecordsEndWhereTheNextBegins) {
  // Compression 1: bytes taken as they are, escape bytes included.
  std::string raw = "x\x01y\x85";
  ImportRun run = RunImport(Write(MakePdb(1, {ToBytes(raw), ToBytes("zz")})));
  EXPECT_EQ(run.tokens, SetupTokens() +
                            Paragraph("100 'x'\n100 #1\n100 'y'\n100 #133\n100 'z'\n100 'z'\n") +
                            kDocumentEnd);
  // Compression 2 decodes; the last record runs to the end of the file.
  run = RunImport(Write(MakePdb(2, {Hex("41 80 0F"), Hex("C1")})));
  EXPECT_EQ(run.tokens,
            SetupTokens() + Paragraph(Chars(std::string(11, 'A') + " A")) + kDocumentEnd);
}

TEST_F(Import, LongParagraphGoesInChunksWithBookmarksAtChunkStarts) {
  std::string text(600, 'x');
  ImportRun run = RunImport(
      Write(MakePdb(1, {ToBytes(text)}, {{"start", 0}, {"middle", 300}, {"again", 300}})));
  std::string body = Mark("start") + Chars(std::string(256, 'x')) + Chars(std::string(256, 'x')) +
                     Mark("middle") + Chars(std::string(88, 'x')) + Mark("again");
  EXPECT_EQ(run.tokens, SetupTokens() + Paragraph(body) + kDocumentEnd);
  EXPECT_EQ(run.emitResults.size(), 2u);  // one paragraph in one call, then the end
}

TEST_F(Import, BookmarkInsideTheLastChunkIsNotLost) {
  ImportRun run = RunImport(Write(MakePdb(1, {ToBytes("ab\ncd")}, {{"d", 4}, {"past", 5}})));
  // "d" lies inside the text after the last chunk began: it is sent before
  // the last paragraph ends. "past" is at the end of the text: never sent.
  EXPECT_EQ(run.tokens, SetupTokens() + Paragraph(Chars("ab\n")) +
                            Paragraph(Chars("cd") + Mark("d")) + kDocumentEnd);
}

TEST_F(Import, BookmarkNameIsConvertedWhole) {
  ImportRun run = RunImport(Write(MakePdb(1, {ToBytes("a")}, {{"Caf\xE9 au lait!!!", 0}})));
  EXPECT_NE(run.tokens.find("name=Caf\xE9 au lait!!!\n"), std::string::npos);
}

TEST_F(Import, MissingFileStillSendsSetupAndGroupStart) {
  ImportRun run = RunImport(dir_.File("missing.pdb"));
  EXPECT_EQ(run.openResult, kErrNotFound);
  EXPECT_EQ(run.tokens, SetupTokens() + kDocumentEnd);
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
}

TEST_F(Import, NoTemporaryFileOrDescriptorIsLeftAfterEitherClose) {
  std::string path = Write(MakePdb(2, {LiteralRecord("hello\nworld")}));
  int before = OpenDescriptorCount();
  for (int close : {5, 13}) {
    Spec spec(path);
    ASSERT_EQ(rdrMain(4, spec.arg(), 0), 0);
    EXPECT_EQ(dir_.TemporaryFiles(), kNamedWhileHeld);
#if !defined(_WIN32)
    EXPECT_GT(OpenDescriptorCount(), before);  // the text is held, by its descriptor alone
#endif
    EXPECT_EQ(rdrMain(static_cast<int16_t>(close), 0, 0), 0);
    EXPECT_EQ(dir_.TemporaryFiles(), 0u);
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
}

TEST_F(Import, OpenOverALoadedJobReleasesIt) {
  std::string path = Write(MakePdb(2, {LiteralRecord("one")}));
  Spec spec(path);
  sdm::Recorder recorder;
  sdm::TokenSink *old = sdm::SetSink(&recorder);
  ASSERT_EQ(rdrMain(4, spec.arg(), 0), 0);
  ASSERT_EQ(rdrMain(4, spec.arg(), 0), 0);
  EXPECT_EQ(dir_.TemporaryFiles(), kNamedWhileHeld);
  EXPECT_EQ(rdrMain(5, 0, 0), 0);
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
  sdm::SetSink(old);
}

// ---- Progress ----------------------------------------------------------------------

struct ProgressLog {
  std::vector<int32_t> seen;
  int stopAt = -1;  // answer nonzero on this call
};

int16_t Progress(int32_t percentage, const char *text, intptr_t data) {
  auto *log = reinterpret_cast<ProgressLog *>(data);
  EXPECT_STREQ(text, "");
  log->seen.push_back(percentage);
  return static_cast<int>(log->seen.size()) - 1 == log->stopAt ? 1 : 0;
}

TEST_F(Import, ProgressNeverDecreasesAndEndsAt100) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "line " + std::to_string(i) + "\n";
  ProgressLog log;
  rdrMain(9, reinterpret_cast<intptr_t>(&Progress), reinterpret_cast<intptr_t>(&log));
  ImportRun run = RunImport(Write(MakePdb(1, {ToBytes(text)})));
  rdrMain(9, 0, 0);
  ASSERT_EQ(log.seen.size(), 51u);
  for (size_t i = 1; i < log.seen.size(); ++i) EXPECT_LE(log.seen[i - 1], log.seen[i]);
  EXPECT_EQ(log.seen.front(), 0);
  EXPECT_EQ(log.seen.back(), 100);
}

TEST_F(Import, CancelSendsNothingAndTheNextCallGoesOn) {
  std::string path = Write(MakePdb(1, {ToBytes("ab\ncd")}));
  ProgressLog log;
  log.stopAt = 1;  // the second command 6
  rdrMain(9, reinterpret_cast<intptr_t>(&Progress), reinterpret_cast<intptr_t>(&log));
  sdm::Recorder recorder;
  sdm::TokenSink *old = sdm::SetSink(&recorder);
  Spec spec(path);
  ASSERT_EQ(rdrMain(4, spec.arg(), 0), 0);
  EXPECT_EQ(rdrMain(6, 0, 0), 0);
  size_t before = recorder.tokens().size();
  EXPECT_EQ(rdrMain(6, 0, 0), -128);
  EXPECT_EQ(recorder.tokens().size(), before);
  EXPECT_EQ(rdrMain(6, 0, 0), 0);
  EXPECT_EQ(rdrMain(6, 0, 0), 0);
  EXPECT_EQ(rdrMain(5, 0, 0), 0);
  rdrMain(9, 0, 0);
  sdm::SetSink(old);
  EXPECT_EQ(recorder.Text(),
            SetupTokens() + Paragraph(Chars("ab\n")) + Paragraph(Chars("cd")) + kDocumentEnd);
}

// ---- Damaged files -------------------------------------------------------------------

struct Malformed {
  const char *name;
  std::string bytes;
  int16_t openResult;
  std::string tokens;  // after the setup and group start
};
void PrintTo(const Malformed &c, std::ostream *os) { *os << c.name; }

std::vector<Malformed> MalformedFiles() {
  std::vector<Malformed> cases;
  PdbBuilder b;

  // N greater than R - 1: the records that exist are the text.
  b = {};
  b.records = {Record0(1, 0, 9), ToBytes("ab")};
  cases.push_back(
      {"text_count_beyond_list", ToString(b.Build()), 0, Paragraph(Chars("ab")) + kDocumentEnd});

  // R = 0: no record 0 can be found; an empty document.
  b = {};
  b.records = {Record0(1, 0, 1), ToBytes("ab")};
  b.recordCountOverride = 0;
  cases.push_back({"no_records", ToString(b.Build()), 0, kDocumentEnd});

  // Offsets that decrease or lie past the end give empty records.
  b = {};
  b.records = {Record0(1, 0, 3), ToBytes("ab"), ToBytes("cd"), ToBytes("ef")};
  // Laid out at 112 (record 0), 128 "ab", 130 "cd", 132 "ef"; 134 bytes.
  b.offsets = {112, 130, 128, 100000};
  cases.push_back({"offsets_backwards_and_past_end", ToString(b.Build()), 0,
                   Paragraph(Chars("abcdef")) + kDocumentEnd});

  // A record longer than the 32768-byte buffer is read as far as it holds.
  b = {};
  b.records = {Record0(1, 0, 1), Bytes(40000, 'q')};
  {
    std::string body;
    for (int i = 0; i < 128; ++i) body += Chars(std::string(256, 'q'));
    cases.push_back(
        {"record_longer_than_buffer", ToString(b.Build()), 0, Paragraph(body) + kDocumentEnd});
  }

  // Record 0 cut short: its missing bytes read as zero (no text records).
  b = {};
  b.records = {Hex("00 01 00 00 00 00")};
  cases.push_back({"record0_short", ToString(b.Build()), 0, kDocumentEnd});

  // The record list itself cut short by the end of the file.
  {
    Bytes bytes = b.Build();
    bytes.resize(78 + 3);
    bytes[77] = 5;
    cases.push_back({"list_short", ToString(bytes), 0, kDocumentEnd});
  }

  // A header cut short.
  cases.push_back({"header_short", "TEXtREAd", 0, kDocumentEnd});

  // A record after the text too short to be a bookmark is left out.
  b = {};
  b.records = {Record0(1, 0, 1), ToBytes("abc"), BookmarkRecord("ok", 1), ToBytes("short")};
  cases.push_back({"short_bookmark_record", ToString(b.Build()), 0,
                   Paragraph(Chars("abc") + Mark("ok")) + kDocumentEnd});

  // A corrupt compressed record keeps what decoded before the fault.
  b = {};
  b.records = {Record0(2, 0, 2), Hex("41 42 80 FF"), Hex("43 05 44")};
  cases.push_back(
      {"corrupt_records", ToString(b.Build()), 0, Paragraph(Chars("ABC")) + kDocumentEnd});
  return cases;
}

class ImportMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(ImportMalformed, ReadsWhatItCanAndEnds) {
  TempDir dir;
  std::string path = dir.File("bad.pdb");
  WriteFile(path, GetParam().bytes);
  ImportRun run = RunImport(path, 4, 5, 1000);
  EXPECT_EQ(run.openResult, GetParam().openResult);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.tokens, SetupTokens() + GetParam().tokens);
  EXPECT_EQ(run.closeResult, 0);
  EXPECT_EQ(dir.TemporaryFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportMalformed, testing::ValuesIn(MalformedFiles()),
                         [](const testing::TestParamInfo<Malformed> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(Import, OpenWithoutReadingSendsAnEmptyDocument) {
  // Command 12 reads nothing, so there is no record 0 to find.
  ImportRun run = RunImport(Write(MakePdb(1, {ToBytes("text")})), 12, 13);
  EXPECT_EQ(run.openResult, 0);
  EXPECT_EQ(run.tokens, SetupTokens() + kDocumentEnd);
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
}

TEST_F(Import, EmitAfterAFailedLoadSendsOnlyTheEnd) {
  ImportRun run = RunImport(dir_.path());  // a directory cannot be opened
  EXPECT_EQ(run.openResult, kErrIsDirectory);
  EXPECT_EQ(run.tokens, SetupTokens() + kDocumentEnd);
  EXPECT_EQ(run.emitResults, std::vector<int16_t>{0});
}

// ---- Another producer's files -----------------------------------------------------

bool HaveTxt2pdbdoc() { return std::system("command -v txt2pdbdoc >/dev/null 2>&1") == 0; }

TEST(ImportInterop, ReadsWhatTxt2pdbdocWrites) {
  if (!HaveTxt2pdbdoc()) GTEST_SKIP() << "txt2pdbdoc is not installed";
  TempDir dir;
  std::string text = ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt").substr(0, 20000);
  WriteFile(dir.File("in.txt"), text);
  std::string cmd = "txt2pdbdoc -b Genesis '" + dir.File("in.txt") + "' '" + dir.File("g.pdb") +
                    "' && txt2pdbdoc -d '" + dir.File("g.pdb") + "' '" + dir.File("out.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string theirs = ReadFile(dir.File("out.txt"));
  ImportRun run = RunImport(dir.File("g.pdb"));
  ASSERT_EQ(run.openResult, 0);
  EXPECT_EQ(run.text, theirs);
}

}  // namespace
