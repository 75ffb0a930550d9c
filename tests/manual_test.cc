// The manual page and the shell completion say what the tool does: every
// option of every command's --help and no other, roff without warnings, and
// completion that offers the same options and the values they take.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "tests/support/test_util.h"
#include "tool/readers/readers.h"
#include "tool/writers/writers.h"

namespace {

const char *const kCommands[] = {"identify", "info", "import", "export"};

std::string Output(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The long options a text names: "--name" (roff writes "\-\-name").
std::set<std::string> LongOptions(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  std::set<std::string> found;
  std::regex option("--[a-z][a-z-]*[a-z]");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it)
    found.insert(it->str());
  return found;
}

std::set<std::string> HelpOptions(const std::string &command) {
  return LongOptions(Output(std::string(PALMDOC_TOOL) + " " + command + " --help"));
}

const std::string kManual = std::string(PALMDOC_SOURCE_DIR) + "/doc/palmdoc.1";
const std::string kBash = std::string(PALMDOC_SOURCE_DIR) + "/completions/palmdoc.bash";

TEST(Manual, NamesEveryOptionOfTheHelpAndNoOther) {
  std::set<std::string> manual = LongOptions(testing_util::ReadFile(kManual));
  std::set<std::string> all = {"--help", "--version"};
  for (const char *command : kCommands) {
    for (const std::string &o : HelpOptions(command)) {
      EXPECT_EQ(manual.count(o), 1u) << command << " " << o << " is not in the manual";
      all.insert(o);
    }
  }
  for (const std::string &o : manual) EXPECT_EQ(all.count(o), 1u) << o << " is in no --help";
}

// The words of a text from where it names option to where the next option
// starts (in roff, the next .TP; in a help, the next line starting "  -"),
// with roff's markup taken out.
std::set<std::string> WordsOf(std::string text, const std::string &option) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  size_t at = text.find(option + " ");
  if (at == std::string::npos) at = text.find(option + "\n");
  std::set<std::string> words;
  if (at == std::string::npos) return words;
  size_t end = text.size();
  for (const char *next : {"\n.TP", "\n  -", "\n.RE", "\nSeveral"})
    end = std::min(end, text.find(next, at));
  std::string part = text.substr(at + option.size(), end - at - option.size());
  std::regex word(R"(\.?[A-Za-z0-9]+)");
  for (auto it = std::sregex_iterator(part.begin(), part.end(), word); it != std::sregex_iterator();
       ++it)
    words.insert(it->str());
  return words;
}

// What a format option's description must name: every format, and the
// extensions that choose one (plain text is what the others leave).
template <typename Format>
void ExpectFormats(const std::set<std::string> &words, const std::vector<Format> &formats,
                   const std::string &where) {
  for (size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(words.count(formats[i].name), 1u) << where << " does not name " << formats[i].name;
    if (i == 0) continue;
    for (const std::string &e : formats[i].extensions)
      EXPECT_EQ(words.count("." + e), 1u) << where << " does not name ." << e;
  }
}

TEST(Manual, FormatListsAreTheTables) {
  std::string manual = testing_util::ReadFile(kManual);
  ExpectFormats(WordsOf(manual, "--from"), tool::Readers(), "the manual's --from");
  ExpectFormats(WordsOf(manual, "--to"), tool::Writers(), "the manual's --to");
  std::string exportHelp = Output(std::string(PALMDOC_TOOL) + " export --help");
  std::string importHelp = Output(std::string(PALMDOC_TOOL) + " import --help");
  ExpectFormats(WordsOf(exportHelp, "--from"), tool::Readers(), "export --help");
  ExpectFormats(WordsOf(importHelp, "--to"), tool::Writers(), "import --help");
}

TEST(Manual, RoffWithoutWarnings) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff";
  EXPECT_EQ(Output("groff -man -ww -z '" + kManual + "' 2>&1"), "");
}

// What bash completion offers after the words given, sorted, each followed
// by a space.
std::string Complete(const std::string &words, const std::string &folder = ".") {
  testing_util::TempDir scratch;
  std::string script = scratch.File("complete.sh");
  testing_util::WriteFile(script, "cd '" + folder + "' || exit 1\nsource '" + kBash +
                                      "'\nCOMP_WORDS=(" + words +
                                      ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_palmdoc\n"
                                      "for w in \"${COMPREPLY[@]}\"; do echo \"$w\"; done | "
                                      "LC_ALL=C sort | tr '\\n' ' '\n");
  return Output("bash '" + script + "'");
}

TEST(Completion, OptionsAsTheHelpListsThemAndTheirValues) {
  for (const char *command : kCommands) {
    std::set<std::string> offered;
    std::string words = Complete(std::string("palmdoc ") + command + " --");
    for (size_t at = 0, end; (end = words.find(' ', at)) != std::string::npos; at = end + 1)
      offered.insert(words.substr(at, end - at));
    std::set<std::string> help = HelpOptions(command);
    help.insert("--help");
    EXPECT_EQ(offered, help) << command;
  }
  EXPECT_EQ(Complete("palmdoc export --platform ''"), "dos mac palm unix win ");
  EXPECT_EQ(Complete("palmdoc import --to ''"), "epub html text tokens ");
  EXPECT_EQ(Complete("palmdoc import --paragraphs ''"), "auto blank indent line ");
  EXPECT_EQ(Complete("palmdoc ''"), "--help --version export help identify import info ");
  // Files by the extension the command reads, and folders.
  testing_util::TempDir dir;
  std::string shelf = dir.File("shelf");
  ::mkdir(shelf.c_str(), 0755);
  ::mkdir((shelf + "/sub").c_str(), 0755);
  testing_util::WriteFile(shelf + "/a.pdb", "");
  testing_util::WriteFile(shelf + "/b.txt", "");
  EXPECT_EQ(Complete("palmdoc import ''", shelf), "a.pdb sub ");
  EXPECT_EQ(Complete("palmdoc export ''", shelf), "b.txt sub ");
}

// The format values offered, and the files export offers by the readers'
// extensions.
TEST(Completion, FormatsAndInputsAreTheTables) {
  std::set<std::string> from, to;
  for (const tool::ReaderFormat &f : tool::Readers()) from.insert(std::string(f.name) + " ");
  for (const tool::WriterFormat &f : tool::Writers()) to.insert(std::string(f.name) + " ");
  auto words = [](const std::string &list) {
    std::set<std::string> out;
    for (size_t at = 0, end; (end = list.find(' ', at)) != std::string::npos; at = end + 1)
      out.insert(list.substr(at, end - at + 1));
    return out;
  };
  EXPECT_EQ(words(Complete("palmdoc export --from ''")), from);
  EXPECT_EQ(words(Complete("palmdoc import --to ''")), to);
  testing_util::TempDir dir;
  std::set<std::string> inputs;
  for (const std::string &e : tool::ReaderExtensions()) {
    testing_util::WriteFile(dir.File("a." + e), "");
    inputs.insert("a." + e + " ");
  }
  testing_util::WriteFile(dir.File("a.jpg"), "");
  std::set<std::string> offered;
  for (const std::string &w : words(Complete("palmdoc export ''", dir.path())))
    if (w.rfind("a.", 0) == 0) offered.insert(w);  // folders are offered too
  EXPECT_EQ(offered, inputs);
}

TEST(Completion, ZshScriptParses) {
  if (std::system("command -v zsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zsh";
  std::string zsh = std::string(PALMDOC_SOURCE_DIR) + "/completions/_palmdoc";
  EXPECT_EQ(std::system(("zsh -n '" + zsh + "'").c_str()), 0);
}

}  // namespace
