#include "driver/driver.h"

#include <cerrno>
#include <cstring>

namespace driver {
namespace {

// A FileSpec handle of the driver's, freed unless the filter disposed of it.
class SpecHandle {
 public:
  explicit SpecHandle(const std::string &path) : handle_(PalmDocNewFileSpec(path.c_str(), 0, 0)) {}
  // The open file the record carries (-1: none).
  int32_t file() const {
    int32_t f = -1;
    if (handle_) std::memcpy(&f, Record() + PALMDOC_SPEC_FILE, sizeof f);
    return f;
  }
  void SetFile(int32_t f) {
    if (handle_) std::memcpy(Record() + PALMDOC_SPEC_FILE, &f, sizeof f);
  }
  ~SpecHandle() { PalmDocDisposeHandle(handle_); }
  SpecHandle(const SpecHandle &) = delete;
  SpecHandle &operator=(const SpecHandle &) = delete;
  bool made() const { return handle_ != nullptr; }
  // What commands 3 and 4 take: the address of the handle.
  intptr_t arg() { return reinterpret_cast<intptr_t>(&handle_); }
  // A discarding export close disposed of the handle.
  void Forget() { handle_ = nullptr; }

 private:
  unsigned char *Record() const { return static_cast<unsigned char *>(PalmDocHandleData(handle_)); }
  PalmDocHandle handle_;
};

// Passes every token on and notes the end of the document: the import sends
// one document group, so its group end is the last token.
class EndWatcher : public sdm::TokenSink {
 public:
  explicit EndWatcher(sdm::TokenSink *next) : next_(next) {}
  void Put(int32_t code, const uint8_t *data, size_t dataLength, const uint8_t *record,
           size_t recordLength) override {
    if (next_) next_->Put(code, data, dataLength, record, recordLength);
    if (code == SDM_PUT_GROUP_END) ended = true;
  }
  void PutChars(const int32_t *words, size_t count) override {
    if (next_) next_->PutChars(words, count);
  }
  void PutBatch(const int32_t *words, size_t charCount, const sdm::ValueToken *values,
                size_t valueCount) override {
    if (next_) next_->PutBatch(words, charCount, values, valueCount);
    // A group end is the last value token of its batch: SDMPUT hands the
    // batch over right after it.
    if (valueCount > 0 && values[valueCount - 1].code == SDM_PUT_GROUP_END) ended = true;
  }
  bool ended = false;

 private:
  sdm::TokenSink *next_;
};

// The progress callback; the job comes back through the data word.
int16_t PALMDOC_CALL ReportProgress(int32_t percentage, const char *, intptr_t data) {
  const ImportJob *job = reinterpret_cast<const ImportJob *>(data);
  return job->progress(static_cast<int>(percentage)) ? 0 : 1;
}

int16_t FirstFailure(std::initializer_list<int16_t> results) {
  for (int16_t r : results)
    if (r != 0) return r;
  return 0;
}

}  // namespace

int16_t Identify(const Filter &filter, const std::string &path) {
  SpecHandle spec(path);
  return spec.made() ? filter.rdr(PALMDOC_CMD_IDENTIFY, spec.arg(), 0) : 0;
}

int16_t ImportOutcome::Result() const {
  if (!specMade) return ENAMETOOLONG;
  if (open != 0) return open;
  if (convertFailure != 0) return convertFailure;
  return close;
}

ImportOutcome RunImport(const Filter &filter, const ImportJob &job) {
  ImportOutcome outcome;
  SpecHandle spec(job.path);
  if (!spec.made()) {
    outcome.specMade = false;
    return outcome;
  }
  EndWatcher watcher(job.sink);
  sdm::TokenSink *previous = sdm::SetSink(&watcher);
  if (job.progress) {
    filter.rdr(PALMDOC_CMD_SET_PROGRESS, reinterpret_cast<intptr_t>(&ReportProgress),
               reinterpret_cast<intptr_t>(&job));
  }
  outcome.open = filter.rdr(job.openCommand, spec.arg(), 0);
  if (outcome.open == 0 || !job.stopOnFailure) {
    while (!watcher.ended && outcome.convertCount < job.maxConverts) {
      int16_t r = filter.rdr(PALMDOC_CMD_CONVERT, 0, 0);
      ++outcome.convertCount;
      if (r != 0 && outcome.convertFailure == 0) outcome.convertFailure = r;
      if (job.keepEachAnswer) outcome.converts.push_back(r);
      if (r != 0 && job.stopOnFailure) break;
    }
  }
  outcome.close = filter.rdr(job.closeCommand, 0, 0);
  if (job.progress) filter.rdr(PALMDOC_CMD_SET_PROGRESS, 0, 0);
  sdm::SetSink(previous);
  outcome.ended = watcher.ended;
  return outcome;
}

int16_t ExportOutcome::Result() const {
  if (!specMade) return ENAMETOOLONG;
  return FirstFailure({open, convert, close});
}

ExportOutcome RunExport(const Filter &filter, const ExportJob &job) {
  ExportOutcome outcome;
  SpecHandle spec(job.path);
  if (!spec.made()) {
    outcome.fileLeft = job.file >= 0;
    outcome.specMade = false;
    return outcome;
  }
  if (job.file >= 0) spec.SetFile(job.file);
  for (const auto &[key, value] : job.options) {
    uint32_t word = value;
    filter.wtr(PALMDOC_CMD_SET_OPTION, static_cast<intptr_t>(key),
               reinterpret_cast<intptr_t>(&word));
  }
  sdm::BindSource(job.context, job.source);
  outcome.open = filter.wtr(job.openCommand, spec.arg(), 0);
  if (outcome.open == 0) {
    if (job.opened) job.opened();
    outcome.convert = filter.wtr(PALMDOC_CMD_CONVERT, job.context, 0);
  }
  // A failed open leaves the filter holding nothing: there is nothing to
  // discard, and the FileSpec handle stays the driver's.
  bool opened = outcome.open == 0;
  int16_t discard = opened && (job.discard == Discard::kAlways ||
                               (job.discard == Discard::kOnFailure && outcome.convert != 0))
                        ? 1
                        : 0;
  outcome.close = filter.wtr(job.closeCommand, reinterpret_cast<intptr_t>(&discard), 0);
  // A discarding close disposes of the output's FileSpec handle, having
  // closed its file.
  outcome.fileLeft = discard == 0 && job.file >= 0 && spec.file() >= 0;
  if (discard != 0) spec.Forget();
  outcome.discarded = discard != 0;
  sdm::BindSource(job.context, nullptr);
  return outcome;
}

}  // namespace driver
