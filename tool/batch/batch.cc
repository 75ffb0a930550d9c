#include "tool/batch/batch.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace tool {
namespace {

namespace fs = std::filesystem;

volatile sig_atomic_t gStopSignal = 0;
bool gCharactersReplaced = false;

// A worker's exit status for "converted, with characters changed": between
// a worker and its parent only; the tool itself never answers it.
constexpr int kReplacedStatus = 3;

// "INT", "KILL", ...: the short name where the C library has one.
std::string SignalName(int sig) {
#if defined(__GLIBC__)
  if (const char *name = sigabbrev_np(sig)) return name;
#endif
  return std::to_string(sig);
}

// Why a worker ended by signal sig did not finish: the signals that stop a
// program on request are an interruption, the others a crash.
std::string EndedBySignal(int sig) {
  bool asked = sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT || sig == SIGKILL;
  return std::string(asked ? "interrupted" : "the conversion crashed") + " (signal " +
         SignalName(sig) + "); not converted";
}

extern "C" void NoteStop(int sig) { gStopSignal = sig; }

// A worker lives for one conversion, so memory it frees is better kept for
// its next allocation than handed back to the system and faulted in again:
// by default the C library maps each block of 128 KB or more on its own and
// unmaps it when freed, and gives the top of the heap back past 128 KB
// free. Every page faulted in is work in the kernel, on structures that all
// the workers share. Blocks past the threshold are still mapped apart.
void KeepFreedMemory() {
#if defined(__GLIBC__)
  constexpr int kMapFrom = 16 << 20, kKeepFree = 32 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kMapFrom);
  ::mallopt(M_TRIM_THRESHOLD, kKeepFree);
#endif
}

bool HasExtension(const std::string &name, const std::vector<std::string> &extensions) {
  for (const std::string &e : extensions)
    if (name.size() > e.size() + 1 && name[name.size() - e.size() - 1] == '.' &&
        strcasecmp(name.c_str() + name.size() - e.size(), e.c_str()) == 0)
      return true;
  return false;
}

// The name with its extension replaced: one of two parts that the walk
// takes ("book.fb2.zip") is replaced whole.
std::string WithExtension(const std::string &relative, const std::string &extension,
                          const std::vector<std::string> &taken) {
  size_t slash = relative.rfind('/');
  size_t name = slash == std::string::npos ? 0 : slash + 1;
  for (const std::string &e : taken)
    if (e.find('.') != std::string::npos && relative.size() > name + e.size() + 1 &&
        relative[relative.size() - e.size() - 1] == '.' &&
        strcasecmp(relative.c_str() + relative.size() - e.size(), e.c_str()) == 0)
      return relative.substr(0, relative.size() - e.size() - 1) + extension;
  size_t dot = relative.rfind('.');
  std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                         ? relative.substr(0, dot)
                         : relative;
  return stem + extension;
}

uint64_t SizeOf(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size)
                                                               : 0;
}

std::string Megabytes(uint64_t bytes) {
  char out[32];
  std::snprintf(out, sizeof out, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return out;
}

}  // namespace

void NoteCharactersReplaced() { gCharactersReplaced = true; }

