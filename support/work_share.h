// The work of one RunParallel call (support/platform.h), shared by the
// threads that take part: each takes the next index not yet taken until
// none is left.
#ifndef SUPPORT_WORK_SHARE_H_
#define SUPPORT_WORK_SHARE_H_

#include <atomic>
#include <cstddef>

namespace pd::platform {

struct WorkShare {
  WorkShare(size_t n, void (*fn)(void *, size_t), void *ctx) : count(n), task(fn), context(ctx) {}
  // Runs tasks until every index is taken. The threads' results are seen by
  // the caller through the joins that end RunParallel.
  void Run() {
    for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed))
      task(context, i);
  }
  size_t count;
  void (*task)(void *, size_t);
  void *context;
  std::atomic<size_t> next{0};
};

// How many threads to start besides the caller's for count tasks.
inline unsigned ExtraThreads(size_t count, unsigned workers, unsigned available) {
  unsigned n = workers < available ? workers : available;
  if (n > kMaxWorkers) n = kMaxWorkers;
  if (count < n) n = static_cast<unsigned>(count);
  return n > 1 ? n - 1 : 0;
}

}  // namespace pd::platform

#endif  // SUPPORT_WORK_SHARE_H_
