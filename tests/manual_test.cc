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
#include "tool/commands/commands.h"
#include "tool/commands/filter_host.h"
#include "tool/readers/readers.h"
#include "tool/text/detect.h"
#include "tool/writers/writers.h"

namespace {

// Holds the descriptions of the command line tool against each other: the option tables it is
// built from, the help it prints when run, the roff manual, and the bash and zsh completion
// scripts. Helpers run the tool or a shell, or read a source as text, and reduce the result to a
// set of names, so that one comparison shows both missing and extra ones. Options with a short
// form are brought to one spelling first. The regular expressions depend on the layout of the
// manual and the scripts, so a change of layout there can fail a test although no option changed.
const char *const kCommands[] = {"identify", "info", "import", "export"};

// Returns what the command writes to standard output. Standard error is included only if the
// command redirects it, as the groff test does, and the exit status is dropped, so a command that
// cannot start looks like one that printed nothing.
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
  // A name starts and ends with a letter, so punctuation after it is left off: "--output-dir,"
  // gives "--output-dir".
  std::regex option("--[a-z][a-z-]*[a-z]");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it)
    found.insert(it->str());
  return found;
}

// Takes in every long option the help mentions, in its prose too; HelpForms further down reads
// only the listed ones.
std::set<std::string> HelpOptions(const std::string &command) {
  return LongOptions(Output(std::string(PALMDOC_TOOL) + " " + command + " --help"));
}

const std::string kManual = std::string(PALMDOC_SOURCE_DIR) + "/doc/palmdoc.1";
const std::string kBash = std::string(PALMDOC_SOURCE_DIR) + "/completions/palmdoc.bash";

TEST(Manual, NamesEveryOptionOfTheHelpAndNoOther) {
  std::set<std::string> manual = LongOptions(testing_util::ReadFile(kManual));
  // Both are offered before any command is given, so the manual may name them even where no
  // command's help does.
  std::set<std::string> all = {"--help", "--version"};
  for (const char *command : kCommands) {
    for (const std::string &o : HelpOptions(command)) {
      EXPECT_EQ(manual.count(o), 1u) << command << " " << o << " is not in the manual";
      all.insert(o);
    }
  }
  // The other direction: an option that left the tool but stayed in the manual fails here.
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
  // An extension of two parts (".fb2.zip") is a word too.
  std::regex compound(R"(\.[A-Za-z0-9]+\.[A-Za-z0-9]+)");
  for (auto it = std::sregex_iterator(part.begin(), part.end(), compound);
       it != std::sregex_iterator(); ++it)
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
    // The skip goes by position: entry 0 is taken to be plain text, so reordering a table would
    // leave another format's extensions unchecked.
    if (i == 0) continue;
    for (const std::string &e : formats[i].extensions)
      EXPECT_EQ(words.count("." + e), 1u) << where << " does not name ." << e;
  }
}

// Goes from the tables to the texts, so a new reader, writer or platform fails here until both the
// manual and the help name it.
TEST(Manual, FormatListsAreTheTables) {
  std::string manual = testing_util::ReadFile(kManual);
  ExpectFormats(WordsOf(manual, "--from"), tool::Readers(), "the manual's --from");
  ExpectFormats(WordsOf(manual, "--to"), tool::Writers(), "the manual's --to");
  std::string exportHelp = Output(std::string(PALMDOC_TOOL) + " export --help");
  std::string importHelp = Output(std::string(PALMDOC_TOOL) + " import --help");
  ExpectFormats(WordsOf(exportHelp, "--from"), tool::Readers(), "export --help");
  ExpectFormats(WordsOf(importHelp, "--to"), tool::Writers(), "import --help");
  for (const tool::Platform &p : tool::Platforms()) {
    EXPECT_EQ(WordsOf(manual, "--platform").count(p.name), 1u)
        << "the manual's --platform: " << p.name;
    EXPECT_EQ(WordsOf(exportHelp, "--platform").count(p.name), 1u)
        << "--help's --platform: " << p.name;
  }
}

