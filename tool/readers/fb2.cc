// FictionBook 2 (.fb2, and .fb2.zip: the book alone in a zip archive):
// XML read as a stream by libxml2's push parser (markup.h), twice. The
// first reading gathers what the second needs ahead of where it stands:
// the title, the notes (the sections of the bodies after the first that
// carry a name, "notes" or "comments"), each table's columns and the
// binaries' media types; the second describes the main bodies to the
// builder. The set is the one the declaration names (windows-1251, koi8-r,
// utf-8, ...), checked against the bytes as an HTML page's is.
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tool/formats/formats.h"
#include "tool/readers/archive.h"
#include "tool/readers/flow.h"
#include "tool/readers/page.h"
#include "tool/readers/readers.h"

namespace tool {
namespace {

constexpr size_t kMaxNoteBytes = 8u << 20;  // the notes' text kept, as for HTML

struct Fb2Facts {
  std::string title;
  std::map<std::string, NoteText> notes;        // by the note section's id
  std::vector<size_t> columns;                  // each table's, in order
  std::map<std::string, std::string> binaries;  // id -> content-type
  size_t noteBytes = 0;
  bool notesCut = false;
};

// A link's target: the href of the XLink namespace, whatever its prefix.
std::string Href(const Attributes &a) {
  for (const char *name : {"l:href", "xlink:href", "xl:href", "href"})
    if (const std::string *v = a.Find(name)) return *v;
  return "";
}

// The first reading.
struct Fb2Scan : MarkupSink {
  Fb2Facts facts;
  std::vector<std::string> open;  // the names of the open elements
  int bodies = 0;
  size_t notesBody = 0;  // the depth of the notes' body (0: outside)
  struct OpenNote {
    std::string id;
    size_t depth;
    NoteGatherer text{true};
  };
  std::vector<OpenNote> notes;
  size_t noteTitle = 0;  // the depth of a note's title (its number)
  int inTitle = 0;
  bool titleDone = false;
  size_t cells = 0;

  bool Inside(const char *name) const {
    for (const std::string &n : open)
      if (n == name) return true;
    return false;
  }

  void StartElement(const std::string &name, const Attributes &a) override {
    open.push_back(name);
    if (name == "book-title" && !titleDone && Inside("title-info")) ++inTitle;
    if (name == "body" && ++bodies > 1 && a.Has("name") && notesBody == 0) notesBody = open.size();
    if (notesBody > 0) {
      if (name == "section" && a.Has("id")) notes.push_back({a.Get("id"), open.size()});
      else if (name == "title" && !notes.empty() && noteTitle == 0) noteTitle = open.size();
    } else if (name == "table") {
      facts.columns.push_back(1);
    } else if (name == "tr") {
      cells = 0;
    } else if ((name == "td" || name == "th") && !facts.columns.empty()) {
      facts.columns.back() = std::max(facts.columns.back(), ++cells);
    }
    if (name == "binary") facts.binaries[a.Get("id")] = a.Get("content-type");
  }
  void EndElement(const std::string &name) override {
    if (open.empty()) return;
    size_t depth = open.size();
    open.pop_back();
    if (name == "book-title" && inTitle > 0 && --inTitle == 0) titleDone = true;
    if (depth == noteTitle) noteTitle = 0;
    if (!notes.empty() && noteTitle == 0 &&
        (name == "p" || name == "v" || name == "subtitle" || name == "text-author"))
      notes.back().text.EndParagraph();
    if (!notes.empty() && depth == notes.back().depth) {
      OpenNote note = std::move(notes.back());
      notes.pop_back();
      facts.notes.emplace(note.id, note.text.Take());
    }
    if (depth == notesBody) notesBody = 0;
  }
  void Characters(std::string_view text) override {
    if (inTitle > 0) {
      bool space = !facts.title.empty();
      CollapseInto(text, &facts.title, &space);
    }
    if (notes.empty() || noteTitle > 0) return;
    if (facts.noteBytes + text.size() > kMaxNoteBytes) {
      facts.notesCut = true;
      return;
    }
    facts.noteBytes += text.size();
    notes.back().text.Text(text);
  }
};

// The second reading.
struct Fb2Walk : MarkupSink {
  Fb2Walk(const Fb2Facts &f, const StructuredInput &in, DocumentBuilder *out)
      : facts(f), settings(in), flow(out, true), out(out) {}
  const Fb2Facts &facts;
  const StructuredInput &settings;
  Flow flow;
  DocumentBuilder *out;

