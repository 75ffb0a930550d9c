// The lines that get a bookmark: POSIX extended regular expressions matched
// against the text as UTF-8, in the process's UTF-8 locale, so that "." and
// [[:upper:]] stand for characters of any script. A pattern with a group
// names the bookmark by what the first group matched; otherwise by the line.
#ifndef TOOL_TEXT_BOOKMARKS_H_
#define TOOL_TEXT_BOOKMARKS_H_

#include <regex.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool {

class BookmarkPatterns {
 public:
  BookmarkPatterns() = default;
  BookmarkPatterns(const BookmarkPatterns &) = delete;
  BookmarkPatterns &operator=(const BookmarkPatterns &) = delete;

  // False with *error (regerror's words) when pattern does not compile.
  bool Add(const std::string &pattern, std::string *error);
  bool empty() const { return patterns_.empty(); }

  // Whether line matches one of the patterns (the first that does); *name
  // is then the bookmark's name: the group or the line, white space trimmed.
  bool Match(std::string_view line, std::string *name);

  // The patterns that never matched, in the order given.
  std::vector<std::string> Unmatched() const;

 private:
  struct Pattern {
    explicit Pattern(std::string s) : source(std::move(s)) {}
    ~Pattern() {
      if (compiledOk) regfree(&compiled);
    }
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;
    std::string source;
    regex_t compiled{};
    bool compiledOk = false, grouped = false;
    size_t matches = 0;
  };
  std::vector<std::unique_ptr<Pattern>> patterns_;
  std::string line_;  // the line, zero-terminated for regexec
};

}  // namespace tool

#endif  // TOOL_TEXT_BOOKMARKS_H_
