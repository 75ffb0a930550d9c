// The tool as a host of the filter: it loads the filter's shared library,
// finds its two entry points and runs the import and export commands in the
// order the filter's protocol gives, with FileSpec handles of its own.
#ifndef TOOL_FILTER_HOST_H_
#define TOOL_FILTER_HOST_H_

#include <cstdint>
#include <functional>
#include <string>

#include "hostlib/sdm/document_model.h"
#include "palmdoc/filter.h"

namespace tool {

// What an import hands its tokens to; it notes the end of the document
// (token 2), after which the host stops asking for more.
class ImportSink : public sdm::TokenSink {
 public:
  bool ended = false;
};

class FilterLibrary {
 public:
  // Loads the filter: $PALMDOC_FILTER, else libpalmdocfilter.so next to the
  // tool (in ../lib or the same folder), else the system's search path.
  bool Load(std::string *error);
  int16_t Import(int16_t command, intptr_t arg1 = 0, intptr_t arg2 = 0) const {
    return rdr_(command, arg1, arg2);
  }
  int16_t Export(int16_t command, intptr_t arg1 = 0, intptr_t arg2 = 0) const {
    return wtr_(command, arg1, arg2);
  }

 private:
  using Entry = int16_t (*)(int16_t, intptr_t, intptr_t);
  Entry rdr_ = nullptr;
  Entry wtr_ = nullptr;
};

// A readable sentence for a result of the filter (a negative code or a
// system error number).
std::string DescribeResult(int16_t result);

struct ImportOptions {
  std::function<void(int)> progress;  // percentage, or empty
};

// Imports path into sink. 0, or the first failing result of the filter.
int16_t RunImport(const FilterLibrary &filter, const std::string &path, ImportSink *sink,
                  const ImportOptions &options);

struct ExportSettings {
  std::string platform;  // "palm", "win", "mac", "dos", "unix"
  bool wrap = false;
};

// Exports the document source serves into the file at path (which the
// filter creates). On failure the filter deletes the output. 0 or the first
// failing result.
int16_t RunExport(const FilterLibrary &filter, const std::string &path, sdm::TokenSource *source,
                  const ExportSettings &settings);

}  // namespace tool

#endif  // TOOL_FILTER_HOST_H_
