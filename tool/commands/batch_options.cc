#include "tool/commands/batch_options.h"

#include <cstdlib>

#include "tool/cli.h"

namespace tool {

int TakeBatchOption(int c, const char *arg, BatchOptions *o, std::string *error) {
  switch (c) {
    case 'd': o->folder = arg; return 1;
    case 'r': o->recursive = true; return 1;
    case 'v': o->verbose = true; return 1;
    case kOptionNoClobber: o->noClobber = true; return 1;
    case 'j': {
      char *end = nullptr;
      long n = std::strtol(arg, &end, 10);
      if (end == arg || *end != '\0' || n < 1 || n > 4096) {
        *error = NotTaken("--jobs", "a number of workers from 1 to 4096", arg);
        return -1;
      }
      o->jobs = static_cast<int>(n);
      return 1;
    }
    default: return 0;
  }
}

std::vector<OptionSpec> BatchOptionSpecs(const std::string &outputDir, const std::string &recursive,
                                         const std::string &noClobber) {
  return {Heading("Several files at once:"),
          Value("output-dir", 'd', "OUTDIR", 'd', outputDir),
          Flag("recursive", 'r', 'r', recursive),
          Value("jobs", 'j', "N", 'j', "conversions at once (default: the processors)"),
          Flag("no-clobber", 0, kOptionNoClobber, noClobber),
          Flag("verbose", 'v', 'v', "name each file not taken (not an input of the command)")};
}

std::string CheckBatch(const BatchOptions &o, const std::string &output) {
  if (o.inputs.empty()) return "give an input file (or -)";
  if (!o.batch()) return "";
  if (o.folder.empty())
    return o.inputs.size() > 1 ? "several inputs need -d OUTDIR (-o names one output)"
                               : "-r writes into -d OUTDIR (-o names one output)";
  if (!output.empty()) return "-o names one output; a batch writes into -d OUTDIR";
  for (const std::string &in : o.inputs)
    if (in == "-") return "standard input (-) cannot be part of a batch";
  return "";
}

}  // namespace tool
