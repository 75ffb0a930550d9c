/*
 * Fills a Filter with the two entry points of a library found at run time, through a Windows or a
 * POSIX LoadFilter chosen at compile time. On success the library's handle is dropped without
 * unloading, because the Filter's pointers lead into its code.
 */
#include "driver/filter_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace driver {

#if defined(_WIN32)

bool LoadFilter(const std::string &path, Filter *filter, std::string *error) {
  HMODULE lib = LoadLibraryA(path.c_str());
  if (!lib) {
    *error = path + ": cannot load (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // GetProcAddress answers a generic function pointer; the entry points'
  // real type is EntryPoint.
  filter->rdr =
      reinterpret_cast<EntryPoint>(reinterpret_cast<void *>(GetProcAddress(lib, "rdrMain")));
  filter->wtr =
      reinterpret_cast<EntryPoint>(reinterpret_cast<void *>(GetProcAddress(lib, "wtrMain")));
  if (filter->rdr && filter->wtr) return true;
  *error = path + ": no rdrMain and wtrMain";
  // Either pointer may have been set by now, so after false the caller must not call through
  // filter.
  FreeLibrary(lib);
  return false;
}

#else

bool LoadFilter(const std::string &path, Filter *filter, std::string *error) {
  // RTLD_NOW resolves undefined symbols here, so a missing dependency fails the load rather than a
  // later command.
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    *error = dlerror();
    return false;
  }
  filter->rdr = reinterpret_cast<EntryPoint>(dlsym(lib, "rdrMain"));
  filter->wtr = reinterpret_cast<EntryPoint>(dlsym(lib, "wtrMain"));
  if (filter->rdr && filter->wtr) return true;
  *error = path + ": no rdrMain and wtrMain";
  dlclose(lib);
  return false;
}

#endif

}  // namespace driver
