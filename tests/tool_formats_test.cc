// The tables of formats (tool/readers/readers.h, tool/writers/writers.h):
// the choice by a file's name, --from and --to, a batch's -r filter and
// output names, and the lists that help, completion and the manual give.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "tests/support/tool_runner.h"
#include "tool/formats/formats.h"
#include "tool/readers/readers.h"
#include "tool/text/book_set.h"
#include "tool/writers/writers.h"

namespace {

using testing_util::FileExists;
using testing_util::ReadFile;
using testing_util::WriteFile;
using tool_runner::Result;
using tool_runner::Tool;

TEST(ReaderTable, ChoosesByTheExtensionOfTheName) {
  static const struct {
    const char *path, *format;
  } kCases[] = {
      {"a.txt", "text"},          {"notes", "text"},  {"a.MD", "markdown"},
      {"a.markdown", "markdown"}, {"p.htm", "html"},  {"p.HTML", "html"},
      {"p.xhtml", "xhtml"},       {"b.epub", "epub"}, {"dir.md/read-me", "text"},
      {"a.doc", "text"},          {"-", "text"},
  };
  for (const auto &c : kCases) EXPECT_STREQ(tool::ReaderForName(c.path).name, c.format) << c.path;
}

TEST(ReaderTable, NamesAndAliasesAreFoundAndUnique) {
  std::set<std::string> words, extensions;
  for (const tool::ReaderFormat &f : tool::Readers()) {
    EXPECT_EQ(tool::FindReader(f.name), &f);
    EXPECT_TRUE(words.insert(f.name).second) << f.name;
    for (const std::string &a : f.aliases) {
      EXPECT_EQ(tool::FindReader(a), &f) << a;
      EXPECT_TRUE(words.insert(a).second) << a;
    }
    for (const std::string &e : f.extensions) EXPECT_TRUE(extensions.insert(e).second) << e;
    // Only plain text is streamed; every other format reads its file.
    EXPECT_EQ(f.build == nullptr, &f == &tool::TextReader()) << f.name;
  }
  EXPECT_EQ(tool::FindReader("rtf"), nullptr);
  EXPECT_EQ(tool::ReaderNames(), "text, markdown, html, xhtml, epub, fb2, docx or odt");
}

TEST(WriterTable, ChoosesByTheExtensionOfTheName) {
  static const struct {
    const char *path, *format;  // null: no format of ours
  } kCases[] = {
      {"out.txt", "text"},      {"out", "text"},        {"-", "text"},         {"", "text"},
      {"dir.html/out", "text"}, {".hidden", "text"},    {"b.HTM", "html"},     {"b.html", "html"},
      {"b.epub", "epub"},       {"t.tokens", "tokens"}, {"out.docx", nullptr}, {"out.pdb", nullptr},
  };
  for (const auto &c : kCases) {
    const tool::WriterFormat *f = tool::WriterForName(c.path);
    if (c.format == nullptr) EXPECT_EQ(f, nullptr) << c.path;
    else if (f == nullptr) ADD_FAILURE() << c.path << " names no format";
    else EXPECT_STREQ(f->name, c.format) << c.path;
  }
  for (const tool::WriterFormat &f : tool::Writers()) {
    EXPECT_EQ(tool::FindWriter(f.name), &f);
    // A batch names its outputs by the first extension, which chooses the format back.
    EXPECT_EQ(tool::WriterForName("x." + f.extensions.front()), &f) << f.name;
  }
  EXPECT_EQ(tool::WriterNames(), "text, html, epub or tokens");
}

// The module's formats are found by their rows' names: a function put in
// the module under a name no row has (or under a writer's name among the
// readers) is one no command reaches, and two under one name hide one.
TEST(ModuleTable, EachFunctionIsARowsOnce) {
  std::string error;
  const tool::FormatsModule *module = tool::Formats(&error);
  ASSERT_NE(module, nullptr) << error;
  std::set<std::string> readers, writers;
  for (const tool::ModuleReader &r : *module->readers) {
    EXPECT_NE(tool::FindReader(r.name), nullptr) << r.name << " is no reader's row";
    EXPECT_TRUE(readers.insert(r.name).second) << r.name << " twice";
    EXPECT_NE(r.read, nullptr) << r.name;
  }
  for (const tool::ModuleWriter &w : *module->writers) {
    EXPECT_NE(tool::FindWriter(w.name), nullptr) << w.name << " is no writer's row";
    EXPECT_TRUE(writers.insert(w.name).second) << w.name << " twice";
    EXPECT_NE(w.make, nullptr) << w.name;
  }
  EXPECT_EQ(readers,
            (std::set<std::string>{"markdown", "html", "xhtml", "epub", "fb2", "docx", "odt"}));
  EXPECT_EQ(writers, std::set<std::string>{"epub"});
}

class Formats : public Tool {};

// Every format a walked folder is taken in, and nothing else; every format
// --to names, under its own extension.
TEST_F(Formats, BatchesTakeAndNameByTheTables) {
  ::mkdir(File("in").c_str(), 0755);
  std::set<std::string> expected;
  int n = 0;
  for (const tool::ReaderFormat &f : tool::Readers()) {
    // Archives: their own tests make them (books_test.cc takes a folder of them).
    if (std::string(f.name) == "epub" || std::string(f.name) == "docx" ||
        std::string(f.name) == "odt")
      continue;
    for (const std::string &e : f.extensions) {
      std::string stem = "b" + std::to_string(++n);
      std::string text = f.build ? "<p>Hello</p>\n" : "Hello\n";
      if (std::string(f.name) == "markdown") text = "# Hello\n";
      WriteFile(File("in/" + stem + "." + e), text);
      expected.insert(stem + ".pdb");
    }
  }
  WriteFile(File("in/cover.jpg"), "not taken\n");
  Result r = Run("export -q -r in -d out -e WINDOWS-1252");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> made = testing_util::FolderEntries(File("out"));
  EXPECT_EQ(std::set<std::string>(made.begin(), made.end()), expected);

  for (const tool::WriterFormat &f : tool::Writers()) {
    std::string folder = std::string("to-") + f.name;
    r = Run("import -q -d " + folder + " --to " + f.name + " out/b1.pdb");
    EXPECT_EQ(r.status, 0) << f.name << ": " << r.err;
    EXPECT_TRUE(FileExists(File(folder + "/b1." + f.extensions.front()))) << f.name;
  }
}

// --follow-links takes the pages of the formats that follow links, by the
// readers' extensions in any case, each read as its format is, and leaves a
// link to any other file.
TEST_F(Formats, FollowedLinksArePagesByTheTable) {
  ::mkdir(File("site").c_str(), 0755);
  std::string index = "<title>Index</title><p>Start.";
  std::vector<int> xmlPages;
  int n = 0;
  for (const tool::ReaderFormat &f : tool::Readers()) {
    if (!(f.options & tool::kReadsLinks)) continue;
    for (std::string e : f.extensions) {
      std::transform(e.begin(), e.end(), e.begin(), ::toupper);
      std::string name = "p" + std::to_string(++n) + "." + e;
      // An XHTML page is read as XML, which knows the entities it declares.
      bool xml = std::string(f.name) == "xhtml";
      WriteFile(File("site/" + name),
                std::string(xml ? "<!DOCTYPE html [<!ENTITY who \"XML\">]>" : "") +
                    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Page " +
                    std::to_string(n) + (xml ? " &who;" : "") + ".</p></body></html>\n");
      if (xml) xmlPages.push_back(n);
      index += " <a href=\"" + name + "\">" + name + "</a>";
    }
  }
  ASSERT_GT(n, 2);
  for (const char *other : {"notes.md", "notes.txt", "picture.png"}) {
    WriteFile(File(std::string("site/") + other), "<p>Not a page.</p>\n");
    index += std::string(" <a href=\"") + other + "\">x</a>";
  }
  WriteFile(File("site/index.html"), index + "</p>\n");
  Result r = Run("export -q site/index.html -o site.txt --follow-links --no-spacing");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = ReadFile(File("site.txt"));
  EXPECT_EQ(text.find("Not a page"), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, 6), "Start.");
  for (int i = 1; i <= n; ++i)
    EXPECT_NE(text.find("Page " + std::to_string(i)), std::string::npos) << i << ": " << text;
  ASSERT_FALSE(xmlPages.empty());
  for (int i : xmlPages)
    EXPECT_NE(text.find("Page " + std::to_string(i) + " XML."), std::string::npos) << text;
}