TEST(Manual, RoffWithoutWarnings) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff";
  // -z drops the formatted page and -ww turns on all warnings, so whatever is captured is a
  // complaint from groff.
  EXPECT_EQ(Output("groff -man -ww -z '" + kManual + "' 2>&1"), "");
}

// What bash completion offers after the words given, sorted, each followed
// by a space.
std::string Complete(const std::string &words, const std::string &folder = ".") {
  testing_util::TempDir scratch;
  std::string script = scratch.File("complete.sh");
  // Does by hand what bash does on a Tab: it fills COMP_WORDS, points COMP_CWORD at the last word,
  // calls the function and prints COMPREPLY. The words must therefore end with the one being
  // completed, '' if it is empty: "palmdoc import --to ''" makes four words and COMP_CWORD 3.
  // LC_ALL=C keeps the sort order the same in every locale.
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
  testing_util::WriteFile(shelf + "/c.prc", "");
  EXPECT_EQ(Complete("palmdoc import ''", shelf), "a.pdb c.prc sub ");
  // export reads Palm e-books too (a PalmDOC one is import's, said so).
  EXPECT_EQ(Complete("palmdoc export ''", shelf), "a.pdb b.txt c.prc sub ");
}

// The format values offered, and the files export offers by the readers'
// extensions.
TEST(Completion, FormatsAndInputsAreTheTables) {
  std::set<std::string> from, to;
  // The space belongs to the expected name, because the lambda below keeps the one that ends each
  // offer.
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
  std::set<std::string> platforms;
  for (const tool::Platform &p : tool::Platforms()) platforms.insert(std::string(p.name) + " ");
  EXPECT_EQ(words(Complete("palmdoc export --platform ''")), platforms);
  testing_util::TempDir dir;
  std::set<std::string> inputs;
  for (const std::string &e : tool::ReaderExtensions()) {
    testing_util::WriteFile(dir.File("a." + e), "");
    inputs.insert("a." + e + " ");
  }
  // A file that no reader's extension covers, to show that the completion filters and does not
  // simply list the folder.
  testing_util::WriteFile(dir.File("a.jpg"), "");
  std::set<std::string> offered;
  for (const std::string &w : words(Complete("palmdoc export ''", dir.path())))
    if (w.rfind("a.", 0) == 0) offered.insert(w);  // folders are offered too
  EXPECT_EQ(offered, inputs);
}

// An option as a table, a help, a completion or the manual names it:
// "-o --output", or "--salvage" without a short form.
using Forms = std::set<std::string>;

// A shortName of 0 means there is no short form. Matches builds its strings in this same spelling;
// if the two drifted apart, no comparison between a table and a text could succeed.
std::string FormOf(char shortName, const std::string &name) {
  return shortName ? std::string("-") + shortName + " --" + name : "--" + name;
}

// A command's options as its table defines them (with -h, --help).
Forms TableForms(const tool::CommandSpec &command, bool withHelp = true) {
  Forms forms;
  for (const tool::OptionSpec &o : command.options)
    if (o.name) forms.insert(FormOf(o.shortName, o.name));
  if (withHelp) forms.insert("-h --help");
  return forms;
}

// The pattern must have the short letter as its first group and the long name as its second. A
// first group that is empty or took no part in the match gives the long form alone, so a pattern
// with no short letter to capture writes "()" in its place.
Forms Matches(const std::string &text, const std::string &pattern) {
  Forms found;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    std::string shortName = (*it)[1].str(), name = (*it)[2].str();
    found.insert(shortName.empty() ? "--" + name : "-" + shortName + " --" + name);
  }
  return found;
}

