#include "export/export_job.h"

#include <cstring>

#include "entry/filespec.h"
#include "entry/filter_fail.h"
#include "entry/options.h"
#include "export/assembly.h"
#include "export/scratch.h"
#include "export/state.h"
#include "export/text_builder.h"
#include "export/walker.h"
#include "support/chars.h"
#include "support/file.h"
#include "support/globals.h"

namespace pd {
namespace {

void DisposeScratch(MemHandle &h) {
  if (h == nullptr) return;
  SpecClose(h);
  SpecDelete(h);
  MemDisposeHandle(h);
  h = nullptr;
}

// Releases the scratch files and bookmarks of a job that was never closed
// (a second open, or the library unloading); the target is left alone.
void ReleaseLeftovers() {
  ExportState &s = State();
  if (!s.open) return;
  DisposeScratch(s.notesFile);
  DisposeScratch(s.textScratch);
  if (s.bookmarkTable) MemDisposeHandle(s.bookmarkTable);
  s.bookmarkTable = nullptr;
  s.open = false;
}

// An open that cannot complete holds nothing afterwards: its scratch files
// go, so does the output it created, and the host keeps its FileSpec (a
// discarding close then has nothing to dispose of).
int16_t AbandonOpen(MemHandle spec, bool createdFile, int16_t code) {
  ReleaseLeftovers();
  if (createdFile) {
    SpecClose(spec);
    SpecDelete(spec);
  }
  ExportState &s = State();
  s.mainOutput = s.currentOutput = s.targetFile = s.textScratch = nullptr;
  return code;
}

}  // namespace

int16_t ExportMakeName(MemHandle spec) {
  HandleLock lock(spec);
  if (lock.data() == nullptr) return 0;
  char *path = spec::Path(lock.data());
  size_t len = strnlen(path, spec::kPathSize);
  char working[256];
  // A path that does not fit the 256-byte working copy, or whose short form
  // would not fit the record, is left as it is and the record says -50.
  if (len >= sizeof working) {
    spec::SetStatus(lock.data(), PALMDOC_ERR_PARAM);
    return 0;
  }
  std::memcpy(working, path, len + 1);
  if (!MakeShortName(path, working, Options().defaultExtension))
    spec::SetStatus(lock.data(), PALMDOC_ERR_PARAM);
  return 0;
}

int16_t ExportOpen(MemHandle spec, bool createFile) {
  RegisterUnloadHook(ReleaseLeftovers);
  ReleaseLeftovers();
  if (spec == nullptr) return PALMDOC_ERR_PARAM;
  if (createFile) {
    SpecDelete(spec);
    bool created = SpecCreate(spec) == 0;
    SpecOpen(spec, 3);
    if (int16_t failed = SpecStatus(spec)) {
      if (created) SpecDelete(spec);  // what this open made, it removes
      FilterFail(failed);
    }
  }
  ExportState &s = State();
  std::memset(&s, 0, sizeof s);
  s.open = true;
  if (PalmDocMode()) {
    s.targetFile = spec;
    s.recentChars[0] = s.recentChars[1] = s.recentChars[2] = chars::kCarriageReturn;
    s.docStartPending = 1;
    s.textScratch = SpecNewScratch();
    // The text goes to it 2048 bytes at a time, and is read back only once
    // it is whole.
    SpecGatherWrites(s.textScratch);
    s.mainOutput = s.currentOutput = s.textScratch;
  } else {
    s.mainOutput = s.currentOutput = spec;
  }
  s.notesFile = SpecNewScratch();
  static const int16_t kPage[8] = {12240, 15840, 1440, 1440, 1440, 1440, 0, 0};
  std::memcpy(s.pageSetup, kPage, sizeof kPage);
  UpdateLineLimit();
  // The main text of a PalmDOC export has nowhere to go without its scratch
  // file: say so now rather than at the first flush.
  // Nor have a document's notes without theirs.
  if (s.notesFile == nullptr) return AbandonOpen(spec, createFile, PALMDOC_ERR_MEMORY);
  if (int16_t failed = SpecStatus(s.notesFile)) return AbandonOpen(spec, createFile, failed);
  if (PalmDocMode()) {
    if (s.textScratch == nullptr) return AbandonOpen(spec, createFile, PALMDOC_ERR_MEMORY);
    if (int16_t failed = SpecStatus(s.textScratch)) return AbandonOpen(spec, createFile, failed);
  }
  return 0;
}

int16_t ExportConvert(intptr_t context) {
  ExportState &s = State();
  if (!s.open) return PALMDOC_ERR_PARAM;  // no job: nothing to write to
  s.documentContext = context;
  int16_t r = WalkDocument();
  if (r != 0) return r;
  return FinishExport();
}

int16_t ExportClose(const int16_t *discard, bool closeFile) {
  ExportState &s = State();
  int16_t d = discard ? *discard : 0;
  bool palm = PalmDocMode();
  // A kept output whose close fails may not hold what was written to it
  // (a file system that writes back at close): the close answers -36.
  int16_t closeFailure = 0;
  if (s.mainOutput && closeFile) {
    if (Options().charSetCode == QMX_CHARSET_MAC_ROMAN)
      SpecSetTypeCreator(s.mainOutput, kTypeText, kCreatorTtxt);
    int16_t closed = SpecClose(s.mainOutput);
    if (!palm && d == 0 && closed != 0) {
      closeFailure = PALMDOC_ERR_IO;
      SpecDelete(s.mainOutput);  // what it holds is not known: it goes
    }
    if (d != 0) {
      SpecDelete(s.mainOutput);
      MemDisposeHandle(s.mainOutput);
      if (s.mainOutput == s.textScratch) s.textScratch = nullptr;
    }
  }
  DisposeScratch(s.notesFile);
  if (palm) {
    DisposeScratch(s.textScratch);
    if (s.targetFile) {
      int16_t closed = SpecClose(s.targetFile);
      if (d == 0 && closed != 0) {
        closeFailure = PALMDOC_ERR_IO;
        SpecDelete(s.targetFile);
      }
      if (d != 0) {
        SpecDelete(s.targetFile);
        MemDisposeHandle(s.targetFile);
      }
    }
    if (s.bookmarkTable) MemDisposeHandle(s.bookmarkTable);
    s.bookmarkTable = nullptr;
    s.bookmarkCount = 0;
  }
  // Nothing of the closed job may be used again: a second close finds no
  // handles to close or dispose of.
  s.mainOutput = s.currentOutput = s.targetFile = s.textScratch = nullptr;
  s.open = false;
  return closeFailure;
}

}  // namespace pd
