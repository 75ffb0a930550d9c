// How the tool's outputs reach their names: only when they are complete, so
// that a failed conversion leaves nothing behind.
#ifndef TOOL_FILES_OUTPUT_H_
#define TOOL_FILES_OUTPUT_H_

#include <cstdio>
#include <string>

namespace tool {

// A file written under a private name in the output's folder and renamed
// to its name by Commit; removed when the object goes without a commit.
class AtomicOutput {
 public:
  AtomicOutput() = default;
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput &) = delete;
  AtomicOutput &operator=(const AtomicOutput &) = delete;

  // False with *error when no private file can be made next to path.
  bool Open(const std::string &path, std::string *error);
  FILE *file() const { return file_; }
  // Closes the file and gives it its name; false with *error when either fails.
  bool Commit(std::string *error);

 private:
  std::string path_, temp_;
  FILE *file_ = nullptr;
};

// A private folder next to an output, for a file that must be written under
// its final file name (the filter names a database after its file): Place
// moves it to the output, and the folder goes with the object.
class StagingFolder {
 public:
  StagingFolder() = default;
  ~StagingFolder();
  StagingFolder(const StagingFolder &) = delete;
  StagingFolder &operator=(const StagingFolder &) = delete;

  // Makes the folder next to output; false with *error when it cannot.
  bool Make(const std::string &output, std::string *error);
  // The path of the file, called name, to stage inside the folder; it is
  // removed with the folder unless Place moved it.
  std::string Stage(const std::string &name);
  // Renames the staged file to the output; false with *error.
  bool Place(std::string *error);

 private:
  std::string output_, folder_, staged_;
};

}  // namespace tool

#endif  // TOOL_FILES_OUTPUT_H_
