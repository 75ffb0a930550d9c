// Character-set stand-in without iconv (the browser build, whose C library
// has no transliteration and no Mac OS Roman): the same conversions as the
// iconv stand-in (qmx.cc), from tables made from it byte for byte
// (make_tables.cc). Codes: 0 Windows-1252 (one byte for one byte), 5 Mac OS
// Roman, 7 IBM code page 437, 9 ISO 8859-1; other codes are treated as 0.
// A byte becomes its form only when the whole form fits, as iconv stops
// before a character it has no room for. Every character is one byte, so
// qmxGetAChar always answers 0.
#include <cstring>

#include "hostlib/export.h"
#include "palmdoc/hostlib.h"
#define QMX_API extern "C" HOSTLIB_EXPORT

namespace {

struct ByteForm {
  uint8_t length;
  char bytes[8];
};

#include "hostlib/locale/qmx_tables.inc"

const ByteForm *Table(int32_t charSet, bool toStandard) {
  switch (charSet) {
    case QMX_CHARSET_MAC_ROMAN: return toStandard ? kMacRomanToStd : kMacRomanFromStd;
    case QMX_CHARSET_IBM_437: return toStandard ? kIbm437ToStd : kIbm437FromStd;
    case QMX_CHARSET_ISO_8859_1: return toStandard ? kLatin1ToStd : kLatin1FromStd;
    default: return nullptr;  // Windows-1252 itself
  }
}

int32_t Convert(int32_t charSet, bool toStandard, const uint8_t *src, int32_t srcLen, uint8_t *dst,
                int32_t dstCap, int32_t *dstLen) {
  if (srcLen < 0) srcLen = 0;
  if (dstCap < 0) dstCap = 0;
  const ByteForm *table = Table(charSet, toStandard);
  int32_t written = 0;
  if (table == nullptr) {
    written = srcLen < dstCap ? srcLen : dstCap;
    if (written > 0) std::memcpy(dst, src, static_cast<size_t>(written));
  } else {
    for (int32_t i = 0; i < srcLen; ++i) {
      const ByteForm &form = table[src[i]];
      if (written + form.length > dstCap) break;
      std::memcpy(dst + written, form.bytes, form.length);
      written += form.length;
    }
  }
  if (dstLen) *dstLen = written;
  return 0;
}

}  // namespace

#include "hostlib/locale/qmx_entry_points.inc"
