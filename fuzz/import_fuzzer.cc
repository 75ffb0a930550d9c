// Arbitrary bytes imported as a PalmDOC file through the entry points, as a
// host does: open, emit until the document ends, close. No crash, no hang,
// no temporary file left behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "tests/support/test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static testing_util::TempDir dir;
  static const std::string path = dir.File("fuzz.pdb");
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  driver::ImportJob job;
  job.path = path;
  job.stopOnFailure = false;
  // Each call sends at least one paragraph character or the end, so the
  // text's length (at most 65535 records of 32768 bytes) bounds the calls.
  job.maxConverts = 2000000;
  if (!driver::RunImport(testing_util::LinkedFilter(), job).ended) std::abort();
  if (dir.TemporaryFiles() != 0) std::abort();
  return 0;
}
