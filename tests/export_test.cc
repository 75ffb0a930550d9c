// Export end to end through wtrMain: options, the walkers, text building,
// placeholders and the PalmDOC database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "entry/options.h"
#include "export/assembly.h"
#include "export/scratch.h"
#include "export/walker.h"
#include "palmdoc/decoder.h"
#include "palmdoc/document_model.h"
#include "palmdoc/filter.h"
#include "support/byteorder.h"
#include "tests/support/reference_encoder.h"
#include "tests/support/test_util.h"

namespace pd {
namespace {

using namespace testing_util;

constexpr intptr_t kContext = 4242;

// Builders for the tokens a host sends.
struct Doc {
  sdm::ScriptedSource src;
  Doc() { src.Begin(0); }
  Doc &Para(const std::string &text) {
    src.Begin(1);
    Text(text);
    src.End();
    return *this;
  }
  Doc &Begin(int16_t type) {
    src.Begin(type);
    return *this;
  }
  Doc &End() {
    src.End();
    return *this;
  }
  // A text run; longer text goes in runs of at most 2048 bytes, the most a
  // token carries.
  Doc &Text(const std::string &t) {
    if (t.empty()) src.Text(t);
    for (size_t at = 0; at < t.size(); at += 2048) src.Text(t.substr(at, 2048));
    return *this;
  }
  Doc &Token(uint16_t code, Bytes data = {}) {
    src.Add(code, std::move(data));
    return *this;
  }
  Doc &CharFormat(uint16_t size, uint32_t attributes = 0) {
    Bytes rec(22, 0);
    std::memcpy(rec.data() + 2, &size, 2);
    std::memcpy(rec.data() + 4, &attributes, 4);
    return Token(101, rec);
  }
  Doc &Bookmark(const std::string &name) {
    Bytes data(6 + 516, 0);
    uint16_t header[3] = {9, 2, 516};
    std::memcpy(data.data(), header, 6);
    std::memcpy(data.data() + 266, name.data(), name.size());
    return Token(1600, data);
  }
  Doc &Graphic(int16_t kind) {
    src.Begin(9);
    if (kind >= 0) src.Add(601, &kind, 2);
    src.End();
    return *this;
  }
  Doc &Placement() { return Token(500, Bytes(4, 0)); }
};

struct ExportRun {
  int16_t open = 0, convert = 0, close = 0;
  std::string output;
};

class Export : public testing::Test {
 protected:
  void SetUp() override { Options() = ExportOptions{}; }
  void TearDown() override { Options() = ExportOptions{}; }

  static void Option(const char *key, const char *value, int16_t command = 2) {
    uint32_t v = PalmDocFourCC(value);
    wtrMain(command, PalmDocFourCC(key), reinterpret_cast<intptr_t>(&v));
  }

  ExportRun Run(Doc &doc, const std::string &name = "out.txt", int16_t discard = 0) {
    doc.End();
    out_ = dir_.File(name);
    driver::ExportJob job;
    job.path = out_;
    job.source = &doc.src;
    job.context = kContext;
    job.discard = discard ? driver::Discard::kAlways : driver::Discard::kNever;
    driver::ExportOutcome outcome = driver::RunExport(LinkedFilter(), job);
    ExportRun run;
    run.open = outcome.open;
    run.convert = outcome.convert;
    run.close = outcome.close;
    run.output = ReadFile(out_);
    return run;
  }

  std::string Plain(Doc &doc) {
    ExportRun run = Run(doc);
    EXPECT_EQ(run.open, 0);
    EXPECT_EQ(run.convert, 0);
    EXPECT_EQ(dir_.TemporaryFiles(), 0u);
    return run.output;
  }

