// zlib for the kinds that compress with it (zTXT, eReader, Plucker),
// loaded the first time one of them is read or written: a program that
// reads and writes PalmDOC alone never loads it. The browser's build links
// it in.
#ifndef TOOL_DATABASE_ZLIB_H_
#define TOOL_DATABASE_ZLIB_H_

#include <zlib.h>

#include <string>

namespace tool {

struct ZlibCalls {
  int (*inflateInit2_)(z_streamp, int, const char *, int);
  int (*inflate)(z_streamp, int);
  int (*inflateEnd)(z_streamp);
  int (*deflateInit_)(z_streamp, int, const char *, int);
  int (*deflate)(z_streamp, int);
  int (*deflateEnd)(z_streamp);
  uLong (*crc32)(uLong, const Bytef *, uInt);
};

// zlib's functions, or null with *error when the library cannot be loaded.
const ZlibCalls *Zlib(std::string *error);

}  // namespace tool

#endif  // TOOL_DATABASE_ZLIB_H_
