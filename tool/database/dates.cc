#include "tool/database/dates.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "palmdoc/format.h"

namespace tool {

bool CountsFrom1904(uint32_t date) { return (date & 0x80000000u) != 0; }

std::time_t HeaderTime(uint32_t date) {
  constexpr uint32_t kPalmToUnix = 2082844800u;  // seconds from 1904 to 1970
  if (CountsFrom1904(date)) return static_cast<std::time_t>(date - kPalmToUnix);
  return static_cast<std::time_t>(date);
}

bool IsFixedHeaderDate(uint32_t date) { return date == pd::doc::kFixedDate; }

std::time_t BookTime(uint32_t modificationDate, const std::string &path) {
  if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(epoch, &end, 10);
    if (errno == 0 && *end == '\0' && v >= 0) return static_cast<std::time_t>(v);
  }
  struct stat st;
  if (IsFixedHeaderDate(modificationDate) && !path.empty() && stat(path.c_str(), &st) == 0)
    return st.st_mtime;
  return HeaderTime(modificationDate);
}

}  // namespace tool