  enum Flags : uint16_t {
    kSkip = 1,
    kBlock = 2,
    kLine = 4,
    kHeading = 8,
    kSection = 16,
    kHidden = 32,
    kTable = 64,
    kRow = 128
  };
  std::vector<uint16_t> frames;
  std::vector<std::string> open;
  size_t skipUntil = 0;
  int bodies = 0, sections = 0;
  size_t tables = 0;
  bool inBody = false, firstCell = false;

  // The first body is the book; a later one is read on after a page
  // break, unless it is named (the notes).
  uint16_t StartBody(const Attributes &a) {
    if (++bodies > 1 && a.Has("name")) return kSkip;  // notes: told where referenced
    if (bodies > 1) flow.PageBreak();
    inBody = true;
    return 0;
  }

  static bool IsBlock(const std::string &name) {
    return name == "p" || name == "subtitle" || name == "text-author" || name == "title" ||
           name == "epigraph" || name == "cite" || name == "poem" || name == "stanza" ||
           name == "annotation";
  }

  // An empty line: a line break in a heading, else an empty paragraph.
  void EmptyLine() {
    if (flow.inHeading()) {
      flow.LineBreak();
    } else {
      flow.EndLine();
      out->StartParagraph();
      out->EndParagraph();
    }
  }

  // A link to a note is the note; any other link is its text.
  uint16_t StartLink(const Attributes &a) {
    std::string href = Href(a);
    if (href.size() > 1 && href[0] == '#') {
      auto note = facts.notes.find(href.substr(1));
      if (note != facts.notes.end()) {
        flow.Note(note->second);
        return kSkip;  // the reference's own text: the filter writes its number
      }
    }
    return 0;
  }

  // An image, of its binary's kind; a block of its own in a section or
  // the body.
  uint16_t StartImage(const Attributes &a, const std::string &parent) {
    std::string href = Href(a);
    if (!href.empty() && href[0] == '#') href.erase(0, 1);
    auto binary = facts.binaries.find(href);
    std::string alt = a.Has("alt") ? a.Get("alt") : a.Get("title");
    bool block = parent == "section" || parent == "body";
    if (block) flow.EndBlock();
    flow.Image(DocumentBuilder::KindOf(binary == facts.binaries.end() ? href : binary->second), alt,
               settings.images);
    return block ? kBlock : 0;
  }

  // table, tr, td and th; a table inside another starts no table of its
  // own.
  uint16_t StartTable(const std::string &name) {
    if (name == "table") {
      size_t ordinal = tables++;
      flow.EndBlock();
      if (out->inTable()) return 0;
      out->StartTable(ordinal < facts.columns.size() ? facts.columns[ordinal] : 1);
      return kTable;
    }
    if (name == "tr") {
      out->StartRow();
      firstCell = true;
      return kRow;
    }
    if (!firstCell) out->NextCell();
    firstCell = false;
    out->StartParagraph();
    return kLine;
  }

  uint16_t Start(const std::string &name, const Attributes &a) {
    const std::string parent = open.empty() ? "" : open.back();
    if (name == "description" || name == "binary" || name == "stylesheet") return kSkip;
    if (name == "body") return StartBody(a);
    if (!inBody) return 0;
    if (name == "section") {
      flow.EndBlock();
      ++sections;
      return kSection | kBlock;
    }
    if (name == "title" && (parent == "body" || parent == "section")) {
      int level = parent == "body" ? 1 : sections;
      flow.StartHeading(level <= settings.bookmarkLevel);
      return kHeading;
    }
    if (IsBlock(name)) {
      flow.EndBlock();
      return kBlock;
    }
    if (name == "v") {
      flow.EndLine();
      return kLine;
    }
    if (name == "empty-line") {
      EmptyLine();
      return 0;
    }
    if (name == "strikethrough") {
      flow.PushHidden();
      return kHidden;
    }
    if (name == "a") return StartLink(a);
    if (name == "image") return StartImage(a, parent);
    if (name == "table" || name == "tr" || name == "td" || name == "th") return StartTable(name);
    return 0;
  }

  void Finish(uint16_t flags) {
    if (flags & kHeading) flow.EndHeading();
    if (flags & kTable) {
      out->EndTable();
      out->Separate();
    }
    if (flags & kRow) out->EndRow();
    if (flags & kLine) flow.EndLine();
    if (flags & kBlock) flow.EndBlock();
    if (flags & kHidden) flow.PopHidden();
    if (flags & kSection) --sections;
  }

