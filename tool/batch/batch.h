// Many conversions at once: the inputs of a command (files, and with -r the
// files of folders) mapped to outputs under one folder, and converted in
// worker processes, several at a time. The filter keeps its state per
// process, so each conversion runs in a process of its own (forked; the
// worker runs the command's one-file conversion and exits with its status);
// outputs are the same whatever the number of workers.
//
// The parent shows one progress line on a terminal (files and bytes),
// passes each worker's messages on whole, keeps going after a failure, ends
// with a summary, and answers 1 when any conversion failed. Ended by SIGINT,
// SIGTERM or SIGHUP, it passes the signal to the workers (each removes what
// it was writing), waits for them, and ends by the same signal.
#ifndef TOOL_BATCH_BATCH_H_
#define TOOL_BATCH_BATCH_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tool {

struct BatchItem {
  std::string input, output;
  uint64_t size = 0;  // the input's, for the progress line
  // Why the input cannot be converted ("in/x: is a directory ..."), said
  // at its turn instead of converting it; it counts as failed and the
  // others go on. For an item not taken, why, or "" (a file of a walked
  // folder whose extension the command does not take, named only when
  // verbose).
  std::string problem;
  // False: the command does not convert this file (it is not one of its
  // inputs); counted apart, not a failure.
  bool taken = true;
};

struct BatchPlan {
  std::vector<std::string> inputs;  // as given
  std::string folder;               // -d
  bool recursive = false;           // -r: folders are walked
  // Which files of a walked folder to take ("txt", "pdb"), matched without
  // regard to case; files named directly are always taken.
  std::vector<std::string> extensions;
  std::string outputExtension;  // ".pdb", ".txt", ...
  // Why a file of those extensions, found or named, is not the command's to
  // convert ("is already a PalmDOC database ..."), or "": looked at before
  // its output is planned, so that it claims none.
  std::function<std::string(const std::string &path)> notTaken;
};

// Lists the conversions: an input's output is the folder, then (under -r)
// its path below the folder walked, then its name with outputExtension in
// place of its own. A folder given without -r, or one that cannot be walked
// whole, is listed as an item with its problem. False with *error (naming
// the input) when two inputs would write one output: nothing is done then.
// The other files of a walked folder, and those notTaken refuses, are
// listed as items not taken.
bool PlanBatch(const BatchPlan &plan, std::vector<BatchItem> *items, std::string *error);

struct BatchSettings {
  std::string command;  // for messages: "export"
  int jobs = 0;         // 0: the number of processors
  bool noClobber = false;
  bool progress = true;
  bool verbose = false;  // each file not taken named, with or without a reason
};

// Runs convert for each item in worker processes (it runs in the worker and
// answers the exit status). Output folders are made first. The summary
// counts the files converted whole, those converted with characters
// replaced (NoteCharactersReplaced), those that failed (a problem item, a
// worker interrupted or crashed among them), those skipped and those not
// taken (said with their reason, or counted only); the counts add up to
// the items. Answers 0 when nothing failed, else 1.
int RunBatch(const std::vector<BatchItem> &items, const BatchSettings &settings,
             const std::function<int(const BatchItem &)> &convert);

// Said by a conversion when its output holds characters other than its
// input's ('?' or a transliteration, in the text or the title), after it
// warned about them: a batch's summary counts the file apart. Outside a
// worker it does nothing.
void NoteCharactersReplaced();

// The number of workers by default: the processors this process may run on.
int Processors();

}  // namespace tool

#endif  // TOOL_BATCH_BATCH_H_