// What the web page's build asks for: each row of both tables in order,
// with its extensions, and the options that are the format's alone.
TEST_F(Formats, TheTablesAsJson) {
  Result r = Run("--formats-json");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.substr(0, 12), "{\"readers\":[");
  ASSERT_EQ(r.out.substr(r.out.size() - 3), "]}\n");
  auto quoted = [](const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &w : words) out += (out.empty() ? "\"" : ",\"") + w + "\"";
    return "[" + out + "]";
  };
  size_t at = 0;
  for (const tool::ReaderFormat &f : tool::Readers()) {
    at = r.out.find(std::string("{\"name\":\"") + f.name + "\",\"aliases\":" + quoted(f.aliases) +
                        ",\"extensions\":" + quoted(f.extensions) + ",\"options\":[",
                    at);
    ASSERT_NE(at, std::string::npos) << f.name << ": " << r.out;
    std::string options = r.out.substr(at, r.out.find(']', r.out.find("\"options\"", at)) - at);
    EXPECT_EQ(options.find("\"input-encoding\"") != std::string::npos,
              (f.options & tool::kReadsInputEncoding) != 0)
        << f.name;
    EXPECT_EQ(options.find("\"bookmark\"") != std::string::npos,
              (f.options & tool::kReadsBookmarkPatterns) != 0)
        << f.name;
  }
  at = r.out.find("],\"writers\":[", at);
  ASSERT_NE(at, std::string::npos) << r.out;
  for (const tool::WriterFormat &f : tool::Writers()) {
    at = r.out.find(std::string("{\"name\":\"") + f.name +
                        "\",\"extensions\":" + quoted(f.extensions) + ",\"options\":[",
                    at);
    ASSERT_NE(at, std::string::npos) << f.name << ": " << r.out;
  }
  // The sets a book may be written in, the page's menus of them: the
  // export's own choices first, then UTF-8 and the East Asian sets, each
  // one the export takes.
  std::vector<std::string> sets = tool::AutoBookSets();
  sets.insert(sets.end(), tool::MultiByteBookSets().begin(), tool::MultiByteBookSets().end());
  EXPECT_NE(r.out.find("}],\"book_sets\":" + quoted(sets) + "}\n", at), std::string::npos) << r.out;
  for (const std::string &set : sets) EXPECT_TRUE(tool::IsBookSet(set)) << set;
  for (const char *set : {"UTF-8", "SHIFT_JIS", "GBK", "BIG5", "EUC-KR"})
    EXPECT_NE(std::find(sets.begin(), sets.end(), set), sets.end()) << set;
}

