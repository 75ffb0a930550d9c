// Loading the filter's shared library at run time, as a host loads it:
// dlopen on POSIX, LoadLibraryA on Windows, then the two entry points by
// their exported names.
#ifndef DRIVER_FILTER_LIBRARY_H_
#define DRIVER_FILTER_LIBRARY_H_

#include <string>

#include "driver/driver.h"

namespace driver {

// Loads the library at path and finds rdrMain and wtrMain in it. False with
// *error set (the system's reason) when either step fails; the library stays
// loaded for the life of the process once found.
bool LoadFilter(const std::string &path, Filter *filter, std::string *error);

}  // namespace driver

#endif  // DRIVER_FILTER_LIBRARY_H_
