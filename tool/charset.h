// Conversions between the tool's UTF-8 and single-byte character sets, on
// the C library's iconv.
#ifndef TOOL_CHARSET_H_
#define TOOL_CHARSET_H_

#include <iconv.h>

#include <cstddef>
#include <string>

namespace tool {

class Converter {
 public:
  // from and to are iconv names ("WINDOWS-1252", "UTF-8", "CP1251", ...).
  // Throws std::runtime_error when iconv does not know them.
  Converter(const std::string &from, const std::string &to);
  ~Converter();
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;

  // Converts in. A byte sequence with no form in the target set becomes its
  // transliteration where iconv has one, else `fallback` (for a byte that
  // is not valid in the source set: the byte taken as Latin-1 when
  // latin1Fallback is set, so nothing is lost). *lost counts the
  // characters that became the fallback.
  std::string Convert(const std::string &in, size_t *lost = nullptr);

  bool latin1Fallback = false;
  std::string fallback = "?";

 private:
  iconv_t exact_;
  iconv_t translit_;
  std::string to_;
  bool fromUtf8_;  // a character may take several bytes
};

}  // namespace tool

#endif  // TOOL_CHARSET_H_
