// Small facts about UTF-8 text that the text units share.
#ifndef TOOL_TEXT_UTF8_H_
#define TOOL_TEXT_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tool::utf8 {

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Characters in s (bytes that are not continuation bytes).
inline size_t Count(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += !IsContinuation(c);
  return n;
}

// Whether every byte of s is ASCII, eight bytes at a time.
inline bool IsAscii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    if (x & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

enum class Check { kValid, kInvalid, kIncomplete };

// Checks p[0..n) as UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF). *valid receives the length of the valid beginning; kIncomplete
// means the bytes after it start a character that n cuts short.
Check Validate(const char *p, size_t n, size_t *valid);

// The longest beginning of s, at most max bytes, that ends on a character
// boundary.
inline size_t CutOnBoundary(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  size_t cut = max;
  while (cut > 0 && IsContinuation(static_cast<unsigned char>(s[cut]))) --cut;
  return cut;
}

// Appends code point c as UTF-8; nothing for a surrogate, a value past
// U+10FFFF or NUL (which no text of ours carries).
void Append(char32_t c, std::string *out);

}  // namespace tool::utf8

#endif  // TOOL_TEXT_UTF8_H_
