// The browser's table-driven character-set stand-in, compiled into a test
// program under other names (tablesCharsToStd, tablesStdToChars,
// tablesGetAChar), so that it can run beside the iconv stand-in the program
// links.
#ifndef TESTS_SUPPORT_QMX_TABLES_RENAMED_H_
#define TESTS_SUPPORT_QMX_TABLES_RENAMED_H_

#include <cstdint>

#include "palmdoc/hostlib.h"

#define qmxCharsToStd tablesCharsToStd
#define qmxStdToChars tablesStdToChars
#define qmxGetAChar tablesGetAChar
#include "hostlib/locale/qmx-tables.cc"
#undef qmxCharsToStd
#undef qmxStdToChars
#undef qmxGetAChar

// The type of both stand-ins' conversion functions.
using QmxConvertFn = int32_t (*)(int32_t, int32_t, const uint8_t *, int32_t, uint32_t *, uint8_t *,
                                 int32_t, int32_t *);

#endif  // TESTS_SUPPORT_QMX_TABLES_RENAMED_H_
