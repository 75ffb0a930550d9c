// Where the running program lies: the folder the filter's library and the
// formats' module are found from.
#ifndef TOOL_FILES_PROGRAM_FOLDER_H_
#define TOOL_FILES_PROGRAM_FOLDER_H_

#include <string>

namespace tool {

// The folder of the running program (the one the libraries are found from).
std::string ExecutableFolder();

}  // namespace tool

#endif  // TOOL_FILES_PROGRAM_FOLDER_H_
