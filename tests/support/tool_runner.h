// Runs the palmdoc tool as a user would, in a private folder that is also
// its temporary folder, and collects what it printed.
#ifndef TESTS_SUPPORT_TOOL_RUNNER_H_
#define TESTS_SUPPORT_TOOL_RUNNER_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace tool_runner {

using testing_util::ReadFile;
using testing_util::TempDir;

struct Result {
  int status;
  std::string out, err;
};

inline std::string Quote(const std::string &s) { return "'" + s + "'"; }

class Tool : public testing::Test {
 protected:
  // Runs palmdoc with args (already quoted as needed), in the test's folder;
  // env: variables for it ("NAME=value ...").
  Result Run(const std::string &args, const std::string &stdinFile = "",
             const std::string &env = "") {
    std::string out = dir_.File(".stdout"), err = dir_.File(".stderr");
    std::string cmd = "cd " + Quote(dir_.path()) + " && " +
                      (env.empty() ? "" : "env " + env + " ") + Quote(PALMDOC_TOOL) + " " + args +
                      " >" + Quote(out) + " 2>" + Quote(err) +
                      (stdinFile.empty() ? " </dev/null" : " <" + Quote(stdinFile));
    int raw = std::system(cmd.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
  }
  // Runs palmdoc with args (each one word, no shell) in the test's folder,
  // its input /dev/null, and measures it: the exit status (-1 when it did
  // not exit), what it wrote to standard error, and the most memory it held
  // (wait4's ru_maxrss, in bytes, through peak_of).
  struct Measured {
    int status;
    std::string err;
    long peakBytes;
  };
  Measured RunMeasured(std::vector<std::string> args) {
    std::string err = dir_.File(".stderr"), report = dir_.File(".peak");
    args.insert(args.begin(), {PALMDOC_PEAK_OF, report, PALMDOC_TOOL});
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      int log = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (chdir(dir_.path().c_str()) != 0 || null < 0 || log < 0) _exit(127);
      dup2(null, 0);
      dup2(null, 1);
      dup2(log, 2);
      execv(PALMDOC_PEAK_OF, argv.data());
      _exit(127);
    }
    int status = 0;
    Measured m{-1, "", -1};
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0 &&
        std::sscanf(ReadFile(report).c_str(), "%d %ld", &m.status, &m.peakBytes) == 2)
      m.peakBytes *= 1024;
    m.err = ReadFile(err);
    std::remove(err.c_str());
    std::remove(report.c_str());
    return m;
  }
  std::string File(const std::string &name) { return dir_.File(name); }
  // Everything in the folder but the test's own files.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const std::string &n : dir_.Entries())
      if (n.rfind(".palmdoc", 0) == 0 || n.rfind("$QM", 0) == 0) names.push_back(n);
    return names;
  }
  static bool HaveTxt2pdbdoc() { return std::system("command -v txt2pdbdoc >/dev/null 2>&1") == 0; }

  TempDir dir_;  // also TMPDIR for the tool: its temporary files land here
};

}  // namespace tool_runner

#endif  // TESTS_SUPPORT_TOOL_RUNNER_H_
