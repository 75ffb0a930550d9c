// The host driver: runs a whole import or export through the filter's two
// entry points, in the order the filter's protocol gives, with FileSpec
// handles of its own. The tool, the tests, the fuzzers and the Windows host
// program all drive the filter through it; it sees only the public headers
// and the document-model stand-in's host side.
//
//   import: [9 progress] 4 (open) · 6 until the document's group end · 5 (close)
//   export: 2 (options)… · 4 (open) · 6 (convert, with the source's context) ·
//           5 (close, with the discard flag)
#ifndef DRIVER_DRIVER_H_
#define DRIVER_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "palmdoc/document_model.h"
#include "palmdoc/filter.h"
#include "palmdoc/hostlib.h"

namespace driver {

using EntryPoint = int16_t(PALMDOC_CALL *)(int16_t command, intptr_t arg1, intptr_t arg2);

// The filter as a host reaches it: rdrMain and wtrMain, whether linked in or
// loaded from its library (host/filter_library.h).
struct Filter {
  EntryPoint rdr = nullptr;
  EntryPoint wtr = nullptr;
};

// ---- Identify ----------------------------------------------------------------

// Import command 3: PALMDOC_RECOGNISED for a PalmDOC database, else 0 (also
// for a path the FileSpec record cannot hold).
int16_t Identify(const Filter &filter, const std::string &path);

// ---- Import ------------------------------------------------------------------

struct ImportJob {
  std::string path;                // the PalmDOC file
  sdm::TokenSink *sink = nullptr;  // receives every token; null drops them
  // Each percentage the filter reports; answering false cancels the import
  // (the filter's command then answers PALMDOC_ERR_CANCELLED). Empty: no
  // progress callback is handed over.
  std::function<bool(int percentage)> progress;
  int16_t openCommand = PALMDOC_CMD_OPEN;    // or PALMDOC_CMD_OPEN_NO_CREATE
  int16_t closeCommand = PALMDOC_CMD_CLOSE;  // or PALMDOC_CMD_CLOSE_KEEP_OPEN
  // A failing command 6 ends the conversion; false keeps asking until the
  // document ends or maxConverts calls were made (what a test of the
  // filter's failure paths wants to see).
  bool stopOnFailure = true;
  size_t maxConverts = static_cast<size_t>(-1);
  // Keep every command 6 answer in ImportOutcome::converts (a test of the
  // filter's answers wants them; a book asks one command a paragraph, so
  // the tool keeps only the count and the first failure).
  bool keepEachAnswer = false;
};

struct ImportOutcome {
  bool specMade = true;  // false: the path does not fit a FileSpec record
  int16_t open = 0;
  size_t convertCount = 0;        // command 6 calls made
  int16_t convertFailure = 0;     // the first failing answer of command 6, or 0
  std::vector<int16_t> converts;  // each answer, with ImportJob::keepEachAnswer
  int16_t close = 0;
  bool ended = false;  // the document's group end arrived
  // 0, or the first failing answer (open, then the converts, then close);
  // ENAMETOOLONG for a path the FileSpec record cannot hold.
  int16_t Result() const;
};

ImportOutcome RunImport(const Filter &filter, const ImportJob &job);

// ---- Export ------------------------------------------------------------------

// What export command 5 is told: delete the output or keep it.
enum class Discard { kOnFailure, kAlways, kNever };

struct ExportJob {
  std::string path;                    // the output the filter creates
  sdm::TokenSource *source = nullptr;  // the document
  // Export command 2 before the open, in order: four-character key and value
  // ("PLAT" "Palm", "LBRK" "LBRA", …). Options persist in the filter from one
  // export to the next.
  std::vector<std::pair<uint32_t, uint32_t>> options;
  intptr_t context = 1;                    // the value command 6 hands to SDMGET for this source
  int16_t openCommand = PALMDOC_CMD_OPEN;  // or PALMDOC_CMD_OPEN_NO_CREATE
  int16_t closeCommand = PALMDOC_CMD_CLOSE;
  Discard discard = Discard::kOnFailure;
  // Called after a successful open, before the convert: the output exists
  // then, and the filter holds it open.
  std::function<void()> opened;
  // A descriptor of a file the host made and opened itself, or -1. The
  // FileSpec then carries it, openCommand should be
  // PALMDOC_CMD_OPEN_NO_CREATE (the filter creates no file and writes this
  // one) and path only names the output. The filter closes it at a close
  // that closes the file; ExportOutcome::fileLeft says when it did not (a
  // failed open, a close that keeps the file open), and the file is then
  // the caller's to close.
  int32_t file = -1;
};

struct ExportOutcome {
  bool specMade = true;
  int16_t open = 0;
  int16_t convert = 0;  // not called when the open failed
  int16_t close = 0;
  bool discarded = false;  // the close deleted the output
  bool fileLeft = false;   // ExportJob::file is still open after the job
  // 0, or the first failing answer; ENAMETOOLONG as for the import.
  int16_t Result() const;
};

ExportOutcome RunExport(const Filter &filter, const ExportJob &job);

// An option pair from two four-character codes: Option("PLAT", "Palm").
inline std::pair<uint32_t, uint32_t> Option(const char *key, const char *value) {
  return {PalmDocFourCC(key), PalmDocFourCC(value)};
}

}  // namespace driver

#endif  // DRIVER_DRIVER_H_
