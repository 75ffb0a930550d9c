// A host that loads the filter's shared library as a Windows host loads its
// DLL (LoadLibraryA and GetProcAddress; dlopen on POSIX) and runs the three
// jobs whose outputs the POSIX and Windows builds must agree on:
//   identify and import a PalmDOC file  -> OUT/import.tokens
//   export a text as plain text (Win)   -> OUT/plain.txt
//   export the same text as PalmDOC     -> OUT/Genesis.pdb
// usage: dll_host FILTER SAMPLE.pdb SAMPLE.txt OUT
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "driver/filter_library.h"
#include "palmdoc/document_model.h"
#include "palmdoc/filter.h"

namespace {

constexpr char kSep =
#if defined(_WIN32)
    '\\';
#else
    '/';
#endif

// The text as a document: one paragraph per line in a 12-point font.
void Script(const std::string &text, sdm::ScriptedSource *src) {
  src->Begin(SDM_GROUP_DOCUMENT);
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    src->Begin(SDM_GROUP_PARAGRAPH);
    if (first) {
      uint8_t format[SDM_CHAR_FORMAT_SIZE] = {};
      uint16_t size = 240;
      std::memcpy(format + SDM_CHAR_FORMAT_FONT_SIZE, &size, sizeof size);
      src->Add(SDM_GET_CHAR_FORMAT, format, sizeof format);
      first = false;
    }
    src->Text(line).End();
  }
  src->End();
}

int16_t Export(const driver::Filter &filter, const std::string &text, const std::string &path,
               const char *platform) {
  sdm::ScriptedSource src;
  Script(text, &src);
  driver::ExportJob job;
  job.path = path;
  job.source = &src;
  job.context = 7;
  job.options = {driver::Option("PLAT", platform)};
  job.discard = driver::Discard::kNever;
  return driver::RunExport(filter, job).Result();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: dll_host FILTER SAMPLE.pdb SAMPLE.txt OUT\n");
    return 2;
  }
  driver::Filter filter;
  std::string error;
  if (!driver::LoadFilter(argv[1], &filter, &error)) {
    std::fprintf(stderr, "dll_host: %s\n", error.c_str());
    return 1;
  }
  std::string out = argv[4];

  int16_t identified = driver::Identify(filter, argv[2]);
  sdm::Recorder recorder;
  driver::ImportJob job;
  job.path = argv[2];
  job.sink = &recorder;
  int16_t loaded = driver::RunImport(filter, job).Result();
  std::ofstream(out + kSep + "import.tokens", std::ios::binary) << recorder.Text();

  std::ifstream in(argv[3], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  int plain = Export(filter, text.str(), out + kSep + "plain.txt", "Win ");
  // PalmDOC output stays on from here: the filter keeps its options.
  int database = Export(filter, text.str(), out + kSep + "Genesis.pdb", "Palm");

  std::printf("identify %d, import %d, plain export %d, PalmDOC export %d, %zu tokens\n",
              identified, loaded, plain, database, recorder.tokens().size());
  return identified == 2 && loaded == 0 && plain == 0 && database == 0 ? 0 : 1;
}
