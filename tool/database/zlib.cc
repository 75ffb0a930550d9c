#include "tool/database/zlib.h"

#if !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#endif

#include <mutex>

namespace tool {

const ZlibCalls *Zlib(std::string *error) {
#if defined(__EMSCRIPTEN__)
  (void)error;
  static const ZlibCalls kLinked = {::inflateInit2_, ::inflate,    ::inflateEnd, ::deflateInit_,
                                    ::deflate,       ::deflateEnd, ::crc32};
  return &kLinked;
#else
  static ZlibCalls calls;
  static std::string failure;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void *lib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char *why = dlerror();
      failure = std::string("zlib cannot be loaded (") + (why ? why : "libz.so.1") + ")";
      return;
    }
    auto find = [&](const char *name) { return dlsym(lib, name); };
    calls.inflateInit2_ = reinterpret_cast<decltype(calls.inflateInit2_)>(find("inflateInit2_"));
    calls.inflate = reinterpret_cast<decltype(calls.inflate)>(find("inflate"));
    calls.inflateEnd = reinterpret_cast<decltype(calls.inflateEnd)>(find("inflateEnd"));
    calls.deflateInit_ = reinterpret_cast<decltype(calls.deflateInit_)>(find("deflateInit_"));
    calls.deflate = reinterpret_cast<decltype(calls.deflate)>(find("deflate"));
    calls.deflateEnd = reinterpret_cast<decltype(calls.deflateEnd)>(find("deflateEnd"));
    calls.crc32 = reinterpret_cast<decltype(calls.crc32)>(find("crc32"));
    if (!calls.inflateInit2_ || !calls.inflate || !calls.inflateEnd || !calls.deflateInit_ ||
        !calls.deflate || !calls.deflateEnd || !calls.crc32) {
      failure = "zlib (libz.so.1) lacks the functions palmdoc calls";
      return;
    }
    loaded = true;
  });
  if (!loaded) {
    *error = failure;
    return nullptr;
  }
  return &calls;
#endif
}

}  // namespace tool
