// The filter's shared library is the core archive linked whole; this file
// only gives the library target a source of its own. The exported names are
// fixed by exports.map: rdrMain and wtrMain, nothing else.
#include "palmdoc/filter.h"

static_assert(sizeof(int16_t) == 2, "the entry points answer 16-bit results");
