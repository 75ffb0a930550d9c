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

#include "hostlib/sdm/document_model.h"
#include "palmdoc/filter.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using Entry = int16_t(PALMDOC_CALL *)(int16_t, intptr_t, intptr_t);
constexpr char kSep =
#if defined(_WIN32)
    '\\';
#else
    '/';
#endif

bool Load(const char *path, Entry *rdr, Entry *wtr) {
#if defined(_WIN32)
  HMODULE lib = LoadLibraryA(path);
  if (!lib) return false;
  *rdr = reinterpret_cast<Entry>(reinterpret_cast<void *>(GetProcAddress(lib, "rdrMain")));
  *wtr = reinterpret_cast<Entry>(reinterpret_cast<void *>(GetProcAddress(lib, "wtrMain")));
#else
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  *rdr = reinterpret_cast<Entry>(dlsym(lib, "rdrMain"));
  *wtr = reinterpret_cast<Entry>(dlsym(lib, "wtrMain"));
#endif
  return *rdr && *wtr;
}

uint32_t Code(const char *s) { return PALMDOC_FOURCC(s[0], s[1], s[2], s[3]); }

// The text as a document: one paragraph per line in a 12-point font.
void Script(const std::string &text, sdm::ScriptedSource *src) {
  src->Begin(0);
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    src->Begin(1);
    if (first) {
      uint8_t format[22] = {};
      uint16_t size = 240;
      std::memcpy(format + 2, &size, 2);
      src->Add(101, format, sizeof format);
      first = false;
    }
    src->Text(line).End();
  }
  src->End();
}

int Export(Entry wtr, const std::string &text, const std::string &path) {
  sdm::ScriptedSource src;
  Script(text, &src);
  sdm::BindSource(7, &src);
  PalmDocHandle spec = PalmDocNewFileSpec(path.c_str(), 0, 0);
  int16_t open = wtr(PALMDOC_CMD_OPEN, reinterpret_cast<intptr_t>(&spec), 0);
  int16_t convert = open == 0 ? wtr(PALMDOC_CMD_CONVERT, 7, 0) : open;
  int16_t keep = 0;
  wtr(PALMDOC_CMD_CLOSE, reinterpret_cast<intptr_t>(&keep), 0);
  PalmDocDisposeHandle(spec);
  sdm::BindSource(7, nullptr);
  return convert;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: dll_host FILTER SAMPLE.pdb SAMPLE.txt OUT\n");
    return 2;
  }
  Entry rdr = nullptr, wtr = nullptr;
  if (!Load(argv[1], &rdr, &wtr)) {
    std::fprintf(stderr, "dll_host: cannot load %s\n", argv[1]);
    return 1;
  }
  std::string out = argv[4];

  PalmDocHandle spec = PalmDocNewFileSpec(argv[2], 0, 0);
  int16_t identified = rdr(PALMDOC_CMD_IDENTIFY, reinterpret_cast<intptr_t>(&spec), 0);
  sdm::Recorder recorder;
  sdm::TokenSink *old = sdm::SetSink(&recorder);
  int16_t loaded = rdr(PALMDOC_CMD_OPEN, reinterpret_cast<intptr_t>(&spec), 0);
  for (int i = 0; i < 1000000 && loaded == 0; ++i) {
    if (rdr(PALMDOC_CMD_CONVERT, 0, 0) != 0) break;
    if (!recorder.tokens().empty() && recorder.tokens().back().code == 2) break;
  }
  rdr(PALMDOC_CMD_CLOSE, 0, 0);
  sdm::SetSink(old);
  PalmDocDisposeHandle(spec);
  std::ofstream(out + kSep + "import.tokens", std::ios::binary) << recorder.Text();

  std::ifstream in(argv[3], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  uint32_t win = Code("Win ");
  wtr(PALMDOC_CMD_SET_OPTION, Code("PLAT"), reinterpret_cast<intptr_t>(&win));
  int plain = Export(wtr, text.str(), out + kSep + "plain.txt");
  uint32_t palm = Code("Palm");  // PalmDOC output stays on from here
  wtr(PALMDOC_CMD_SET_OPTION, Code("PLAT"), reinterpret_cast<intptr_t>(&palm));
  int database = Export(wtr, text.str(), out + kSep + "Genesis.pdb");

  std::printf("identify %d, import %d, plain export %d, PalmDOC export %d, %zu tokens\n", identified,
              loaded, plain, database, recorder.tokens().size());
  return identified == 2 && loaded == 0 && plain == 0 && database == 0 ? 0 : 1;
}
