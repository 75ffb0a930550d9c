// Runs the palmdoc tool as a user would, in a private folder that is also
// its temporary folder, and collects what it printed.
#ifndef TESTS_SUPPORT_TOOL_RUNNER_H_
#define TESTS_SUPPORT_TOOL_RUNNER_H_

#include <gtest/gtest.h>
#include <sys/wait.h>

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
