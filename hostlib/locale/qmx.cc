// Character-set stand-in, on the C library's iconv.
//
// The host's standard set is Windows-1252. Codes: 0 Windows-1252 (so a
// conversion with code 0 is one byte for one byte, every byte kept), 5 Mac
// OS Roman, 7 IBM code page 437, 9 ISO 8859-1. Other codes are treated as 0.
// A character the target set cannot hold becomes iconv's transliteration
// when it has one, else "?": a byte is never dropped. The state word is
// accepted and left as it is: these sets keep no state between calls.
// Every character is one byte, so qmxGetAChar always answers 0.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "hostlib/export.h"
#include "palmdoc/hostlib.h"
#define QMX_API extern "C" HOSTLIB_EXPORT

namespace {

const char *IconvName(int32_t charSet) {
  switch (charSet) {
    case QMX_CHARSET_MAC_ROMAN: return "MACINTOSH";
    case QMX_CHARSET_IBM_437: return "IBM437";
    case QMX_CHARSET_ISO_8859_1: return "ISO-8859-1";
    default: return nullptr;  // Windows-1252 itself
  }
}

// What iconv_open answers when it fails.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1));

// One converter per direction and set, opened on first use.
iconv_t Converter(int32_t charSet, bool toStandard) {
  static iconv_t cache[2][4] = {{kNoConverter, kNoConverter, kNoConverter, kNoConverter},
                                {kNoConverter, kNoConverter, kNoConverter, kNoConverter}};
  int slot = charSet == QMX_CHARSET_MAC_ROMAN ? 1 : charSet == QMX_CHARSET_IBM_437 ? 2 : 3;
  iconv_t &cd = cache[toStandard ? 1 : 0][slot];
  if (cd == kNoConverter) {
    const char *set = IconvName(charSet);
    cd = toStandard ? iconv_open("WINDOWS-1252//TRANSLIT", set)
                    : iconv_open((std::string(set) + "//TRANSLIT").c_str(), "WINDOWS-1252");
  }
  return cd;
}

int32_t Convert(int32_t charSet, bool toStandard, const uint8_t *src, int32_t srcLen, uint8_t *dst,
                int32_t dstCap, int32_t *dstLen) {
  int32_t written = 0;
  if (srcLen < 0) srcLen = 0;
  if (dstCap < 0) dstCap = 0;
  if (IconvName(charSet) == nullptr) {
    int32_t n = srcLen < dstCap ? srcLen : dstCap;
    if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
    if (dstLen) *dstLen = n;
    return 0;
  }
  iconv_t cd = Converter(charSet, toStandard);
  if (cd == kNoConverter) {
    if (dstLen) *dstLen = 0;
    return -1;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char *in = const_cast<char *>(reinterpret_cast<const char *>(src));
  size_t inLeft = static_cast<size_t>(srcLen);
  char *out = reinterpret_cast<char *>(dst);
  size_t outLeft = static_cast<size_t>(dstCap);
  while (inLeft > 0 && outLeft > 0) {
    size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
    if (r != static_cast<size_t>(-1)) break;
    // iconv answers EILSEQ for a byte it cannot convert even when the room
    // is used up: then there is no room for the "?" either.
    if (errno == E2BIG || outLeft == 0) break;
    // No mapping and no transliteration: one "?" for the byte.
    *out++ = '?';
    --outLeft;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  if (inLeft == 0) iconv(cd, nullptr, nullptr, &out, &outLeft);
  written = static_cast<int32_t>(static_cast<size_t>(dstCap) - outLeft);
  if (dstLen) *dstLen = written;
  return 0;
}

}  // namespace

#include "hostlib/locale/qmx_entry_points.inc"
