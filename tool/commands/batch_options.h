// The options of a batch (tool/batch/batch.h) as the converting commands
// take them: the rows of -d, -r, -j, --no-clobber and -v in a command's
// table, their values, and the checks on them.
#ifndef TOOL_COMMANDS_BATCH_OPTIONS_H_
#define TOOL_COMMANDS_BATCH_OPTIONS_H_

#include <string>
#include <vector>

#include "tool/commands/options.h"

namespace tool {

// The options every converting command takes for a batch, and its inputs.
struct BatchOptions {
  std::vector<std::string> inputs;
  std::string folder;  // -d, --output-dir
  bool recursive = false, noClobber = false;
  bool verbose = false;  // -v: each file a batch does not take named
  int jobs = 0;
  // Whether these options ask for a batch (several inputs, -d or -r).
  bool batch() const { return inputs.size() > 1 || !folder.empty() || recursive; }
};
// Those options' rows in a command's table, under their heading; the help
// of -d, -r and --no-clobber says what the command makes and takes.
constexpr int kOptionNoClobber = 300;
std::vector<OptionSpec> BatchOptionSpecs(const std::string &outputDir, const std::string &recursive,
                                         const std::string &noClobber);
// Takes option c (with its argument) into *o when it is one of them: 1;
// -1 with *error for a bad value; 0 when it is another option.
int TakeBatchOption(int c, const char *arg, BatchOptions *o, std::string *error);
// The checks after parsing: "" or what is wrong.
std::string CheckBatch(const BatchOptions &o, const std::string &output);

}  // namespace tool

#endif  // TOOL_COMMANDS_BATCH_OPTIONS_H_
