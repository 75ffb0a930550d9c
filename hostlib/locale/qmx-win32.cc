// Character-set stand-in on Windows, through the system's code pages: 0 is
// Windows-1252 (one byte for one byte), 5 Mac OS Roman (10000), 7 code page
// 437, 9 ISO 8859-1 (28591); other codes are treated as 0. A character the
// target set cannot hold becomes the system's best-fit form, else "?". The
// state word is accepted and left as it is.
#include <windows.h>

#include <cstring>
#include <vector>

#include "hostlib/export.h"
#include "palmdoc/hostlib.h"

#define QMX_API extern "C" HOSTLIB_EXPORT

namespace {

UINT CodePage(int32_t charSet) {
  switch (charSet) {
    case QMX_CHARSET_MAC_ROMAN: return 10000;
    case QMX_CHARSET_IBM_437: return 437;
    case QMX_CHARSET_ISO_8859_1: return 28591;
    default: return 1252;
  }
}

int32_t Convert(UINT from, UINT to, const uint8_t *src, int32_t srcLen, uint8_t *dst,
                int32_t dstCap, int32_t *dstLen) {
  if (srcLen < 0) srcLen = 0;
  if (dstCap < 0) dstCap = 0;
  int32_t written = 0;
  if (from == to) {
    written = srcLen < dstCap ? srcLen : dstCap;
    if (written > 0) std::memcpy(dst, src, static_cast<size_t>(written));
  } else if (srcLen > 0) {
    std::vector<wchar_t> wide(static_cast<size_t>(srcLen));
    int n = MultiByteToWideChar(from, 0, reinterpret_cast<const char *>(src), srcLen, wide.data(),
                                srcLen);
    // Every byte of these sets is one character, so n == srcLen; convert
    // one character at a time so that the capacity cuts between characters.
    for (int i = 0; i < n && written < dstCap; ++i) {
      char out[8];
      int m = WideCharToMultiByte(to, 0, &wide[static_cast<size_t>(i)], 1, out, sizeof out, "?",
                                  nullptr);
      if (m <= 0) {
        out[0] = '?';
        m = 1;
      }
      if (written + m > dstCap) break;
      std::memcpy(dst + written, out, static_cast<size_t>(m));
      written += m;
    }
  }
  if (dstLen) *dstLen = written;
  return 0;
}

}  // namespace

QMX_API int32_t qmxCharsToStd(int32_t charSet, int32_t, const uint8_t *src, int32_t srcLen,
                              uint32_t *, uint8_t *dst, int32_t dstCap, int32_t *dstLen) {
  return Convert(CodePage(charSet), 1252, src, srcLen, dst, dstCap, dstLen);
}

QMX_API int32_t qmxStdToChars(int32_t charSet, int32_t, const uint8_t *src, int32_t srcLen,
                              uint32_t *, uint8_t *dst, int32_t dstCap, int32_t *dstLen) {
  return Convert(1252, CodePage(charSet), src, srcLen, dst, dstCap, dstLen);
}

QMX_API int32_t qmxGetAChar(const uint8_t *text, int32_t index, uint32_t *code) {
  *code = text[index];
  return 0;
}
