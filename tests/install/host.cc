// A tiny host built against the installed tree only: it includes the
// installed headers, links the installed filter and document model, and
// imports a PalmDOC file, counting the characters it receives.
//   usage: installed_host FILE.pdb
#include <palmdoc/document_model.h>
#include <palmdoc/filter.h>
#include <palmdoc/hostlib.h>

#include <cstdio>

namespace {

class CharCounter : public sdm::TokenSink {
 public:
  void Put(int32_t code, const uint8_t *, size_t, const uint8_t *, size_t) override {
    if (code == SDM_PUT_CHAR) ++chars;
    if (code == SDM_PUT_GROUP_END) ended = true;
  }
  long chars = 0;
  bool ended = false;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  PalmDocHandle spec = PalmDocNewFileSpec(argv[1], 0, 0);
  if (!spec) return 2;
  int16_t identified = rdrMain(PALMDOC_CMD_IDENTIFY, reinterpret_cast<intptr_t>(&spec), 0);
  CharCounter counter;
  sdm::TokenSink *previous = sdm::SetSink(&counter);
  int16_t result = rdrMain(PALMDOC_CMD_OPEN, reinterpret_cast<intptr_t>(&spec), 0);
  while (result == 0 && !counter.ended) result = rdrMain(PALMDOC_CMD_CONVERT, 0, 0);
  int16_t closed = rdrMain(PALMDOC_CMD_CLOSE, 0, 0);
  sdm::SetSink(previous);
  PalmDocDisposeHandle(spec);
  std::printf("identify %d, import %d, close %d, %ld characters\n", identified, result, closed,
              counter.chars);
  return identified == PALMDOC_RECOGNISED && result == 0 && closed == 0 && counter.chars > 0 ? 0
                                                                                             : 1;
}
