#include "tool/cli.h"

#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tool {

void UseUtf8Locale() {
  const char *set = std::setlocale(LC_CTYPE, "");
  if (set == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

void Warn(const std::string &file, const std::string &message) {
  std::fprintf(stderr, "palmdoc: %s: %s\n", file.c_str(), message.c_str());
}

int Fail(const std::string &file, const std::string &message) {
  Warn(file, message);
  return kFailed;
}

std::string NotTaken(const std::string &option, const std::string &takes, const char *given) {
  return option + " takes " + takes + ", not '" + given + "'";
}

int Usage(const std::string &command, const std::string &message) {
  if (command.empty()) {
    std::fprintf(stderr, "palmdoc: %s\nTry 'palmdoc --help'.\n", message.c_str());
  } else {
    std::fprintf(stderr, "palmdoc: %s: %s\nTry 'palmdoc %s --help'.\n", command.c_str(),
                 message.c_str(), command.c_str());
  }
  return kUsage;
}

int Help(const std::string &text) {
  std::fputs(text.c_str(), stdout);
  return kOk;
}

bool HasHelp(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
  return false;
}

std::string CheckReadable(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return "";
}

std::string Folder(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TemporaryFolder() {
  const char *env = std::getenv("TMPDIR");
  return env && *env ? env : "/tmp";
}

int CheckTemporaryFolder() {
  const char *env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  struct stat st;
  const char *why = nullptr;
  if (::stat(folder.c_str(), &st) != 0) why = std::strerror(errno);
  else if (!S_ISDIR(st.st_mode)) why = std::strerror(ENOTDIR);
  else if (access(folder.c_str(), W_OK | X_OK) != 0) why = std::strerror(errno);
  // The filter's temporary files there need paths it can take.
  else if (folder.size() + sizeof "/$QMxxxxxx.tmp" - 1 > kFilterPathLimit)
    why = "its path is too long for the filter's temporary files";
  if (why == nullptr) return kOk;
  return Fail("temporary folder " + folder, std::string(why) + " (set TMPDIR to another folder)");
}

std::string ListOf(const std::vector<std::string> &items, const std::string &last) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
  return out;
}

bool EndsWith(const std::string &s, const std::string &tail) {
  if (s.size() < tail.size()) return false;
  return strcasecmp(s.c_str() + s.size() - tail.size(), tail.c_str()) == 0;
}

}  // namespace tool
