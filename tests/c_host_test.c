/* A host written in C: it includes only the public header, loads the filter
 * (dlopen; LoadLibraryA and GetProcAddress on Windows) and calls both entry
 * points. */
#include <stdio.h>
#include <stdlib.h>

#include "palmdoc/filter.h"

#if defined(_WIN32)
#include <process.h>
/* Loads the library named on the command line, looks up its two entry points and checks their
   results against a small database file written for the run. The platform branches give main the
   same four library helpers and a temporary-folder variable, so the test body has no conditionals.
   CHECK counts failures and carries on, and main turns the count into the exit status. */
#define getpid _getpid
static void *OpenLibrary(const char *path) { return (void *)LoadLibraryA(path); }
static void *Symbol(void *lib, const char *name) {
  return (void *)GetProcAddress((HMODULE)lib, name);
}
static void CloseLibrary(void *lib) { FreeLibrary((HMODULE)lib); }
static const char *LibraryError(void) { return "LoadLibraryA failed"; }
#define TEMP_ENV "TMP"
#else
#include <dlfcn.h>
#include <unistd.h>
/* RTLD_NOW resolves every symbol at load time, so a missing one fails here and not in the middle
   of a call. */
static void *OpenLibrary(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void *Symbol(void *lib, const char *name) { return dlsym(lib, name); }
static void CloseLibrary(void *lib) { dlclose(lib); }
static const char *LibraryError(void) { return dlerror(); }
#define TEMP_ENV "TMPDIR"
#endif

/* PALMDOC_CALL has to match the convention the library was built with, or arguments and stack
   would disagree. */
typedef int16_t(PALMDOC_CALL *EntryPoint)(int16_t, intptr_t, intptr_t);

static int failures = 0;
/* The do-while wrapper makes the macro a single statement, usable before an else. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

int main(int argc, char **argv) {
  void *lib;
  EntryPoint rdr, wtr;
  PalmDocHandle spec;
  char path[256];
  FILE *f;
  unsigned char header[80] = {0};
  if (argc < 2) return 2;
  lib = OpenLibrary(argv[1]);
  if (!lib) {
    fprintf(stderr, "%s: %s\n", argv[1], LibraryError());
    return 1;
  }
  rdr = (EntryPoint)Symbol(lib, "rdrMain");
  wtr = (EntryPoint)Symbol(lib, "wtrMain");
  CHECK(rdr != NULL && wtr != NULL);
  /* CHECK does not stop the test, so this return prevents calls through a null pointer. */
  if (!rdr || !wtr) return 1;

  /* The process id keeps simultaneous runs from sharing a file; without the variable the current
     folder is used. */
  snprintf(path, sizeof path, "%s/c_host_test_%d.pdb", getenv(TEMP_ENV) ? getenv(TEMP_ENV) : ".",
           (int)getpid());
  /* Type and creator sit together at offset 60, four bytes each. */
  memcpy(header + 60, "TEXtREAd", 8);
  /* The record count is a big-endian 16-bit value at offset 76, so setting its low byte at 77
     makes it 2. */
  header[77] = 2;
  f = fopen(path, "wb");
  fwrite(header, 1, sizeof header, f);
  fclose(f);

  spec = PalmDocNewFileSpec(path, PALMDOC_FOURCC('T', 'E', 'X', 't'), 0);
  CHECK(spec != NULL);
  /* The entry point receives the address of the handle, not the handle itself, so spec must stay
     alive during the call. */
  CHECK(rdr(PALMDOC_CMD_IDENTIFY, (intptr_t)&spec, 0) == PALMDOC_RECOGNISED);
  CHECK(rdr(14, 0, 0) == 0);
  CHECK(wtr(-1, 0, 0) == 0);
  CHECK(wtr(PALMDOC_CMD_SET_PROGRESS, 0, 0) == 0);
  PalmDocDisposeHandle(spec);
  remove(path);
  /* The file has just been removed, so the same path now checks that identifying a file that does
     not exist gives 0. */
  spec = PalmDocNewFileSpec(path, 0, 0);
  CHECK(rdr(PALMDOC_CMD_IDENTIFY, (intptr_t)&spec, 0) == 0);
  PalmDocDisposeHandle(spec);
  /* rdr and wtr point into the library and must not be called after this. */
  CloseLibrary(lib);
  if (failures == 0) printf("c host: all checks passed\n");
  return failures ? 1 : 0;
}
