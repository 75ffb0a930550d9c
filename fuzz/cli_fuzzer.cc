// Any words as a command's arguments: every command's option table through
// getopt (the errors and their suggestions too), the nearest-word search,
// the help's wrapping, and any bytes as a file whose kind is told for the
// wrong-command message. No crash, nothing outside a buffer, wrapped lines
// within their width unless one word is longer.
#include <getopt.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool/commands/commands.h"
#include "tool/files/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> words;
  for (size_t at = 0; at <= bytes.size() && words.size() < 16;) {
    size_t end = bytes.find('\0', at);
    if (end == std::string::npos) end = bytes.size();
    words.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  for (const tool::CommandSpec *command : tool::Commands()) {
    std::vector<std::string> args = {command->name};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    tool::OptionParser parser(*command);
    optind = 0;  // glibc: start afresh
    opterr = 0;
    for (int c, n = 0; n < 64 && (c = parser.Next(argc, argv.data())) != -1; ++n)
      if (c == '?' || c == ':') (void)parser.Error(c, argv.data());
    std::vector<std::string> names;
    for (const tool::OptionSpec &o : command->options)
      if (o.name) names.push_back(std::string("--") + o.name);
    (void)tool::Nearest(words.front(), names);
  }
  std::string text = bytes;  // one paragraph: its line ends are the wrapping's
  for (char &c : text)
    if (c == '\n') c = ' ';
  std::string wrapped = tool::Wrap(text, 40, "  ", 8);
  for (size_t at = 0, end; (end = wrapped.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = wrapped.substr(at, end - at);
    size_t columns = 0;
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    // Longer only when it is one word after its indent.
    if (columns > 40 && line.find(' ', line.find_first_not_of(' ')) != std::string::npos) abort();
  }
  int fd = memfd_create("cli_fuzzer", 0);
  if (fd >= 0) {
    if (write(fd, data, size) == static_cast<ssize_t>(size))
      (void)tool::SniffFileKind("/proc/self/fd/" + std::to_string(fd));
    close(fd);
  }
  return 0;
}
