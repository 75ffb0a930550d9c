// The character-set stand-ins on arbitrary bytes: the iconv one (the Linux
// host library) and the table one (the browser's) give the same bytes for
// every set, direction and room, and neither writes past its room.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "palmdoc/hostlib.h"
#include "tests/support/qmx_tables_renamed.h"

namespace {

// The output, in a buffer exactly `room` bytes long (so that a write past it
// is caught by AddressSanitizer).
std::vector<uint8_t> Converted(QmxConvertFn convert, int32_t set, const uint8_t *in, size_t n,
                               int32_t room) {
  std::vector<uint8_t> out(static_cast<size_t>(room));
  uint32_t state = 0;
  int32_t written = -1;
  convert(set, 0, in, static_cast<int32_t>(n), &state, out.data(), room, &written);
  if (written < 0 || written > room) std::abort();
  out.resize(static_cast<size_t>(written));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  static const bool locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;  // the tables' locale
  if (!locale) std::abort();
  const int32_t sets[] = {QMX_CHARSET_WINDOWS_1252, QMX_CHARSET_MAC_ROMAN, QMX_CHARSET_IBM_437,
                          QMX_CHARSET_ISO_8859_1};
  int32_t set = sets[data[0] & 3];
  bool toStandard = (data[0] & 4) != 0;
  int32_t room = data[1];
  QmxConvertFn iconvSide = toStandard ? qmxCharsToStd : qmxStdToChars;
  QmxConvertFn tableSide = toStandard ? tablesCharsToStd : tablesStdToChars;
  if (Converted(iconvSide, set, data + 2, size - 2, room) !=
      Converted(tableSide, set, data + 2, size - 2, room))
    std::abort();
  return 0;
}