  TempDir dir_;
  std::string out_;
};

// ---- Plain text --------------------------------------------------------------------

struct LineEndCase {
  int16_t style;
  const char *bytes;
};

void PrintTo(const LineEndCase &c, std::ostream *os) { *os << "style " << c.style; }

class PlainLineEnds : public Export, public testing::WithParamInterface<LineEndCase> {};

TEST_P(PlainLineEnds, ByStyle) {
  uint32_t selector = 1, n = static_cast<uint32_t>(GetParam().style);
  wtrMain(7, reinterpret_cast<intptr_t>(&selector), reinterpret_cast<intptr_t>(&n));
  Options().charSetCode = 0;
  Doc doc;
  doc.Para("ab");
  EXPECT_EQ(Plain(doc), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Styles, PlainLineEnds,
                         testing::Values(LineEndCase{1, "ab\r"}, LineEndCase{2, "ab\r\n"},
                                         LineEndCase{3, "ab\r\n"}, LineEndCase{4, "ab\n"},
                                         LineEndCase{5, "ab\r\n"}));

TEST_F(Export, NoOptionsGivesCp1252CrLfPlainText) {
  Doc doc;
  doc.Para("caf\xE9").Para("x");
  EXPECT_EQ(Plain(doc), "caf\xE9\r\nx\r\n");
}

TEST_F(Export, UnixPlatformConvertsToLatin1WithLf) {
  Option("PLAT", "Unix");
  Doc doc;
  doc.Para("\x93quoted\x94 \x80");
#if defined(_WIN32)
  EXPECT_EQ(Plain(doc), "\"quoted\" ?\n");  // the system's best fit has no form for €
#else
  EXPECT_EQ(Plain(doc), "\"quoted\" EUR\n");
#endif
}

TEST_F(Export, AutomaticBreakMovesWordsAndCutsLongOnes) {
  Option("LBRK", "LBRA");
  Doc doc;
  doc.Begin(1).CharFormat(240).Text(std::string(80, 'a')).End();
  // The word is wider than the line: a break first, then 75 letters, a break.
  EXPECT_EQ(Plain(doc), "\r\n" + std::string(75, 'a') + "\r\n" + std::string(5, 'a') + "\r\n");

  Doc words;
  std::string line;
  for (int i = 0; i < 20; ++i) line += "word ";
  words.Begin(1).CharFormat(240).Text(line).End();
  std::string out = Plain(words);
  // 75 columns: 15 whole "word " groups fit, the rest go to the next line.
  EXPECT_EQ(
      out.substr(0, 77), std::string() + [&] {
        std::string s;
        for (int i = 0; i < 15; ++i) s += "word ";
        return s;
      }() + "\r\n");
}

TEST_F(Export, NoBreakWithoutLbra) {
  for (const char *mode : {"LBRL", "LBRS"}) {
    Option("LBRK", mode);
    Doc doc;
    doc.Begin(1).CharFormat(240).Text(std::string(80, 'a')).End();
    EXPECT_EQ(Plain(doc), std::string(80, 'a') + "\r\n") << mode;
  }
}

TEST_F(Export, PageBreakCrAndTabInPlainText) {
  Doc doc;
  doc.Begin(1).Text("a\rb\tc").Token(102).Text("d").End();
  EXPECT_EQ(Plain(doc),
            "ab\tc\x0C"
            "d\r\n");
}

TEST_F(Export, NotesFollowTheMainTextWithTheirMarkers) {
  Doc doc;
  doc.Begin(1)
      .Text("see")
      .Begin(4)
      .Para("first note")
      .End()
      .Text(" and")
      .Begin(5)
      .Para("second")
      .End()
      .End();
  doc.Para("after");
  EXPECT_EQ(Plain(doc), "see[1] and[2]\r\nafter\r\n[1] first note\r\n[2] second\r\n");
}

TEST_F(Export, HeadersAndFootersInPlainText) {
  Doc doc;
  doc.Begin(2).Placement().Para("head").End().Para("body").Begin(3).Placement().Para("foot").End();
  EXPECT_EQ(Plain(doc), "head\r\nbody\r\nfoot\r\n");
}

TEST_F(Export, HeaderWithoutPlacementFailsWithBadParameter) {
  Doc doc;
  doc.Begin(2).Para("head").End();
  ExportRun run = Run(doc);
  EXPECT_EQ(run.convert, -50);
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
}

TEST_F(Export, GraphicPlaceholders) {
  Doc doc;
  doc.Begin(1).Text("pic").Graphic(4).End();
  EXPECT_EQ(Plain(doc), "pic\r\n  [--- WMF  Graphic Goes Here  ---]\r\n\r\n\r\n");
  Doc none;
  none.Begin(1).Graphic(-1).End().Graphic(3);  // no description; one outside paragraphs
  EXPECT_EQ(Plain(none), "\r\n  [--- ???  Graphic Goes Here  ---]\r\n\r\n\r\n");
  Doc shortInfo;
  shortInfo.Begin(1).Begin(9).Token(601, Bytes{4}).End().End();
  EXPECT_EQ(Plain(shortInfo), "\r\n  [--- ???  Graphic Goes Here  ---]\r\n\r\n\r\n");
}

// ---- The walker --------------------------------------------------------------------

TEST_F(Export, GroupsThatAreSkippedOrDropped) {
  Doc doc;
  doc.Text("outside").Token(103);  // dropped outside paragraphs
  doc.Begin(1).Text("a").Begin(1).Text("inner").End().Text("b").End();  // inner skipped
  doc.Begin(1).Text("n").Begin(4).Text("x").Begin(4).Para("nested").End().Para("y").End().End();
  doc.Begin(7).Para("part outside table").End();
  doc.Begin(6).Begin(7).Para("cell").End().Begin(6).Para("inner table").End().End();
  doc.Begin(1).Text("z").Begin(0).Text("level").End().Text("after level").End();
  EXPECT_EQ(Plain(doc), "ab\r\nn[1]\r\ncell\r\nzlevel\r\n[1] y\r\n");
}

TEST_F(Export, SdmgetFailureIsReturnedUnchangedWithoutFinishing) {
  Doc doc;
  doc.Para("kept").Begin(4).Para("note").End();
  doc.src.FailAt(5, 0x0777);
  ExportRun run = Run(doc);
  EXPECT_EQ(run.convert, 0x0777);
  // The marker was written where the note began; no notes were appended,
  // since FinishExport never ran.
  EXPECT_EQ(run.output, "kept\r\n[1]");
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
}

TEST_F(Export, SkipGroupReadsExactlyToItsEnd) {
  Doc doc;
  doc.Begin(10).Begin(1).Begin(2).Text("deep").End().End().End().Para("next");
  EXPECT_EQ(Plain(doc), "next\r\n");
}

// Nesting the walkers cannot follow ends the export with a failure; it
// never drops the text inside in silence, and no depth exhausts the stack.
TEST_F(Export, NestingBeyondTheWalkersFailsInsteadOfDroppingText) {
  struct Case {
    int containers;
    int16_t convert;
  } cases[] = {
      {kMaxWalkDepth - 2, 0}, {kMaxWalkDepth - 1, PALMDOC_ERR_PARAM}, {20000, PALMDOC_ERR_PARAM}};
  for (const Case &c : cases) {
    Doc doc;
    for (int i = 0; i < c.containers; ++i) doc.Begin(11);
    doc.Para("deep");
    for (int i = 0; i < c.containers; ++i) doc.End();
    doc.Para("shallow");
    ExportRun run = Run(doc);
    EXPECT_EQ(run.convert, c.convert) << c.containers;
    if (c.convert == 0) {
      EXPECT_EQ(run.output, "deep\r\nshallow\r\n");
    }
    EXPECT_EQ(dir_.TemporaryFiles(), 0u);
  }
}

TEST_F(Export, ShortRecordsReadAsZeros) {
  Doc doc;
  doc.Begin(1)
      .Token(101, Bytes{0, 0})
      .Token(200)
      .Token(300, Bytes{1})
      .Token(1200)
      .Text("t")
      .Token(1201)
      .End();
  EXPECT_NO_FATAL_FAILURE(Plain(doc));
}

TEST_F(Export, RowsWithMoreThan32Cells) {
  Option("LBRK", "LBRA");
  Doc doc;
  Bytes row(450, 0);
  doc.Begin(6).Begin(1).CharFormat(240).Token(1200, row);
  for (int i = 0; i < 40; ++i) doc.Token(1201).Text("c");
  doc.Token(1202).End().End();
  std::string out = Plain(doc);
  EXPECT_NE(out.find('c'), std::string::npos);
}

TEST_F(Export, DiscardDeletesOutputAndSecondCloseIsHarmless) {
  Doc doc;
  doc.Para("gone");
  ExportRun run = Run(doc, "out.txt", 1);
  EXPECT_FALSE(FileExists(out_));
  EXPECT_EQ(wtrMain(5, 0, 0), 0);
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
}

TEST_F(Export, MacTextRecordsItsTypeAndCreator) {
  Option("PLAT", "Mac ");
  Doc doc;
  doc.Para("caf\xE9");
  doc.End();
  Spec spec(dir_.File("mac.txt"));
  sdm::BindSource(kContext, &doc.src);
  ASSERT_EQ(wtrMain(4, spec.arg(), 0), 0);
  ASSERT_EQ(wtrMain(6, kContext, 0), 0);
  int16_t keep = 0;
  wtrMain(5, reinterpret_cast<intptr_t>(&keep), 0);
  sdm::BindSource(kContext, nullptr);
  EXPECT_EQ(ReadFile(dir_.File("mac.txt")), "caf\x8E\r");  // Mac OS Roman, CR line ends
  uint32_t type, creator;
  std::memcpy(&type, spec.record() + PALMDOC_SPEC_TYPE, 4);
  std::memcpy(&creator, spec.record() + PALMDOC_SPEC_CREATOR, 4);
  PalmDocUnlockHandle(spec.handle());
  EXPECT_EQ(type, PALMDOC_FOURCC('T', 'E', 'X', 'T'));
  EXPECT_EQ(creator, PALMDOC_FOURCC('t', 't', 'x', 't'));
}

TEST_F(Export, HostOpenedTargetStaysOpenAfterCommand13) {
  // Commands 12 and 13: the host opens the output itself and keeps it.
  Spec spec(dir_.File("host.txt"));
  int32_t fd = -1;
#if defined(_WIN32)
  fd = static_cast<int32_t>(_lcreat(spec.path().c_str(), 0));
#else
  fd = open(spec.path().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
#endif
  ASSERT_GE(fd, 0);
  std::memcpy(spec.record() + PALMDOC_SPEC_FILE, &fd, 4);
  PalmDocUnlockHandle(spec.handle());
  Doc doc;
  doc.Para("kept open");
  doc.End();
  sdm::BindSource(kContext, &doc.src);
  ASSERT_EQ(wtrMain(12, spec.arg(), 0), 0);
  ASSERT_EQ(wtrMain(6, kContext, 0), 0);
  int16_t keep = 0;
  ASSERT_EQ(wtrMain(13, reinterpret_cast<intptr_t>(&keep), 0), 0);
  sdm::BindSource(kContext, nullptr);
  EXPECT_EQ(spec.file(), fd);  // the record still names the host's open file
#if defined(_WIN32)
  EXPECT_EQ(_lwrite(fd, "!", 1), 1u);
  _lclose(fd);
#else
  EXPECT_EQ(write(fd, "!", 1), 1);  // still open: the host can go on writing
  close(fd);
#endif
  EXPECT_EQ(ReadFile(dir_.File("host.txt")), "kept open\r\n!");
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
}

TEST_F(Export, OpenFailsClearlyForAnUnwritableFolder) {
  Spec spec(dir_.File("no/such/folder/out.txt"));
  EXPECT_EQ(wtrMain(4, spec.arg(), 0), -43);
  EXPECT_EQ(wtrMain(5, 0, 0), 0);
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
}

TEST_F(Export, MakeNameShortensToEightCharacters) {
  struct {
    const char *in, *out;
  } cases[] = {{"/docs/Annual report.final.doc", "/docs/Annualr.TXT"},
               {"/docs/page3.2 notes.txt", "/docs/page3.TXT"},
               {"/docs/\xE9x.txt", "/docs/ix.TXT"},
               {"/docs/\xE9-cole.txt", "/docs/icole.TXT"},
               {"/d/my.book", "/d/my.TXT"},
               {"relative", "relative.TXT"}};
  for (auto &c : cases) {
    Spec spec(c.in);
    EXPECT_EQ(wtrMain(3, spec.arg(), 0), 0);
    EXPECT_EQ(spec.path(), c.out) << c.in;
  }
  Spec longPath("/" + std::string(260, 'a'));
  wtrMain(3, longPath.arg(), 0);
  EXPECT_EQ(longPath.path(), "/" + std::string(260, 'a'));  // left as it was
  EXPECT_EQ(longPath.status(), -50);
}

// ---- PalmDOC -------------------------------------------------------------------------

struct Database {
  Bytes file;
  uint16_t records = 0;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> words;
  uint16_t compression = 0, textRecords = 0;
  uint32_t textLength = 0;
  std::vector<Bytes> texts;  // decoded
  std::vector<std::pair<std::string, uint32_t>> bookmarks;
  std::string name;
  std::string Text() const {
    std::string s;
    for (auto &t : texts) s += ToString(t);
    return s;
  }
};

Database Parse(const std::string &bytes) {
  Database db;
  db.file = ToBytes(bytes);
  const uint8_t *p = db.file.data();
  db.name = std::string(reinterpret_cast<const char *>(p));
  db.records = GetBE16(p + 76);
  for (int k = 0; k < db.records; ++k) {
    db.offsets.push_back(GetBE32(p + 78 + 8 * k));
    db.words.push_back(GetBE32(p + 82 + 8 * k));
  }
  const uint8_t *r0 = p + db.offsets[0];
  db.compression = GetBE16(r0);
  db.textLength = GetBE32(r0 + 4);
  db.textRecords = GetBE16(r0 + 8);
  for (int k = 1; k < db.records; ++k) {
    uint32_t end = k + 1 < db.records ? db.offsets[k + 1] : static_cast<uint32_t>(db.file.size());
    Bytes rec(p + db.offsets[k], p + end);
    if (k <= db.textRecords) {
      Bytes out(kDecodeCapacity + kDecodeSlack);
      out.resize(DecodeRecordBytes(rec.data(), rec.size(), out.data()));
      db.texts.push_back(out);
    } else {
      db.bookmarks.push_back(
          {std::string(reinterpret_cast<const char *>(rec.data())), GetBE32(rec.data() + 16)});
    }
  }
  return db;
}

class PalmExport : public Export {
 protected:
  void SetUp() override {
    Export::SetUp();
    Option("PLAT", "Palm");
  }
  Database Palm(Doc &doc, const std::string &name = "MyBook.pdb") {
    ExportRun run = Run(doc, name);
    EXPECT_EQ(run.open, 0);
    EXPECT_EQ(run.convert, 0);
    EXPECT_EQ(dir_.TemporaryFiles(), 0u);
    return Parse(run.output);
  }
};

// An output that another opener holds without sharing is neither emptied
// nor replaced: the open fails with -43, on POSIX as on Windows.
TEST_F(Export, OutputHeldByAnotherOpenerIsLeftAlone) {
  std::string path = dir_.File("held.txt");
  WriteFile(path, "someone else's");
#if defined(_WIN32)
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
  int held = open(path.c_str(), O_RDWR);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
#endif
  Doc doc;
  doc.Para("ours");
  ExportRun run = Run(doc, "held.txt");
  EXPECT_EQ(run.open, PALMDOC_ERR_FILE_NOT_FOUND);
#if defined(_WIN32)
  CloseHandle(held);
#else
  close(held);
#endif
  EXPECT_EQ(ReadFile(path), "someone else's");
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
}

// A scratch file that gathers its writes holds the same bytes, at the same
// places, as one that writes each at once: every write gathered reaches the
// file before the file is measured, told, sought, read or closed.
TEST(ScratchGather, WritesReachTheFileBeforeItIsLookedAt) {
  TempDir dir;
  std::string text;
  for (int i = 0; text.size() < 200 * 1024; ++i) text += "line " + std::to_string(i) + "\n";
  MemHandle h = SpecNewScratch();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SpecStatus(h), 0);
  SpecGatherWrites(h);
  auto write = [h](const std::string &bytes) {
    EXPECT_EQ(SpecWrite(h, bytes.data(), static_cast<uint16_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
  };
  auto read = [h](size_t n) {
    std::string got(n, '\0');
    EXPECT_EQ(SpecRead(h, &got[0], static_cast<uint16_t>(n)), static_cast<int32_t>(n));
    return got;
  };
  // Pieces of the text builder's size and one as large as a write may be:
  // more than one block of gathered writes.
  size_t at = 0;
  for (; at + 2048 <= 100 * 1024; at += 2048) write(text.substr(at, 2048));
  write(text.substr(at, 0xFFFF));
  at += 0xFFFF;
  write(text.substr(at, 7));
  at += 7;
  EXPECT_EQ(SpecTell(h), static_cast<int32_t>(at));
  EXPECT_EQ(SpecGetEOF(h), static_cast<int32_t>(at));
  // Gathered after a seek, read after another.
  ASSERT_EQ(SpecSeek(h, 10, 0), 0);
  write("0123456789");
  text.replace(10, 10, "0123456789");
  ASSERT_EQ(SpecSeek(h, 0, 0), 0);
  EXPECT_EQ(read(40), text.substr(0, 40));
  ASSERT_EQ(SpecSeek(h, static_cast<int32_t>(at), 0), 0);
  write(text.substr(at, 100));
  at += 100;
  EXPECT_EQ(SpecPosition(h), static_cast<int64_t>(at));
  write(text.substr(at, 50));  // written by the close
  at += 50;
  ASSERT_EQ(SpecClose(h), 0);
  ASSERT_EQ(SpecOpen(h, 1), 0);
  ASSERT_EQ(SpecGetEOF(h), static_cast<int32_t>(at));
  std::string back;
  while (back.size() < at) back += read(std::min<size_t>(32768, at - back.size()));
  EXPECT_EQ(back, text.substr(0, at));
  SpecClose(h);
  SpecDelete(h);
  MemDisposeHandle(h);
  EXPECT_EQ(dir.TemporaryFiles(), 0u);
}

// The notes and text scratch files keep no name on disk on POSIX while the
// job holds them (Windows keeps both named); the text scratch is still
// closed and opened again by its name for the assembly.
TEST_F(PalmExport, ScratchFilesKeepNoNameWhileTheJobHoldsThem) {
#if defined(_WIN32)
  const size_t named = 2;
#else
  const size_t named = 0;
#endif
  Doc doc;
  doc.Para("kept in a scratch file").Begin(4).Para("a note").End().End();
  std::string out = dir_.File("Held.pdb");
  Spec spec(out);
  sdm::BindSource(kContext, &doc.src);
  ASSERT_EQ(wtrMain(PALMDOC_CMD_OPEN, spec.arg(), 0), 0);
  EXPECT_EQ(dir_.TemporaryFiles(), named);
  EXPECT_EQ(wtrMain(PALMDOC_CMD_CONVERT, kContext, 0), 0);
  EXPECT_EQ(dir_.TemporaryFiles(), named);
  int16_t keep = 0;
  EXPECT_EQ(wtrMain(PALMDOC_CMD_CLOSE, reinterpret_cast<intptr_t>(&keep), 0), 0);
  sdm::BindSource(kContext, nullptr);
  EXPECT_EQ(dir_.TemporaryFiles(), 0u);
  Database db = Parse(ReadFile(out));
  ASSERT_EQ(db.texts.size(), 1u);
  EXPECT_EQ(ToString(db.texts[0]), "kept in a scratch file\n[1]\n[1] a note\n");
}

TEST_F(PalmExport, EmptyDocumentIs104Bytes) {
  Doc doc;
  Database db = Palm(doc);
  EXPECT_EQ(db.file.size(), 104u);
  EXPECT_EQ(db.records, 1);
  EXPECT_EQ(db.offsets[0], 88u);
  EXPECT_EQ(db.textLength, 0u);
  EXPECT_EQ(db.textRecords, 0);
  EXPECT_EQ(db.file[86], 0);
  EXPECT_EQ(db.file[87], 0);
}

TEST_F(PalmExport, LayoutNameIdsAndOffsets) {
  Doc doc;
  std::string text(4096, 'x');
  doc.Begin(1).Bookmark("one").Text(text).Bookmark("two").End();  // 4096 + CR = 4097 bytes
  doc.Begin(1).Bookmark("three").Text("end").End();
  Database db = Palm(doc, "0123456789012345678901234567890123456789.pdb");
  EXPECT_EQ(db.name, "45678901234567890123456789.pdb");
  EXPECT_EQ(db.name.size(), 30u);
  ASSERT_EQ(db.records, 6);  // record 0, 2 text records, 3 bookmarks
  EXPECT_EQ(db.textRecords, 2);
  EXPECT_EQ(db.textLength, 4096u + 1 + 3 + 1);
  EXPECT_EQ(db.compression, 2);
  EXPECT_EQ(db.offsets[0], 78u + 8 * 6 + 2);
  uint32_t expect = db.offsets[0] + 16;
  for (int k = 1; k < 6; ++k) {
    EXPECT_EQ(db.words[k], 0x406F8000u + k);
    EXPECT_EQ(db.offsets[k], expect) << k;
    uint32_t end = k + 1 < 6 ? db.offsets[k + 1] : static_cast<uint32_t>(db.file.size());
    expect = end;
  }
  EXPECT_EQ(db.words[0], 0x406F8000u);
  EXPECT_EQ(db.file.size() - db.offsets[3], 60u);  // bookmarks directly after the text
  EXPECT_EQ(db.texts[1], ToBytes("\nend\n").size() == 5 ? ToBytes("\nend\n") : Bytes{});
  EXPECT_EQ(db.bookmarks, (std::vector<std::pair<std::string, uint32_t>>{
                              {"one", 0}, {"two", 4096}, {"three", 4097}}));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(db.file.data() + 36), 4),
            "\x06\xD1\x44\xAE");
}

TEST_F(PalmExport, TextRecordsOf4097BytesAndTheCrLfAcrossRecords) {
  Doc doc;
  doc.Begin(1).Text(std::string(4096, 'y')).End();
  Database db = Palm(doc);
  ASSERT_EQ(db.textRecords, 2);
  EXPECT_EQ(db.texts[1], ToBytes("\n"));  // the paragraph's CR, alone in record 2

  // The paragraph end's CR is the 4096th byte and an LF from the next text
  // run the 4097th: each record is normalised on its own, so the CR becomes
  // an LF and the LF stays.
  Doc split;
  split.Begin(1).Text(std::string(4095, 'y')).End().Begin(1).Text("\nz").End();
  db = Palm(split);
  ASSERT_EQ(db.textRecords, 2);
  EXPECT_EQ(db.textLength, 4095u + 1 + 2 + 1);
  EXPECT_EQ(db.Text(), std::string(4095, 'y') + "\n\nz\n");
}

TEST_F(PalmExport, ParagraphEndsLimitedToThreeAndLeadingWhiteSpaceDropped) {
  Doc doc;
  doc.Para("").Para(" \t ").Para("  first").Para("").Para("").Para("").Para("").Para("last");
  Database db = Palm(doc);
  EXPECT_EQ(db.Text(), "first\n\n\nlast\n");
}

TEST_F(PalmExport, PageBreakHiddenRunsHeadersAndFooters) {
  Doc doc;
  doc.Begin(2).Placement().Para("Header").End().Begin(2).Placement().Para("Second header").End();
  doc.Begin(3).Placement().Para("Footer").End();
  doc.Begin(1)
      .Text("a")
      .CharFormat(240, 0x0080)
      .Text("hidden")
      .CharFormat(240, 0x1000)
      .Text("gone")
      .CharFormat(240, 0)
      .Text("b")
      .Token(102)
      .Text("c")
      .End();
  Database db = Palm(doc);
  EXPECT_EQ(db.Text(), "Header\n\nab\n\nc\n");
}

TEST_F(PalmExport, PlaceholderAndNotes) {
  Doc doc;
  doc.Begin(1).Text("pic").Graphic(4).End();
  doc.Begin(1).Text("ref").Begin(4).Para("the note").End().End();
  Database db = Palm(doc);
  // The placeholder ends with two paragraph ends and the paragraph's own
  // writes nothing more. A note opens with a paragraph end in the notes.
  EXPECT_EQ(db.Text(), "pic\n  [--- WMF  Graphic Goes Here  ---]\n\nref[1]\n\n[1] the note\n");
}

// Text runs are copied into the output buffer a stretch at a time: what
// the stretch skips (a CR inside a run), what it keeps (form feeds, tabs) and
// where it ends (a full buffer, the end of the run) must come out as a byte
// at a time would have it, with bookmark positions counted exactly.
struct StretchCase {
  const char *name;
  std::vector<std::string> runs;  // of one paragraph, a bookmark before each
  std::string text;               // what the paragraph's runs give
  std::vector<uint32_t> marks;
};

TEST_F(PalmExport, RunsCopiedWholeKeepPositionsAndParagraphEnds) {
  const std::string x2047(2047, 'x'), x2048(2048, 'x'), x2000(2000, 'x');
  const StretchCase cases[] = {
      {"CR inside a run is dropped", {"ab\rcd", "\r\re"}, "abcde", {0, 4}},
      {"form feed and tab kept", {"a\fb\tc"}, "a\fb\tc", {0}},
      {"a run ending in CRs", {"xy\r\r"}, "xy", {0}},
      {"one letter", {"q"}, "q", {0}},
      {"buffer filled exactly", {x2048, "x"}, x2048 + "x", {0, 2048}},
      {"buffer crossed", {x2047, x2000, "x"}, x2047 + x2000 + "x", {0, 2047, 4047}},
  };
  for (const StretchCase &c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc;
    doc.Begin(1);
    for (size_t k = 0; k < c.runs.size(); ++k) {
      doc.Bookmark("m" + std::to_string(k));
      doc.src.Text(c.runs[k]);
    }
    doc.End();
    // Empty paragraphs after it: three CRs in a row at most, wherever the
    // last character came from.
    doc.Para("").Para("").Para("").Para("");
    Database db = Palm(doc);
    EXPECT_EQ(db.Text(), c.text + "\n\n\n");
    ASSERT_EQ(db.bookmarks.size(), c.marks.size());
    for (size_t k = 0; k < c.marks.size(); ++k) EXPECT_EQ(db.bookmarks[k].second, c.marks[k]);
  }
}

// Records are read and compressed in batches: every
// record must still be the compression of its own chunk, at the offset the
// list gives, in order, with the bookmarks after the last one. 70 records
// make one full batch and a short one; CR LF pairs and control bytes fall
// across chunk boundaries.
TEST_F(PalmExport, RecordsOfSeveralBatchesEachCompressedFromItsChunk) {
  Doc doc;
  std::string expected;
  std::vector<uint32_t> marks;
  uint32_t written = 0;  // bytes the text builder wrote so far
  for (int i = 0; written < 69 * 4096 + 100; ++i) {
    std::string line = "Verse " + std::to_string(i * 7919 % 1000) + ": and it was so";
    if (i % 50 == 0) {
      marks.push_back(written);
      doc.Begin(1).Bookmark("v" + std::to_string(i)).Text(line).End();
    } else if (i % 13 == 0) {
      // A line end inside the text, and a control byte: the first becomes
      // an LF, the second is dropped, each within its own record.
      doc.Para(line + "\n\x01.");
      expected += line + "\n.\n";
      written += static_cast<uint32_t>(line.size()) + 4;
      continue;
    } else {
      doc.Para(line);
    }
    expected += line + "\n";
    written += static_cast<uint32_t>(line.size()) + 1;
  }
  Database db = Palm(doc);
  ASSERT_EQ(db.textRecords, 70);
  EXPECT_EQ(db.textLength, written);
  EXPECT_EQ(db.Text(), expected);
  for (int k = 1; k <= db.textRecords; ++k) {
    Bytes raw(db.file.begin() + db.offsets[k], db.file.begin() + db.offsets[k + 1]);
    EXPECT_EQ(raw, ReferenceEncode(db.texts[k - 1])) << "record " << k;
  }
  ASSERT_EQ(db.bookmarks.size(), marks.size());
  for (size_t j = 0; j < marks.size(); ++j) EXPECT_EQ(db.bookmarks[j].second, marks[j]);
  // The bookmark records follow the last text record directly.
  EXPECT_EQ(db.file.size() - db.offsets[db.textRecords + 1], 20 * marks.size());
}

// The line-end pass over one record, against the rule written out byte by
// byte: 00..08 dropped, CR LF made LF, a lone CR made LF. Inputs are short
// strings of the bytes that matter (so that control bytes and CRs fall at
// every place of an 8-byte word, and across two), done in place and into a
// separate buffer.
TEST(NormalizeLineEnds, AgreesWithTheRuleAtEveryPlaceOfAWord) {
  auto rule = [](const Bytes &in) {
    Bytes out;
    for (size_t i = 0; i < in.size(); ++i) {
      uint8_t c = in[i];
      if (c <= 0x08) continue;
      if (c == 0x0D && i + 1 < in.size() && in[i + 1] == 0x0A) continue;
      out.push_back(c == 0x0D ? 0x0A : c);
    }
    return out;
  };
  const uint8_t kBytes[] = {'a', 'b', 0x0D, 0x0A, 0x00, 0x08, 0x09, 0x0C, 0x0E, 0x80, 0xFF};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    Bytes in(rng() % 41);
    // Mostly letters, so that whole words of text occur between the rest.
    for (uint8_t &b : in) b = rng() % 3 ? 'x' : kBytes[rng() % sizeof kBytes];
    Bytes expected = rule(in);
    Bytes apart(in.size() + 8), inPlace = in;
    apart.resize(NormalizeLineEndBytes(in.data(), in.size(), apart.data()));
    inPlace.resize(NormalizeLineEndBytes(inPlace.data(), inPlace.size(), inPlace.data()));
    ASSERT_EQ(apart, expected) << "round " << round;
    ASSERT_EQ(inPlace, expected) << "round " << round;
  }
}

TEST_F(PalmExport, WrapInPalmModeHasNoLeadingBreak) {
  Option("LBRK", "LBRA");
  Doc doc;
  doc.Begin(1).CharFormat(240).Text(std::string(80, 'a')).End();
  Database db = Palm(doc);
  EXPECT_EQ(db.Text(), std::string(75, 'a') + "\n" + std::string(5, 'a') + "\n");
}

TEST_F(PalmExport, BookmarkNamesCutTo14AndAtMost255) {
  Doc doc;
  doc.Begin(1);
  for (int i = 0; i < 300; ++i) doc.Bookmark("Chapter number " + std::to_string(i)).Text("x");
  doc.End();
  Database db = Palm(doc);
  ASSERT_EQ(db.bookmarks.size(), 255u);
  EXPECT_EQ(db.bookmarks[0].first, "Chapter number");
  EXPECT_EQ(db.bookmarks[254].second, 254u);
}

TEST_F(PalmExport, BookmarkNameWithoutTerminatorStaysInsideTheToken) {
  Doc doc;
  Bytes data(6 + 270, 'N');  // name runs to the end of the data
  uint16_t header[3] = {9, 2, 516};
  std::memcpy(data.data(), header, 6);
  doc.Begin(1).Token(1600, data).Text("x").End();
  Database db = Palm(doc);
  ASSERT_EQ(db.bookmarks.size(), 1u);
  EXPECT_EQ(db.bookmarks[0].first, "NNNNNNNNNN");  // the 10 bytes the data holds
}

TEST_F(PalmExport, SecondJobStartsWithNoBookmarksOrHeader) {
  Doc first;
  first.Begin(2).Placement().Para("H1").End().Begin(1).Bookmark("b").Text("x").End();
  Palm(first, "a.pdb");
  Doc second;
  second.Begin(2).Placement().Para("H2").End().Para("y");
  Database db = Palm(second, "b.pdb");
  EXPECT_TRUE(db.bookmarks.empty());
  EXPECT_EQ(db.Text(), "H2\n\ny\n");  // the header is set off by paragraph ends
}

TEST_F(PalmExport, InteropDecodedByAnIndependentReader) {
  if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "txt2pdbdoc is not installed";
  std::string text = ReadFile(std::string(PALMDOC_TEST_DATA) + "/genesis.txt").substr(0, 30000);
  Doc doc;
  size_t at = 0;
  std::string expected;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    doc.Para(line);
    expected += line + "\n";
    at = nl + 1;
  }
  Database db = Palm(doc, "Genesis.pdb");
  EXPECT_EQ(db.Text(), expected);
  std::string cmd = "txt2pdbdoc -d '" + out_ + "' '" + dir_.File("theirs.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(ReadFile(dir_.File("theirs.txt")), expected);
}

}  // namespace
}  // namespace pd
