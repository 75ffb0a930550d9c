#include "tool/progress/progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace tool {

#if defined(__EMSCRIPTEN__)

// In the browser the page draws the bar: each new percentage goes to the
// module's onProgress(percentage, label), when the page has given one.
ProgressBar::ProgressBar(const std::string &label, bool enabled)
    : label_(label), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Done(); }

void ProgressBar::Update(int percentage) {
  if (!enabled_ || percentage == last_) return;
  last_ = percentage;
  shown_ = true;
  // clang-format off
  EM_ASM({ if (Module.onProgress) Module.onProgress($0, UTF8ToString($1)); },
         percentage, label_.c_str());
  // clang-format on
}

void ProgressBar::Update(int percentage, const std::string &label) {
  if (label != label_) {
    label_ = label;
    last_ = -1;
  }
  Update(percentage);
}

// onProgress(-1, "") says the bar is gone.
void ProgressBar::Done() {
  if (shown_)
    EM_ASM({
      if (Module.onProgress) Module.onProgress(-1, "");
    });
  shown_ = false;
  enabled_ = false;
}

#else

namespace {

// How long the work must have taken before a bar is drawn. Tests set
// PALMDOC_PROGRESS_DELAY_MS=0 to see every bar, however fast the work.
std::chrono::milliseconds ShowDelay() {
  const char *env = std::getenv("PALMDOC_PROGRESS_DELAY_MS");
  if (env && *env) {
    char *end = nullptr;
    long ms = std::strtol(env, &end, 10);
    if (*end == '\0' && ms >= 0 && ms <= 60000) return std::chrono::milliseconds(ms);
  }
  return std::chrono::milliseconds(300);
}

}  // namespace

ProgressBar::ProgressBar(const std::string &label, bool enabled)
    : label_(label),
      enabled_(enabled && isatty(STDERR_FILENO)),
      delay_(ShowDelay()),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Done(); }

void ProgressBar::Update(int percentage) {
  if (!enabled_ || percentage == last_) return;
  if (!shown_ && std::chrono::steady_clock::now() - start_ < delay_) return;
  shown_ = true;
  last_ = percentage;
  constexpr int kWidth = 30;
  int filled = percentage * kWidth / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled,
               "##############################", kWidth - filled, "", percentage);
  std::fflush(stderr);
}

void ProgressBar::Update(int percentage, const std::string &label) {
  if (label != label_) {
    label_ = label;
    last_ = -1;  // redraw under the new label
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }
  Update(percentage);
}

void ProgressBar::Done() {
  if (shown_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }
  enabled_ = false;
}

#endif

}  // namespace tool