  void StartElement(const std::string &name, const Attributes &a) override {
    if (skipUntil > 0) {
      frames.push_back(0);
      open.push_back(name);
      return;
    }
    uint16_t flags = Start(name, a);
    frames.push_back(flags);
    open.push_back(name);
    if (flags & kSkip) skipUntil = frames.size();
    if (out->full()) stop = true;
  }
  void EndElement(const std::string &name) override {
    if (frames.empty()) return;
    uint16_t flags = frames.back();
    size_t depth = frames.size();
    frames.pop_back();
    open.pop_back();
    if (skipUntil > 0) {
      if (depth != skipUntil) return;
      skipUntil = 0;
      flags &= ~kSkip;
    }
    Finish(flags);
    if (name == "body") {
      flow.EndBlock();
      inBody = false;
    }
  }
  void Characters(std::string_view text) override {
    if (skipUntil > 0 || !inBody) return;
    flow.Text(text);
    if (out->full()) stop = true;
  }
};

bool StartsAsZip(const PageBytes &bytes) {
  char head[4] = {};
  ByteSource source = bytes();
  return source(head, sizeof head) == 4 && std::memcmp(head, "PK\x03\x04", 4) == 0;
}

bool EndsWith(const std::string &name, const char *tail) {
  size_t n = std::strlen(tail);
  return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, tail) == 0;
}

// Reads the book's bytes twice, each reading by the parser the first one
// settled on.
bool ReadBook(const PageBytes &bytes, StructuredInput *in, DocumentBuilder *out,
              const std::string &where) {
  std::string set, note, error;
  if (!UndeclaredSet(bytes, in->inputEncoding, &set, &note, &error)) {
    in->error = where + error;
    return false;
  }
  if (!note.empty()) in->warnings.push_back(where + note);
  MarkupKind kind = MarkupKind::kXml;
  Entities entities;
  Fb2Facts facts;
  auto scan = [&] {
    Fb2Scan first;
    MarkupResult result = ParseMarkup(bytes(), kind, &first, &entities, set);
    facts = std::move(first.facts);
    return result;
  };
  MarkupResult r = scan();
  if (!r.readError && !r.wellFormed) {
    in->warnings.push_back(where + "not well-formed XML (" + r.error +
                           "); read with the HTML parser");
    kind = MarkupKind::kHtml;
    entities = std::move(r.entities);
    r = scan();
  }
  if (r.readError) {
    in->error = where + "read failed: " + std::strerror(errno ? errno : EIO);
    return false;
  }
  if (!r.error.empty()) {
    in->error = where + r.error;
    return false;
  }
  if (facts.notesCut)
    in->warnings.push_back(where +
                           "the notes' text is longer than 8 MB; the rest of it is left out");
  if (in->title.empty()) in->title = facts.title;
  Fb2Walk walk(facts, *in, out);
  r = ParseMarkup(bytes(), kind, &walk, &entities, set);
  walk.flow.EndBlock();
  if (out->full()) {
    in->error = where + TooMuchText(*out);
    return false;
  }
  if (r.readError || !r.error.empty()) {
    in->error = where + (r.readError ? "read failed" : r.error);
    return false;
  }
  out->Finish();
  return true;
}

}  // namespace

bool ReadFb2File(const std::string &path, const std::string &inputEncoding, StructuredInput *in,
                 DocumentBuilder *out) {
  in->inputEncoding = inputEncoding;
  PageBytes bytes;
  if (!FileBytes(path, &bytes, &in->error)) return false;
  if (!StartsAsZip(bytes)) return ReadBook(bytes, in, out, "");
  if (path == "-") {
    in->error = "a zipped FB2 book is read from a file, not from standard input";
    return false;
  }
  Archive zip(path, true);
  if (!zip.ok()) {
    in->error = "not an FB2 book: a damaged zip archive";
    return false;
  }
  std::string book;
  std::vector<std::string> names = zip.Names();
  for (const std::string &name : names)
    if (EndsWith(name, ".fb2")) {
      book = name;
      break;
    }
  if (book.empty() && names.size() == 1) book = names.front();
  if (book.empty()) {
    in->error = "not an FB2 book: the zip archive holds no .fb2 file";
    return false;
  }
  bool read = ReadBook(zip.Bytes(book), in, out, book + ": ");
  if (!zip.refused().empty()) in->error = InflationRefused(zip.refused());
  return read && zip.refused().empty();
}

const ModuleFormat kFb2("fb2", ReadFb2File);

}  // namespace tool
