// The list of commands and the main help made from their descriptions;
// the tables of formats as JSON.
#include "tool/commands/commands.h"

#include "tool/readers/readers.h"
#include "tool/text/book_set.h"
#include "tool/writers/writers.h"

namespace tool {

const std::vector<const CommandSpec *> &Commands() {
  static const std::vector<const CommandSpec *> kCommands = {&IdentifySpec(), &InfoSpec(),
                                                             &ImportSpec(), &ExportSpec()};
  return kCommands;
}

const CommandSpec *FindCommand(const std::string &word) {
  for (const CommandSpec *c : Commands())
    if (word == c->name) return c;
  return nullptr;
}

std::string MainHelp() {
  constexpr size_t kLeft = 26;
  std::string out =
      "usage: palmdoc COMMAND [OPTIONS] FILE...\n"
      "\n"
      "Converts PalmDOC e-texts (Palm OS databases of type TEXt, creator REAd) and\n"
      "other Palm e-books (zTXT, eReader, Haodoo, TealDoc, Plucker) to text, HTML and\n"
      "EPUB, and texts, documents and those books to PalmDOC.\n"
      "\n"
      "commands:\n";
  for (const CommandSpec *c : Commands()) {
    std::string head = "  " + c->synopsis;
    if (head.size() + 2 > kLeft) {
      out += head + "\n";
      head.clear();
    }
    head.resize(kLeft, ' ');
    out += Wrap("reads " + c->reads + "; writes " + c->writes, 80, head, kLeft);
  }
  out +=
      "\n"
      "'palmdoc help COMMAND' or 'palmdoc COMMAND --help' describes a command.\n"
      "  -h, --help      this help\n"
      "  -V, --version   print the version\n";
  return out;
}

namespace {

// The options a format's flags stand for.
struct OptionFlag {
  unsigned flag;
  const char *option;
};
const OptionFlag kReaderOptions[] = {
    {kReadsBookmarkPatterns, "bookmark"}, {kReadsParagraphRule, "paragraphs"},
    {kReadsHeadings, "bookmark-level"},   {kReadsInputEncoding, "input-encoding"},
    {kReadsLinks, "follow-links"},
};
const OptionFlag kWriterOptions[] = {
    {kWritesParagraphRule, "paragraphs"},
    {kWritesBook, "title"},
    {kWritesBook, "language"},
    {kWritesBook, "css"},
};

// The tables' words are ASCII without quotes or backslashes; escaped all
// the same.
std::string Quoted(const std::string &word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Array(const std::vector<std::string> &words) {
  std::string out = "[";
  for (const std::string &w : words) out += (out.size() > 1 ? "," : "") + Quoted(w);
  return out + "]";
}

template <size_t n>
std::string Options(unsigned flags, const OptionFlag (&table)[n]) {
  std::vector<std::string> options;
  for (const OptionFlag &o : table)
    if (flags & o.flag) options.push_back(o.option);
  return Array(options);
}

}  // namespace

std::string FormatsJson() {
  std::string out = "{\"readers\":[";
  for (const ReaderFormat &f : Readers())
    out += std::string(&f == &Readers().front() ? "" : ",") + "{\"name\":" + Quoted(f.name) +
           ",\"aliases\":" + Array(f.aliases) + ",\"extensions\":" + Array(f.extensions) +
           ",\"options\":" + Options(f.options, kReaderOptions) + "}";
  out += "],\"writers\":[";
  for (const WriterFormat &f : Writers())
    out += std::string(&f == &Writers().front() ? "" : ",") + "{\"name\":" + Quoted(f.name) +
           ",\"extensions\":" + Array(f.extensions) +
           ",\"options\":" + Options(f.options, kWriterOptions) + "}";
  std::vector<std::string> sets = AutoBookSets();
  sets.insert(sets.end(), MultiByteBookSets().begin(), MultiByteBookSets().end());
  return out + "],\"book_sets\":" + Array(sets) + "}\n";
}

}  // namespace tool
