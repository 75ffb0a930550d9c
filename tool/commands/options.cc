#include "tool/commands/options.h"

#include <algorithm>
#include <cstring>

namespace tool {
namespace {

constexpr size_t kWidth = 80;
constexpr size_t kMaxLeft = 28;  // where option help starts, at most

// "-o, --output OUT" / "    --salvage".
std::string Left(const OptionSpec &o) {
  std::string s = o.shortName ? std::string("-") + o.shortName + ", " : "    ";
  s += std::string("--") + o.name;
  if (o.argument) s += std::string(" ") + o.argument;
  return s;
}

size_t Columns(const std::string &s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string Wrap(const std::string &text, size_t width, const std::string &first, size_t indent) {
  std::string out, line = first;
  size_t lineColumns = Columns(first);
  bool empty = true;  // no word on the line yet
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    size_t columns = Columns(word);
    if (!empty && lineColumns + 1 + columns > width) {
      out += line + "\n";
      line = std::string(indent, ' ');
      lineColumns = indent;
      empty = true;
    }
    if (!empty) {
      line += ' ';
      ++lineColumns;
    }
    line += word;
    lineColumns += columns;
    empty = false;
    at = end;
  }
  return out + line + "\n";
}

std::string CommandHelp(const CommandSpec &command) {
  std::string out;
  for (size_t i = 0; i < command.usage.size(); ++i)
    out += std::string(i == 0 ? "usage: " : "       ") + "palmdoc " + command.name + " " +
           command.usage[i] + "\n";
  out += Wrap(command.about, kWidth, "", 0);
  std::vector<OptionSpec> rows = command.options;
  rows.push_back(Flag("help", 'h', 'h', "this help"));
  size_t left = 0;
  for (const OptionSpec &o : rows)
    if (o.name && 2 + Left(o).size() + 2 <= kMaxLeft) left = std::max(left, 2 + Left(o).size() + 2);
  for (const OptionSpec &o : rows) {
    if (!o.name) {
      out += o.help + "\n";
      continue;
    }
    std::string head = "  " + Left(o);
    head += head.size() + 1 < left ? std::string(left - head.size(), ' ') : "  ";
    out += Wrap(o.help, kWidth, head, left);
  }
  return out;
}

namespace {

size_t Distance(const std::string &a, const std::string &b) {
  // Levenshtein, with a swap of two neighbours as one edit ("exprot").
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string Nearest(const std::string &word, const std::vector<std::string> &candidates) {
  std::string best;
  size_t bestDistance = std::max<size_t>(1, word.size() / 3) + 1;
  for (const std::string &c : candidates) {
    size_t d = Distance(word, c);
    if (d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

OptionParser::OptionParser(const CommandSpec &command) : command_(command), shortOptions_(":") {
  for (const OptionSpec &o : command.options) {
    if (!o.name) continue;
    if (o.shortName) {
      shortOptions_ += o.shortName;
      if (o.argument) shortOptions_ += ':';
    }
    longOptions_.push_back({o.name, o.argument ? required_argument : no_argument, nullptr, o.code});
  }
  longOptions_.push_back({nullptr, 0, nullptr, 0});
}

int OptionParser::Next(int argc, char **argv) {
  return getopt_long(argc, argv, shortOptions_.c_str(), longOptions_.data(), nullptr);
}

std::string OptionParser::Error(int c, char **argv) const {
  std::string name = argv[optind - 1];
  bool isLong = name.rfind("--", 0) == 0;
  if (isLong) {
    name = name.substr(0, name.find('='));
  } else if (optopt > 0 && optopt < 128) {
    name = std::string("-") + static_cast<char>(optopt);
  }
  if (c == ':') return "option '" + name + "' needs a value";
  std::string message = "unknown option '" + name + "'";
  if (isLong) {
    std::vector<std::string> names;
    for (const OptionSpec &o : command_.options)
      if (o.name) names.push_back(std::string("--") + o.name);
    names.push_back("--help");
    if (std::string near = Nearest(name, names); !near.empty())
      message += "; did you mean '" + near + "'?";
  }
  return message;
}

}  // namespace tool
