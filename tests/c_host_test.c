/* A host written in C: it includes only the public header, loads the filter
 * with dlopen and calls both entry points. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "palmdoc/filter.h"

typedef int16_t (*EntryPoint)(int16_t, intptr_t, intptr_t);

static int failures = 0;
#define CHECK(cond)                                             \
  do {                                                          \
    if (!(cond)) {                                              \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                               \
    }                                                           \
  } while (0)

int main(int argc, char **argv) {
  void *lib;
  EntryPoint rdr, wtr;
  PalmDocHandle spec;
  char path[256];
  FILE *f;
  unsigned char header[80] = {0};
  if (argc < 2) return 2;
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  rdr = (EntryPoint)dlsym(lib, "rdrMain");
  wtr = (EntryPoint)dlsym(lib, "wtrMain");
  CHECK(rdr != NULL && wtr != NULL);
  if (!rdr || !wtr) return 1;

  snprintf(path, sizeof path, "%s/c_host_test_%d.pdb", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp",
           (int)getpid());
  memcpy(header + 60, "TEXtREAd", 8);
  header[77] = 2;
  f = fopen(path, "wb");
  fwrite(header, 1, sizeof header, f);
  fclose(f);

  spec = PalmDocNewFileSpec(path, PALMDOC_FOURCC('T', 'E', 'X', 't'), 0);
  CHECK(spec != NULL);
  CHECK(rdr(PALMDOC_CMD_IDENTIFY, (intptr_t)&spec, 0) == PALMDOC_RECOGNISED);
  CHECK(rdr(14, 0, 0) == 0);
  CHECK(wtr(-1, 0, 0) == 0);
  CHECK(wtr(PALMDOC_CMD_SET_PROGRESS, 0, 0) == 0);
  PalmDocDisposeHandle(spec);
  remove(path);
  spec = PalmDocNewFileSpec(path, 0, 0);
  CHECK(rdr(PALMDOC_CMD_IDENTIFY, (intptr_t)&spec, 0) == 0);
  PalmDocDisposeHandle(spec);
  dlclose(lib);
  if (failures == 0) printf("c host: all checks passed\n");
  return failures ? 1 : 0;
}
