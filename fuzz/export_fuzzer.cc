// Arbitrary token streams exported through the entry points in plain-text
// and PalmDOC mode: open, convert, close. No crash, nothing outside a buffer,
// no scratch file left behind.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "entry/options.h"
#include "palmdoc/document_model.h"
#include "palmdoc/filter.h"
#include "tests/support/test_util.h"

namespace {

// The fuzzer's bytes read as tokens: a byte choosing the code from the
// export's vocabulary (or any code), a length byte, then that many bytes of
// data (records shorter and longer than their size both come up).
void Decode(const uint8_t *data, size_t size, sdm::ScriptedSource *src) {
  static const uint16_t kCodes[] = {1,   2,   100, 101, 102,  103,  104,  200,  203,
                                    300, 400, 500, 601, 1000, 1200, 1201, 1202, 1600};
  size_t i = 0;
  while (i + 2 <= size) {
    uint8_t pick = data[i], len = data[i + 1];
    i += 2;
    uint16_t code = pick < 18 * 12 ? kCodes[pick % 18] : static_cast<uint16_t>(pick * 7);
    std::vector<uint8_t> bytes(data + i, data + std::min(size, i + len));
    i += bytes.size();
    if (code == 1600 && bytes.size() >= 4) {
      // Give bookmarks their real kind often enough to be collected.
      bytes[0] = 9;
      bytes[1] = 0;
      bytes[2] = 2;
      bytes[3] = 0;
      if (pick & 1) bytes.resize(522, 'n');
    }
    src->Add(code, std::move(bytes));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static testing_util::TempDir dir;
  for (int mode = 0; mode < 2; ++mode) {
    pd::Options() = pd::ExportOptions{};
    if (mode == 1) pd::Options().palmDocOutput = 1;
    if (size > 0 && (data[0] & 1)) pd::Options().lineBreakMode = pd::kLineBreakAuto;
    sdm::ScriptedSource src;
    src.Begin(0);
    Decode(data, size, &src);
    src.End();
    driver::ExportJob job;
    job.path = dir.File(mode ? "out.pdb" : "out.txt");
    job.source = &src;
    job.context = 99;
    job.discard = driver::Discard::kNever;
    driver::RunExport(testing_util::LinkedFilter(), job);
    if (dir.TemporaryFiles() != 0) std::abort();
  }
  return 0;
}