// The options a help lists: "  -o, --output OUT  ..." and "      --salvage".
Forms HelpForms(const std::string &help) {
  // Only a line indented by two spaces before a short form, or by six before a long one, counts,
  // so an option mentioned inside a description is not taken for a listed one.
  return Matches(help, R"((?:^|\n)  (?:-(\w), |    )--([a-z][a-z-]*))");
}

TEST(Help, EveryCommandsHelpListsItsTableAndNothingElse) {
  for (const tool::CommandSpec *c : tool::Commands()) {
    std::string help = Output(std::string(PALMDOC_TOOL) + " " + c->name + " --help");
    // The printed help must equal the text built from the table byte for byte; "help NAME" must
    // then print the same as "NAME --help".
    EXPECT_EQ(help, tool::CommandHelp(*c)) << c->name;
    EXPECT_EQ(HelpForms(help), TableForms(*c)) << c->name;
    EXPECT_EQ(Output(std::string(PALMDOC_TOOL) + " help " + c->name), help) << c->name;
    // Lengths are counted in bytes without the line feed, so a line of exactly 80 passes.
    for (const std::string &line : {help})
      for (size_t at = 0, end; (end = line.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 80u) << c->name << ": " << line.substr(at, end - at);
  }
}

TEST(Help, TheMainHelpListsEveryCommandWithWhatItReadsAndWrites) {
  std::string help = Output(std::string(PALMDOC_TOOL) + " --help");
  // The empty first group makes Matches return a command as "--import", which is why the expected
  // set gets the same prefix. The capital or bracket required after the name tells a synopsis from
  // a line of prose.
  Forms listed = Matches(help, R"(\n  ()([a-z]+) [A-Z\[])");
  Forms commands;
  for (const tool::CommandSpec *c : tool::Commands()) {
    commands.insert(std::string("--") + c->name);
    size_t at = help.find("\n  " + c->synopsis);
    ASSERT_NE(at, std::string::npos) << c->name;
    std::smatch next;
    // Starting after the line feed keeps the entry's own first line from matching as the start of
    // the next entry. The entry then ends at the next line indented by exactly two spaces, or at a
    // blank line.
    std::string rest = help.substr(at + 1);
    std::string entry = std::regex_search(rest, next, std::regex(R"(\n  \S|\n\n)"))
                            ? rest.substr(0, next.position())
                            : rest;
    // With each run of white space made one space, a phrase that the help wraps over two lines is
    // still found whole.
    std::string words = std::regex_replace(entry, std::regex(R"(\s+)"), " ");
    EXPECT_NE(words.find("reads " + c->reads), std::string::npos) << words;
    EXPECT_NE(words.find("writes " + c->writes), std::string::npos) << words;
  }
  EXPECT_EQ(listed, commands);
  // What import writes and export reads are the tables' formats.
  EXPECT_NE(tool::ImportSpec().writes.find(tool::WriterNames()), std::string::npos);
  EXPECT_NE(tool::ExportSpec().reads.find(tool::ReaderNames()), std::string::npos);
}

// The manual's entry of each command (".BI import" to its ".RE") and the
// batch options' section, for import and export.
std::string ManualSection(const std::string &manual, const std::string &start,
                          const std::string &end) {
  size_t at = manual.find(start);
  if (at == std::string::npos) return "";
  // The result begins with the start text and leaves out the end. If no end follows, the count is
  // still larger than what remains, so substr returns the rest.
  return manual.substr(at, manual.find(end, at) - at);
}

TEST(Manual, EachCommandsEntryListsItsTable) {
  std::string manual =
      std::regex_replace(testing_util::ReadFile(kManual), std::regex(R"(\\-)"), "-");
  std::string batch = ManualSection(manual, ".SH BATCH OPTIONS", "\n.SH ");
  ASSERT_FALSE(batch.empty());
  for (const tool::CommandSpec *c : tool::Commands()) {
    std::string entry = ManualSection(manual, std::string(".BI ") + c->name, "\n.RE");
    // Cut before its first .TP, this entry can match no option, so the table of identify must hold
    // none beyond --help and any batch options.
    if (std::string(c->name) == "identify") entry = entry.substr(0, entry.find("\n.TP"));
    ASSERT_FALSE(entry.empty()) << c->name;
    // --output-dir stands for the whole batch section, which the manual prints once: a command
    // that has it must have all the others described there too.
    bool takesBatch = TableForms(*c).count("-d --output-dir") > 0;
    std::string text = entry + (takesBatch ? batch : "");
    // Only the line right after a .TP counts: .BR -t ", " --to gives "-t --to", while options
    // named in running text are passed over. It matches plain hyphens, so the replacement of "\-"
    // above has to come first.
    Forms manualForms = Matches(text, R"(\n\.TP\n\.B[RI]? (?:-(\w) ", " )?--([a-z][a-z-]*))");
    EXPECT_EQ(manualForms, TableForms(*c, false)) << c->name;
  }
}

// The bash completion's `case $prev` patterns ("-t|--to)") and the zsh
// completion's option descriptions ("{-t,--to}", "'--css[") against the tables.
TEST(Completion, ShortAndLongFormsAreTheTables) {
  std::string bash = testing_util::ReadFile(kBash);
  std::string zsh =
      testing_util::ReadFile(std::string(PALMDOC_SOURCE_DIR) + "/completions/_palmdoc");
  Forms withValue, all;
  for (const tool::CommandSpec *c : tool::Commands())
    for (const tool::OptionSpec &o : c->options) {
      if (!o.name) continue;
      all.insert(FormOf(o.shortName, o.name));
      if (o.argument) withValue.insert(FormOf(o.shortName, o.name));
    }
  // bash: every option that takes a value is a pattern, in both forms.
  Forms cases;
  std::regex pattern(R"(\n\s+((?:-[\w-]+\|?)+)\))");
  for (auto it = std::sregex_iterator(bash.begin(), bash.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    // The added bar ends the last word like the others, so the split below needs no special case.
    std::string words = (*it)[1].str() + "|";
    std::vector<std::string> list;
    for (size_t at = 0, end; (end = words.find('|', at)) != std::string::npos; at = end + 1)
      list.push_back(words.substr(at, end - at));
    for (size_t i = 0; i < list.size(); ++i) {
      // A short word takes the one after it as its long form and skips it; a long word met here
      // stands alone. "-t|--to|--css" gives "-t --to" and "--css".
      if (list[i].rfind("--", 0) == 0) {
        cases.insert(list[i]);
      } else if (i + 1 < list.size()) {
        cases.insert(list[i] + " " + list[i + 1]);
        ++i;
      }
    }
  }
  EXPECT_EQ(cases, withValue) << "bash's case $prev";
  // zsh: each command's section, with the batch options where it names them.
  auto zshForms = [](const std::string &text) {
    // An option with both forms is written in braces, one with only a long form as a quoted word;
    // the second pattern's "()" again fills the place of the short letter.
    Forms forms = Matches(text, R"(\{-(\w),--([a-z-]+)\})");
    for (const std::string &f : Matches(text, R"('()--([a-z-]+)\[)")) forms.insert(f);
    return forms;
  };
  Forms batchForms = zshForms(ManualSection(zsh, "batch=(", "\n)"));
  for (const tool::CommandSpec *c : tool::Commands()) {
    // A command's section is its case branch, from the name at an indent of two spaces to the
    // first ";;".
    std::string section = ManualSection(zsh, std::string("\n  ") + c->name + ")", ";;");
    ASSERT_FALSE(section.empty()) << c->name;
    Forms forms = zshForms(section);
    // A branch that refers to $batch offers the array's options as well, so they count as its own.
    if (section.find("$batch") != std::string::npos)
      forms.insert(batchForms.begin(), batchForms.end());
    EXPECT_EQ(forms, TableForms(*c, false)) << "zsh, " << c->name;
  }
}

// The character sets offered: the same in bash and zsh, each one iconv
// knows, and the CP125x spelling beside each WINDOWS-125x one.
TEST(Completion, CharacterSetsInBothSpellings) {
  std::string bash = Complete("palmdoc export --encoding ''");
  std::set<std::string> offered;
  for (size_t at = 0, end; (end = bash.find(' ', at)) != std::string::npos; at = end + 1)
    offered.insert(bash.substr(at, end - at));
  std::string zsh =
      testing_util::ReadFile(std::string(PALMDOC_SOURCE_DIR) + "/completions/_palmdoc");
  std::string list = ManualSection(zsh, "sets=(", ")");
  std::set<std::string> zshSets;
  std::regex set(R"([A-Z0-9][A-Z0-9_-]+|auto)");
  for (auto it = std::sregex_iterator(list.begin() + 6, list.end(), set);
       it != std::sregex_iterator(); ++it)
    zshSets.insert(it->str());
  EXPECT_EQ(zshSets, offered);
  EXPECT_EQ(Complete("palmdoc import -e ''"), bash);
  for (const std::string &name : offered) {
    if (name == "auto") continue;
    EXPECT_TRUE(tool::IconvKnows(name)) << name;
    if (name.rfind("WINDOWS-", 0) == 0) {
      EXPECT_EQ(offered.count("CP" + name.substr(8)), 1u) << name;
    }
    if (name.rfind("CP", 0) == 0) {
      EXPECT_EQ(offered.count("WINDOWS-" + name.substr(2)), 1u) << name;
    }
  }
  EXPECT_EQ(offered.count("CP1252"), 1u);
}

// The commands the manual describes and the completions offer are the
// tool's, and no other.
TEST(Manual, CommandsAreTheToolsInTheManualAndTheCompletions) {
  // Added by hand, as the manual and both completions are expected to name it beside the commands
  // of the table.
  std::set<std::string> commands = {"help"};
  for (const tool::CommandSpec *c : tool::Commands()) commands.insert(c->name);
  std::string manual = testing_util::ReadFile(kManual);
  std::set<std::string> described;
  std::regex entry(R"(\n\.BI ([a-z]+) ")");
  for (auto it = std::sregex_iterator(manual.begin(), manual.end(), entry);
       it != std::sregex_iterator(); ++it)
    described.insert((*it)[1].str());
  EXPECT_EQ(described, commands);
  std::set<std::string> offered;
  std::string words = Complete("palmdoc ''");
  // Options such as --version are offered in the same place; the leading hyphen tells them from
  // the commands.
  for (size_t at = 0, end; (end = words.find(' ', at)) != std::string::npos; at = end + 1)
    if (words[at] != '-') offered.insert(words.substr(at, end - at));
  EXPECT_EQ(offered, commands) << "bash";
  std::string zsh =
      testing_util::ReadFile(std::string(PALMDOC_SOURCE_DIR) + "/completions/_palmdoc");
  // The zsh commands all stand on one line, so the section ends at the line feed.
  std::string values = ManualSection(zsh, "_values 'command' ", "\n");
  std::set<std::string> zshCommands;
  std::regex word(R"( ([a-z]+))");
  for (auto it = std::sregex_iterator(values.begin(), values.end(), word);
       it != std::sregex_iterator(); ++it)
    zshCommands.insert((*it)[1].str());
  zshCommands.erase("command");
  EXPECT_EQ(zshCommands, commands) << "zsh";
}

TEST(Completion, ZshScriptParses) {
  if (std::system("command -v zsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zsh";
  std::string zsh = std::string(PALMDOC_SOURCE_DIR) + "/completions/_palmdoc";
  // With -n zsh parses the script without running it, so this catches syntax errors and says
  // nothing about what is offered.
  EXPECT_EQ(std::system(("zsh -n '" + zsh + "'").c_str()), 0);
}

}  // namespace