int Processors() {
#if defined(__linux__)
  // The processors this process may run on (taskset, a container's CPU
  // set): more workers than those only take turns.
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    if (int n = CPU_COUNT(&allowed); n > 0) return n;
#endif
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

bool PlanBatch(const BatchPlan &plan, std::vector<BatchItem> *items, std::string *error) {
  std::map<std::string, std::string> outputs;  // output -> the input that writes it
  auto add = [&](const std::string &input, const std::string &relative) {
    if (plan.notTaken)
      if (std::string why = plan.notTaken(input); !why.empty()) {
        items->push_back({input, "", 0, input + ": " + why, false});
        return true;
      }
    std::string output =
        plan.folder + "/" + WithExtension(relative, plan.outputExtension, plan.extensions);
    auto [it, fresh] = outputs.emplace(output, input);
    if (!fresh) {
      *error = input + ": would write " + output + ", as " + it->second + " does";
      return false;
    }
    items->push_back({input, output, SizeOf(input), ""});
    return true;
  };
  for (const std::string &input : plan.inputs) {
    std::error_code ec;
    if (plan.recursive && fs::is_directory(input, ec)) {
      std::vector<std::string> found;
      fs::recursive_directory_iterator walk(input, fs::directory_options::none, ec), end;
      for (; !ec && walk != end; walk.increment(ec)) {
        if (!walk->is_regular_file(ec)) continue;
        std::string name = walk->path().filename().string();
        found.push_back(walk->path().string());
      }
      std::sort(found.begin(), found.end());  // the same order on every file system
      for (const std::string &path : found) {
        if (!HasExtension(fs::path(path).filename().string(), plan.extensions))
          items->push_back({path, "", 0, "", false});
        else if (!add(path, fs::path(path).lexically_relative(input).string())) return false;
      }
      // What was found is converted; the folder's fault is said and counted.
      if (ec) items->push_back({input, "", 0, input + ": " + ec.message()});
      continue;
    }
    if (fs::is_directory(input, ec)) {
      items->push_back(
          {input, "", 0, input + ": is a directory (-r converts the files of folders)"});
      continue;
    }
    if (!add(input, fs::path(input).filename().string())) return false;
  }
  return true;
}

namespace {

struct Worker {
  size_t item;
  int fd;  // the worker's standard error
  std::string messages;
};

// The parent's side: launching, reaping, the progress line.
class Batch {
 public:
  Batch(const std::vector<BatchItem> &items, const BatchSettings &s,
        const std::function<int(const BatchItem &)> &convert)
      : items_(items),
        settings_(s),
        convert_(convert),
        showProgress_(s.progress && isatty(STDERR_FILENO)) {
    for (const BatchItem &i : items) total_ += i.size;
  }

  int Run() {
    struct sigaction stop {
    }, old[3];
    stop.sa_handler = NoteStop;
    sigemptyset(&stop.sa_mask);
    const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &stop, &old[i]);
    auto started = std::chrono::steady_clock::now();
    int jobs = settings_.jobs > 0 ? settings_.jobs : Processors();
    // With several workers the largest inputs start first: a large book
    // started last would keep one worker busy long after the others are
    // done. One worker takes them in the order given.
    std::vector<size_t> order(items_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (jobs > 1)
      std::stable_sort(order.begin(), order.end(),
                       [this](size_t a, size_t b) { return items_[a].size > items_[b].size; });
    size_t next = 0;
    while ((next < items_.size() && gStopSignal == 0) || !workers_.empty()) {
      while (next < items_.size() && gStopSignal == 0 && static_cast<int>(workers_.size()) < jobs)
        Launch(order[next++]);
      if (gStopSignal != 0)
        for (const auto &[pid, w] : workers_) ::kill(pid, gStopSignal);
      Wait();
    }
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old[i], nullptr);
    ClearLine();
    if (gStopSignal != 0) {
      int sig = gStopSignal;
      std::signal(sig, SIG_DFL);
      std::raise(sig);
    }
    // The files not taken that were not named: how many, and how to see them.
    std::string unnamed = unnamed_ == 0 ? ""
                                        : " (" + std::to_string(unnamed_) + " not an input of " +
                                              settings_.command + ": -v names " +
                                              (unnamed_ == 1 ? "it" : "them") + ")";
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr,
                 "palmdoc: %s: %zu converted, %zu with characters changed, %zu failed, %zu "
                 "skipped, %zu not taken%s in %.2f s\n",
                 settings_.command.c_str(), converted_, replaced_, failed_, skipped_, notTaken_,
                 unnamed.c_str(), seconds);
    return failed_ > 0 ? 1 : 0;
  }

 private:
  // Starts a worker on the item at index; an item that cannot be or need
  // not be converted is counted at once.
  void Launch(size_t index) {
    const BatchItem &item = items_[index];
    if (!item.taken) {
      ++notTaken_;
      if (!item.problem.empty()) Report("palmdoc: " + item.problem + "; not taken\n");
      else if (settings_.verbose)
        Report("palmdoc: " + item.input + ": not taken (not an input of " + settings_.command +
               ")\n");
      else ++unnamed_;
      Done(item.size);
      return;
    }
    if (!item.problem.empty()) {
      Fail(item, "palmdoc: " + item.problem + "\n");
      return;
    }
    struct stat st;
    if (settings_.noClobber && ::lstat(item.output.c_str(), &st) == 0) {
      ++skipped_;
      Done(item.size);
      return;
    }
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(item.output).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) {
      Fail(item, "palmdoc: " + folder.string() + ": " + ec.message() + "\n");
      return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      CannotStart(item);
      return;
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) Work(item, fds);
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      CannotStart(item);
      return;
    }
    workers_[pid] = {index, fds[0], ""};
  }

  // The worker: its messages go to the parent, whole (through fds); the
  // default dispositions, so that its own cleanup handlers take over.
  [[noreturn]] void Work(const BatchItem &item, const int fds[2]) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
      // A parent killed outright (SIGKILL) takes its workers with it: they
      // are told by SIGTERM, and remove what they were writing.