TEST_F(Formats, AnUnknownFormatListsTheTable) {
  WriteFile(File("in.txt"), "Hello\n");
  Result from = Run("export --from rtf in.txt -o out.pdb");
  EXPECT_EQ(from.status, 2);
  EXPECT_EQ(from.err, "palmdoc: export: --from takes " + tool::ReaderNames() +
                          ", not 'rtf'\nTry 'palmdoc export --help'.\n");
  ASSERT_EQ(Run("export -q in.txt -o in.pdb").status, 0);
  Result to = Run("import --to docx in.pdb");
  EXPECT_EQ(to.status, 2);
  EXPECT_EQ(to.err, "palmdoc: import: --to takes " + tool::WriterNames() +
                        ", not 'docx'\nTry 'palmdoc import --help'.\n");
  EXPECT_FALSE(FileExists(File("out.pdb")));
}

// The libraries of Markdown, HTML and EPUB are in the formats' module, which
// only those formats load: a text export and an import to text start
// without any of them (the dynamic linker's own account of what it loads),
// and work with the module gone, when the module's formats fail clearly and
// make nothing.
TEST_F(Formats, TheModuleLoadsOnlyForItsFormats) {
  WriteFile(File("in.txt"), "In the beginning.\n");
  WriteFile(File("in.md"), "# In the beginning\n");
  WriteFile(File("in.html"), "<h1>In the beginning</h1>\n");
  ASSERT_EQ(Run("export -q in.txt -o in.pdb").status, 0);
  static const struct {
    const char *args, *output;
    bool module;
  } kCases[] = {
      {"export -q in.txt -o out.pdb", "out.pdb", false},
      {"export -q --platform unix in.txt -o out.txt", "out.txt", false},
      {"import -q in.pdb -o out.txt", "out.txt", false},
      {"import -q in.pdb -o out.html", "out.html", false},
      {"export -q in.md -o out.pdb", "out.pdb", true},
      {"export -q in.html -o out.pdb", "out.pdb", true},
      {"import -q in.pdb -o out.epub", "out.epub", true},
  };
  static const char *kLibraries[] = {"palmdoc-formats.so", "libxml2",   "libicu",  "libcmark-gfm",
                                     "libminizip",         "libnettle", "libz.so", "liblzma"};
  for (const auto &c : kCases) {
    std::remove(File(c.output).c_str());
    Result r = Run(c.args, "", "LD_DEBUG=libs");
    ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
    ASSERT_NE(r.err.find("calling init: "), std::string::npos) << "no account of the libraries";
    for (const char *library : kLibraries)
      EXPECT_EQ(r.err.find(library) != std::string::npos, c.module) << c.args << ": " << library;

    std::remove(File(c.output).c_str());
    r = Run(c.args, "", "PALMDOC_FORMATS=" + tool_runner::Quote(File("gone.so")));
    if (c.module) {
      EXPECT_EQ(r.status, 1) << c.args;
      EXPECT_NE(r.err.find("cannot load the Markdown, HTML and EPUB formats ("), std::string::npos)
          << c.args << ": " << r.err;
      EXPECT_NE(r.err.find("gone.so"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one message: " << r.err;
      EXPECT_FALSE(FileExists(File(c.output))) << c.args;
    } else {
      EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
      EXPECT_TRUE(FileExists(File(c.output))) << c.args;
    }
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
