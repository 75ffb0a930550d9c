// The export's progress: the bar follows the reading of the input, then a
// watcher thread follows the database as the filter compresses it.
#ifndef TOOL_PROGRESS_EXPORT_PROGRESS_H_
#define TOOL_PROGRESS_EXPORT_PROGRESS_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "palmdoc/document_model.h"
#include "tool/files/output.h"
#include "tool/progress/progress_bar.h"
#include "tool/readers/text.h"

namespace tool {

// The document as the filter reads it, with the progress bar following the
// job: reading the input is its first readShare percent. Once the text is
// all read the filter still compresses it into the database; a watcher
// thread then follows the database's growth against what text of this kind
// compresses to, until the job returns. (It only looks at the file's size:
// the filter itself runs on the calling thread alone.)
class ProgressSource : public sdm::TokenSource {
 public:
  ProgressSource(TextSource *source, ProgressBar *bar, uint64_t size, int readShare,
                 const StagedFile *output)
      : source_(source), bar_(bar), size_(size), readShare_(readShare), output_(output) {}
  ~ProgressSource() override { Stop(); }
  int16_t Next(uint16_t *code, const uint8_t **data, size_t *length) override {
    int16_t status = source_->Next(code, data, length);
    if (source_->finished()) {
      // The filter reads no further than the document's end.
      if (readShare_ < 100 && bar_->enabled() && !watcher_.joinable()) Watch();
    } else if (status == 0 && size_ && (++calls_ & 1023) == 0) {
      bar_->Update(static_cast<int>(source_->bytesRead() * readShare_ / size_));
    }
    return status;
  }
  // Ends the watching; call before the bar is used again.
  void Stop() {
    if (!watcher_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }

 private:
  void Watch() {
    // PalmDOC compression leaves prose at about 60 % of its size.
    uint64_t expected = source_->textBytes() * 6 / 10 + 1;
    bar_->Update(readShare_, "palmdoc: compressing");
#if defined(__EMSCRIPTEN__)
    // A browser's worker has one thread: the phase is shown, not its progress.
    (void)expected;
    (void)output_;
#else
    watcher_ = std::thread([this, expected] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
        uint64_t written = std::min(output_->size(), expected);
        bar_->Update(readShare_ + static_cast<int>(written * (99 - readShare_) / expected));
      }
    });
#endif
  }

  TextSource *source_;
  ProgressBar *bar_;
  uint64_t size_;
  int readShare_;
  const StagedFile *output_;
  uint64_t calls_ = 0;
  std::thread watcher_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
};

}  // namespace tool

#endif  // TOOL_PROGRESS_EXPORT_PROGRESS_H_
