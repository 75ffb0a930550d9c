// The control bytes that shape text: paragraph and line ends, tabs, page
// breaks. PalmDOC text ends its paragraphs with a line feed.
#ifndef SUPPORT_CHARS_H_
#define SUPPORT_CHARS_H_

#include <cstdint>

namespace pd::chars {

constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kSpace = 0x20;
// Bytes 0x01..0x08 carry no text: the PalmDOC writer drops them (and 0x00).
constexpr uint8_t kLastDropped = 0x08;

}  // namespace pd::chars

#endif  // SUPPORT_CHARS_H_
