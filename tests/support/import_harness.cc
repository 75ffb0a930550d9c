/*
 * Runs one import into a token recorder, copies its outcome into a plain ImportRun, and builds
 * token text in pieces. SetupTokens, then Paragraph around Chars or Mark output, then
 * kDocumentEnd, joined in that order, spell out a whole document.
 */
#include "tests/support/import_harness.h"

#include "driver/driver.h"
#include "palmdoc/filter.h"
#include "tests/support/test_util.h"

namespace testing_util {

const char kDocumentEnd[] = "2 0\n";

ImportRun RunImport(const std::string &path, int openCommand, int closeCommand, int maxCalls) {
  sdm::Recorder recorder;
  driver::ImportJob job;
  job.path = path;
  job.sink = &recorder;
  job.openCommand = static_cast<int16_t>(openCommand);
  job.closeCommand = static_cast<int16_t>(closeCommand);
  job.stopOnFailure = false;  // every command 6 is seen, failing or not
  job.maxConverts = static_cast<size_t>(maxCalls);
  job.keepEachAnswer = true;
  driver::ImportOutcome outcome = driver::RunImport(LinkedFilter(), job);
  ImportRun run;
  run.openResult = outcome.open;
  run.emitResults = outcome.converts;
  run.closeResult = outcome.close;
  run.ended = outcome.ended;
  run.tokens = recorder.Text();
  for (const sdm::Token &t : recorder.tokens()) {
    // Only tokens of code 100 add to text. The value is cut to 16 bits and then to a char, so
    // 0x2019 arrives as 0x19.
    if (t.code != 100) continue;
    int c = t.Value() & 0xFFFF;
    run.text += static_cast<char>(c == 13 ? '\n' : c);
  }
  return run;
}

std::string SetupTokens() {
  return "302 12240\n301 15840\n303 1440\n304 1440\n305 1440\n306 1440\n307 0\n"
         "1001 font=0 size=18 name=Arial\n1 0\n";
}

std::string Paragraph(const std::string &body) {
  return "3 0\n201 1\n202 0\n203 0\n105 -1\n102 0\n103 240\n" + body + "4 0\n";
}

std::string Chars(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    // The quote is the delimiter, so it takes the numeric form with the unprintable values: A
    // gives 100 'A', a quote 100 #39, a line feed 100 #13.
    unsigned v = c == '\n' ? 13 : c;
    if (v >= 0x20 && v < 0x7F && v != '\'')
      out += std::string("100 '") + static_cast<char>(v) + "'\n";
    else out += "100 #" + std::to_string(v) + "\n";
  }
  return out;
}

std::string Mark(const std::string &name) {
  return "1600 kind=9 sub=2 len=516 name=" + name + "\n1600 kind=10 sub=2 len=0\n";
}

}  // namespace testing_util
