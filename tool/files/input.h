// The path by which the filter reads an input. The filter takes paths of at
// most 259 characters; a longer one is handed over as the process's link to
// a descriptor of the file (/proc/self/fd/N), which is short, so that a
// book deep in a folder tree still converts.
#ifndef TOOL_FILES_INPUT_H_
#define TOOL_FILES_INPUT_H_

#include <string>

namespace tool {

class FilterPath {
 public:
  explicit FilterPath(const std::string &path);
  ~FilterPath();
  FilterPath(const FilterPath &) = delete;
  FilterPath &operator=(const FilterPath &) = delete;
  // What to give the filter (the path itself when it is short enough, or
  // when the file cannot be opened: the filter then says why).
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace tool

#endif  // TOOL_FILES_INPUT_H_
