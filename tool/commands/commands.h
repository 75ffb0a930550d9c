// The tool's commands. Each takes the command's own arguments (argv[0] is
// the command's name) and answers the exit status (tool/cli.h); each is
// described by a CommandSpec (its usage, its options, what it reads and
// writes), from which its --help and the main help are made.
#ifndef TOOL_COMMANDS_COMMANDS_H_
#define TOOL_COMMANDS_COMMANDS_H_

#include <string>
#include <vector>

#include "tool/commands/options.h"

namespace tool {

int IdentifyCommand(int argc, char **argv);
int InfoCommand(int argc, char **argv);
int ImportCommand(int argc, char **argv);
int ExportCommand(int argc, char **argv);

// Their descriptions, each in the command's file.
const CommandSpec &IdentifySpec();
const CommandSpec &InfoSpec();
const CommandSpec &ImportSpec();
const CommandSpec &ExportSpec();

// Every command, in the main help's order.
const std::vector<const CommandSpec *> &Commands();
// The command named word, or null.
const CommandSpec *FindCommand(const std::string &word);
// `palmdoc --help`: the usage, every command with what it reads and writes.
std::string MainHelp();
// `palmdoc --formats-json` (not in the help: the web page's build writes
// its formats.json with it): the tables of formats as one JSON object,
//   {"readers":[{"name":"text","aliases":[],"extensions":["txt","text"],
//     "options":["bookmark","paragraphs","input-encoding"]},...],
//    "writers":[{"name":"text","extensions":["txt","text"],
//     "options":["paragraphs"]},...],
//    "book_sets":["WINDOWS-1252",...,"UTF-8","SHIFT_JIS",...]}
// in the tables' order; "options" are the long options that apply to the
// format alone; "book_sets" are the sets a book may be written in, those
// the export chooses from first.
std::string FormatsJson();

}  // namespace tool

#endif  // TOOL_COMMANDS_COMMANDS_H_
