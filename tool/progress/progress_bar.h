// A progress bar on standard error, shown only when it is a terminal and the
// work has taken longer than a moment.
#ifndef TOOL_PROGRESS_PROGRESS_BAR_H_
#define TOOL_PROGRESS_PROGRESS_BAR_H_

#include <chrono>
#include <string>

namespace tool {

class ProgressBar {
 public:
  ProgressBar(const std::string &label, bool enabled);
  ~ProgressBar();
  void Update(int percentage);
  // The same, and from now on under another label (a new phase of the job).
  void Update(int percentage, const std::string &label);
  void Done();
  bool enabled() const { return enabled_; }

 private:
  std::string label_;
  bool enabled_;
  bool shown_ = false;
  int last_ = -1;
  std::chrono::milliseconds delay_{0};
  std::chrono::steady_clock::time_point start_;
};

}  // namespace tool

#endif  // TOOL_PROGRESS_PROGRESS_BAR_H_
