// The book's description beside the EPUB writer: its stylesheet, language
// and identity, which the import works out (the HTML page uses some of them
// too) before any writer is made (its date comes from the database's
// header: tool/database/dates.h). The writer itself, with the archive
// and the hash behind the identity, is in the formats' module.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/formats/formats.h"
#include "tool/writers/epub.h"

namespace tool {

const char kDefaultEpubCss[] =
    "body { margin: 0 4%; line-height: 1.45; }\n"
    "p { margin: 0 0 0.6em 0; text-indent: 0; }\n"
    "nav ol, nav ul { list-style: none; padding-left: 0; }\n"
    "nav li { margin: 0.3em 0; }\n";

std::string LanguageOfSet(const std::string &set) {
  static const char *kCyrillic[] = {"WINDOWS-1251", "CP1251",       "KOI8-R",
                                    "KOI8-U",       "IBM866",       "CP866",
                                    "ISO-8859-5",   "MAC-CYRILLIC", "MACCYRILLIC"};
  static const char *kGreek[] = {"WINDOWS-1253", "CP1253", "ISO-8859-7"};
  static const char *kWestern[] = {"WINDOWS-1252", "CP1252",    "ISO-8859-1",
                                   "ISO-8859-15",  "MACINTOSH", "IBM437",
                                   "CP437",        "ASCII",     "US-ASCII"};
  for (const char *s : kCyrillic)
    if (strcasecmp(s, set.c_str()) == 0) return "ru";
  for (const char *s : kGreek)
    if (strcasecmp(s, set.c_str()) == 0) return "el";
  for (const char *s : kWestern)
    if (strcasecmp(s, set.c_str()) == 0) return "en";
  // Sets made for one language (UTF-8 and the Central European and Baltic
  // sets serve several: undetermined).
  static const struct {
    const char *set, *language;
  } kOneLanguage[] = {
      {"WINDOWS-1254", "tr"}, {"CP1254", "tr"},     {"ISO-8859-9", "tr"},   {"WINDOWS-1255", "he"},
      {"CP1255", "he"},       {"ISO-8859-8", "he"}, {"WINDOWS-1256", "ar"}, {"CP1256", "ar"},
      {"ISO-8859-6", "ar"},   {"SHIFT_JIS", "ja"},  {"SJIS", "ja"},         {"CP932", "ja"},
      {"EUC-JP", "ja"},       {"GBK", "zh"},        {"GB18030", "zh"},      {"GB2312", "zh"},
      {"CP936", "zh"},        {"BIG5", "zh-Hant"},  {"CP950", "zh-Hant"},   {"EUC-KR", "ko"},
      {"UHC", "ko"},          {"CP949", "ko"}};
  for (const auto &l : kOneLanguage)
    if (strcasecmp(l.set, set.c_str()) == 0) return l.language;
  return "und";
}

std::string BookIdentifier(const std::string &path, std::string *error) {
  const FormatsModule *formats = Formats(error);
  if (!formats) return "";
  std::string identifier = formats->bookIdentifier(path);
  if (identifier.empty()) *error = std::string("cannot read it: ") + std::strerror(errno);
  return identifier;
}

}  // namespace tool