#if !defined(__EMSCRIPTEN__)  // there, fork fails and no worker is made
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    if (::getppid() == 1) ::_exit(1);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    KeepFreedMemory();
    int status = convert_(item);
    if (status == 0 && gCharactersReplaced) status = kReplacedStatus;
    std::fflush(nullptr);
    ::_exit(status);
  }

  // A pipe or a process the worker needs could not be made (errno says why).
  void CannotStart(const BatchItem &item) {
    Fail(item,
         "palmdoc: " + item.input + ": cannot start a worker: " + std::strerror(errno) + "\n");
  }

  void Fail(const BatchItem &item, const std::string &message) {
    Report(message);
    ++failed_;
    Done(item.size);
  }

  // Reads what the workers say until one ends; reaps it.
  void Wait() {
    if (workers_.empty()) return;
    std::vector<pollfd> polls;
    std::vector<pid_t> order;
    for (const auto &[pid, w] : workers_) {
      polls.push_back({w.fd, POLLIN, 0});
      order.push_back(pid);
    }
    int ready = ::poll(polls.data(), polls.size(), 200);
    if (ready < 0 && errno != EINTR) return;
    for (size_t i = 0; i < polls.size(); ++i) {
      if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Worker &w = workers_[order[i]];
      char buf[4096];
      ssize_t n = ::read(w.fd, buf, sizeof buf);
      if (n > 0) {
        w.messages.append(buf, static_cast<size_t>(n));
        continue;
      }
      // The worker closed its end: it has ended, or is about to.
      int status = 0;
      while (::waitpid(order[i], &status, 0) < 0 && errno == EINTR) {
      }
      ::close(w.fd);
      const BatchItem &item = items_[w.item];
      bool exited = WIFEXITED(status);
      int code = exited ? WEXITSTATUS(status) : -1;
      if (code == 0) ++converted_;
      else if (code == kReplacedStatus) ++replaced_;
      else ++failed_;
      std::string said = w.messages;
      if (!said.empty() && said.back() != '\n') said += '\n';
      if (WIFSIGNALED(status))
        said += "palmdoc: " + item.input + ": " + EndedBySignal(WTERMSIG(status)) + "\n";
      else if (code != 0 && code != kReplacedStatus && said.empty())
        said = "palmdoc: " + item.input + ": the conversion ended without a word (status " +
               std::to_string(code) + ")\n";
      workers_.erase(order[i]);
      Report(said);
      Done(item.size);
    }
  }

  void Report(const std::string &messages) {
    if (messages.empty()) return;
    ClearLine();
    std::fputs(messages.c_str(), stderr);
    if (messages.back() != '\n') std::fputc('\n', stderr);
    Draw();
  }

  void Done(uint64_t bytes) {
    ++done_;
    bytesDone_ += bytes;
    Draw();
  }

  void Draw() {
    if (!showProgress_) return;
    std::fprintf(stderr, "\rpalmdoc: %s %zu/%zu files, %s of %s", settings_.command.c_str(), done_,
                 items_.size(), Megabytes(bytesDone_).c_str(), Megabytes(total_).c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

  void ClearLine() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

  const std::vector<BatchItem> &items_;
  const BatchSettings &settings_;
  const std::function<int(const BatchItem &)> &convert_;
  bool showProgress_;
  bool drawn_ = false;
  std::map<pid_t, Worker> workers_;
  size_t done_ = 0, converted_ = 0, replaced_ = 0, failed_ = 0, skipped_ = 0, notTaken_ = 0,
         unnamed_ = 0;
  uint64_t total_ = 0, bytesDone_ = 0;
};

}  // namespace

int RunBatch(const std::vector<BatchItem> &items, const BatchSettings &settings,
             const std::function<int(const BatchItem &)> &convert) {
  return Batch(items, settings, convert).Run();
}

}  // namespace tool
