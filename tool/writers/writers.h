// The outputs `palmdoc import` writes, one row a format, in the order of
// --to's list. Adding a format is a file of its own (its sink, over the
// filter's tokens), a row in Writers() (writers.cc) and the file's line in
// CMakeLists.txt; a format with a library of its own is in the formats'
// module, its row made with FromModule (formats/formats.h). --to, the
// choice by the output's extension, a batch's output names and the format
// lists in messages come from the table.
#ifndef TOOL_WRITERS_WRITERS_H_
#define TOOL_WRITERS_WRITERS_H_

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "palmdoc/document_model.h"
#include "tool/writers/epub.h"
#include "tool/writers/paragraph_writer.h"

namespace tool {

// What a writer is made with.
struct WriterSettings {
  FILE *out = nullptr;
  std::string encoding;            // the book's character set
  const EpubBook *book = nullptr;  // title, language, stylesheet, identity
  ParagraphMode paragraphs = ParagraphMode::kLine;
  // kWritesPlaces: a dry writer (nothing written; out unused) that finds
  // the file of each anchor; a writer given places, where they are.
  bool dry = false;
  const std::map<std::string, std::string> *places = nullptr;
};

// A writer: the sink the filter's import feeds, and the same object as a
// ParagraphRenderer when it gathers text that Finish must write (else null).
struct Writer {
  std::unique_ptr<sdm::TokenSink> sink;
  ParagraphRenderer *paragraphs = nullptr;
  // A dry writer's finding, after its Finish: an anchor's name, its place.
  const std::map<std::string, std::string> *places = nullptr;
};

// The import options that apply to some formats only.
constexpr unsigned kWritesParagraphRule = 1;  // --paragraphs
constexpr unsigned kWritesBook = 2;           // --title, --language, --css: a titled page or book
constexpr unsigned kWritesIdentity = 4;       // the book needs its identifier (the database's hash)
constexpr unsigned kWritesNotes = 8;    // notes, anchors and links of its own (document/replay.h)
constexpr unsigned kWritesPlaces = 16;  // links need a dry reading first: anchors in other files

struct WriterFormat {
  const char *name;   // --to's word
  const char *about;  // what it is, for --to's help ("" for plain text)
  // The extensions (without the dot, matched without regard to case) that
  // choose this format; the first names a batch's outputs.
  std::vector<std::string> extensions;
  unsigned options;  // kWrites...
  // The output is written at random (an archive), so it is opened as a
  // file even when it is standard output.
  bool seekable;
  // Makes the writer. Throws for an unknown character set.
  std::function<Writer(const WriterSettings &settings)> make;
};

// What an output of the format is when it is not text, for messages ("an
// EPUB book"); "" for text. Only the EPUB is written at random.
inline const char *BinaryKind(const WriterFormat &format) {
  return format.seekable ? "an EPUB book" : "";
}

// Each format's Make, in its own file.
Writer MakeTextWriter(const WriterSettings &settings);
Writer MakeHtmlWriter(const WriterSettings &settings);
Writer MakeEpubWriter(const WriterSettings &settings);
Writer MakeTokenWriter(const WriterSettings &settings);

const std::vector<WriterFormat> &Writers();
// The row --to's word names, or null.
const WriterFormat *FindWriter(const std::string &word);
// The row an output's name chooses by its extension, or null when its
// extension is none of the table's.
const WriterFormat *WriterForName(const std::string &path);
// The plain-text row (the output of a name without an extension).
const WriterFormat &TextWriter();
// The names as a list for messages and help: "text, html, epub or tokens";
// with about, each followed by what it is in parentheses.
std::string WriterNames(bool about = false);
// The extensions that choose a format other than plain text, for help:
// ".html, .htm, .epub, .tokens".
std::string WriterExtensionList();

}  // namespace tool

#endif  // TOOL_WRITERS_WRITERS_H_
