/*
 * Compiles patterns once, then tries them on each line in the order they were added. Match counts
 * its hits in the pattern itself, and Unmatched reads those counts, so ask it after the last line.
 */
#include "tool/text/bookmarks.h"

namespace tool {

bool BookmarkPatterns::Add(const std::string &pattern, std::string *error) {
  auto p = std::make_unique<Pattern>(pattern);
  int rc = regcomp(&p->compiled, pattern.c_str(), REG_EXTENDED);
  if (rc != 0) {
    char msg[256];
    regerror(rc, &p->compiled, msg, sizeof msg);
    *error = msg;
    return false;
  }
  // Set only now, so that the destructor never frees an expression that failed to compile.
  p->compiledOk = true;
  p->grouped = p->compiled.re_nsub > 0;
  patterns_.push_back(std::move(p));
  return true;
}

bool BookmarkPatterns::Match(std::string_view line, std::string *name) {
  if (patterns_.empty()) return false;
  line_.assign(line);
  for (const auto &p : patterns_) {
    regmatch_t m[2];
    if (regexec(&p->compiled, line_.c_str(), 2, m, 0) != 0) continue;
    // Only the first pattern to match is credited; a later one that would also match stays at its
    // old count.
    ++p->matches;
    std::string_view found = line;
    if (p->grouped && m[1].rm_so >= 0)
      found = line.substr(static_cast<size_t>(m[1].rm_so),
                          static_cast<size_t>(m[1].rm_eo - m[1].rm_so));
    size_t start = found.find_first_not_of(" \t\f");
    size_t end = found.find_last_not_of(" \t\f");
    *name =
        start == std::string_view::npos ? "" : std::string(found.substr(start, end - start + 1));
    return true;
  }
  return false;
}

std::vector<std::string> BookmarkPatterns::Unmatched() const {
  std::vector<std::string> out;
  for (const auto &p : patterns_)
    if (p->matches == 0) out.push_back(p->source);
  return out;
}

}  // namespace tool
