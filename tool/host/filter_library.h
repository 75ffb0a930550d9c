// Loading the filter's shared library at run time, as a host loads it:
// dlopen on POSIX, LoadLibraryA on Windows, then the two entry points by
// their exported names.
#ifndef TOOL_HOST_FILTER_LIBRARY_H_
#define TOOL_HOST_FILTER_LIBRARY_H_

#include <string>

#include "tool/host/driver.h"

namespace host {

// Loads the library at path and finds rdrMain and wtrMain in it. False with
// *error set (the system's reason) when either step fails; the library stays
// loaded for the life of the process once found.
bool LoadFilter(const std::string &path, Filter *filter, std::string *error);

}  // namespace host

#endif  // TOOL_HOST_FILTER_LIBRARY_H_
