// The tool's commands. Each takes the command's own arguments (argv[0] is
// the command's name) and answers the exit status (tool/cli.h).
#ifndef TOOL_COMMANDS_COMMANDS_H_
#define TOOL_COMMANDS_COMMANDS_H_

namespace tool {

int IdentifyCommand(int argc, char **argv);
int InfoCommand(int argc, char **argv);
int ImportCommand(int argc, char **argv);
int ExportCommand(int argc, char **argv);

}  // namespace tool

#endif  // TOOL_COMMANDS_COMMANDS_H_
