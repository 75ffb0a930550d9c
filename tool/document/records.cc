#include "tool/document/records.h"

#include <cstdint>
#include <cstring>

#include "palmdoc/hostlib.h"

namespace tool {

std::string CharFormatRecord(bool hidden) {
  constexpr uint16_t kTwelvePoint = 240;  // in twentieths of a point
  static_assert(SDM_CHAR_FORMAT_SIZE >= SDM_CHAR_FORMAT_ATTRIBUTES + 4, "attributes fit");
  std::string format(SDM_CHAR_FORMAT_SIZE, '\0');
  std::memcpy(&format[SDM_CHAR_FORMAT_FONT_SIZE], &kTwelvePoint, sizeof kTwelvePoint);
  uint32_t attributes = hidden ? SDM_CHAR_HIDDEN : 0;
  std::memcpy(&format[SDM_CHAR_FORMAT_ATTRIBUTES], &attributes, sizeof attributes);
  return format;
}

std::string BookmarkRecord(const std::string &name) {
  std::string mark(SDM_EXT_HEADER_SIZE + SDM_MARK_RECORD_SIZE, '\0');
  uint16_t header[3] = {SDM_EXT_MARK, SDM_EXT_SUBKIND_BOOKMARK, SDM_MARK_RECORD_SIZE};
  static_assert(sizeof header == SDM_EXT_HEADER_SIZE, "kind, subkind, length");
  std::memcpy(&mark[0], header, sizeof header);
  std::memcpy(&mark[SDM_EXT_HEADER_SIZE + SDM_MARK_NAME_OFFSET], name.data(),
              name.size() < 255 ? name.size() : 255);
  return mark;
}

std::string BookmarkName(std::string name, size_t bytes) {
  for (char &c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  size_t start = name.find_first_not_of(' ');
  name = start == std::string::npos ? "" : name.substr(start, bytes);
  size_t end = name.find_last_not_of(' ');
  name.resize(end == std::string::npos ? 0 : end + 1);
  return name;
}

}  // namespace tool
