// Arbitrary bytes imported as a PalmDOC file through the entry points, as a
// host does: open, emit until the document ends, close. No crash, no hang,
// no temporary file left behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostlib/sdm/document_model.h"
#include "palmdoc/filter.h"
#include "tests/support/test_util.h"

namespace {

class EndWatcher : public sdm::TokenSink {
 public:
  void Put(int32_t code, const uint8_t *, size_t, const uint8_t *, size_t) override {
    if (code == 2) ended = true;
    ++count;
  }
  bool ended = false;
  size_t count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static testing_util::TempDir dir;
  static const std::string path = dir.File("fuzz.pdb");
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  EndWatcher watcher;
  sdm::TokenSink *old = sdm::SetSink(&watcher);
  testing_util::Spec spec(path);
  rdrMain(PALMDOC_CMD_OPEN, spec.arg(), 0);
  // Each call sends at least one paragraph character or the end, so the
  // text's length (at most 65535 records of 32768 bytes) bounds the calls.
  for (int i = 0; i < 2000000 && !watcher.ended; ++i) rdrMain(PALMDOC_CMD_CONVERT, 0, 0);
  if (!watcher.ended) std::abort();
  rdrMain(PALMDOC_CMD_CLOSE, 0, 0);
  sdm::SetSink(old);
  if (dir.TemporaryFiles() != 0) std::abort();
  return 0;
}
