// ODT (OpenDocument text): a zip archive (archive.h) whose content.xml is
// read as a stream by libxml2's push parser, after meta.xml (the title)
// and styles.xml; the automatic styles at the head of content.xml and the
// common ones of styles.xml tell which spans are struck or not displayed
// and how each list level is labelled. Notes are inline (text:note), their
// text gathered where they stand.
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

// Bounds the level numbers taken from a style, 1 to 10, and sizes each list style's vector, so
// level N is found at index N - 1.
constexpr int kLevels = 10;  // a list's levels

// Takes plain decimal digits only: "", "-3" and "1.5" all give the fallback. The limit of nine
// digits keeps the value, at most 999999999, within an int.
int Number(const std::string &s, int fallback) {
  if (s.empty() || s.size() > 9) return fallback;
  for (char c : s)
    if (c < '0' || c > '9') return fallback;
  return std::atoi(s.c_str());
}

struct TextStyle {
  std::string parent;
  bool hidden = false;
};

// The defaults stand for a level its list style does not describe: resize() fills the vector with
// them, so such a level gets a bullet.
struct ListLevel {
  bool bullet = true;
  std::string format = "1", prefix, suffix = ".";
  int start = 1;
};

// The styles of styles.xml and content.xml: the text styles that hide, and
// the list styles' levels.
struct StylesSink : MarkupSink {
  // Keyed by style name. One sink reads styles.xml and then content.xml, so a list level or a
  // parent declared again in content.xml replaces the earlier one.
  std::map<std::string, TextStyle> text;
  std::map<std::string, std::vector<ListLevel>> lists;
  // The text style and the list style now open, empty outside one. Properties met while style is
  // empty, such as those of a paragraph style, are ignored.
  std::string style, list;
  void StartElement(const std::string &name, const Attributes &a) override {
    if (name == "style" && a.Get("style:family") == "text") {
      style = a.Get("style:name");
      text[style].parent = a.Get("style:parent-style-name");
    } else if (name == "text-properties" && !style.empty()) {
      std::string through = a.Get("style:text-line-through-style");
      if ((!through.empty() && through != "none") || a.Get("text:display") == "none")
        text[style].hidden = true;
    } else if (name == "list-style") {
      list = a.Get("style:name");
      lists[list].resize(kLevels);
    } else if (!list.empty() &&
               (name == "list-level-style-bullet" || name == "list-level-style-number" ||
                name == "list-level-style-image")) {
      // A level outside 1 to 10 is dropped before it can index the vector; a missing one counts as
      // 1.
      int level = Number(a.Get("text:level"), 1);
      if (level < 1 || level > kLevels) return;
      ListLevel &l = lists[list][static_cast<size_t>(level - 1)];
      l.bullet = name != "list-level-style-number";
      l.format = a.Get("style:num-format");
      l.prefix = a.Get("style:num-prefix");
      l.suffix = a.Get("style:num-suffix");
      l.start = Number(a.Get("text:start-value"), 1);
    }
  }
  void EndElement(const std::string &name) override {
    if (name == "style") style.clear();
    else if (name == "list-style") list.clear();
  }
  void Characters(std::string_view) override {}

  // Follows the parent names up from the given style until one hides its text. An empty or unknown
  // name hides nothing. The 32 hops end the walk when styles name each other as parents in a
  // circle.
  bool Hides(const std::string &name) const {
    std::string at = name;
    for (int hops = 0; hops < 32 && !at.empty(); ++hops) {
      auto found = text.find(at);
      if (found == text.end()) return false;
      if (found->second.hidden) return true;
      at = found->second.parent;
    }
    return false;
  }
};

// meta.xml: the title.
struct MetaSink : MarkupSink {
  std::string title;
  // How many title elements are open. When it falls back to 0, done is set and later titles are
  // ignored.
  int in = 0;
  bool done = false;
  void StartElement(const std::string &name, const Attributes &) override {
    if (name == "title" && !done) ++in;
  }
  void EndElement(const std::string &name) override {
    if (name == "title" && in > 0 && --in == 0) done = true;
  }
  void Characters(std::string_view s) override {
    if (in > 0) {
      bool space = !title.empty();
      CollapseInto(s, &title, &space);
    }
  }
};

// Writes n in the style's number format: letters, Roman numerals, nothing for an empty format, and
// decimal for the rest.
std::string Numeral(int n, const std::string &format) {
  if (format == "a" || format == "A") {
    std::string out;
    // Letters count without a zero, hence the n - 1 in both places: 26 gives "z" and 27 "aa". For
    // 28, 27 % 26 = 1 puts down "b", then n becomes 27 / 26 = 1 and "a" goes in front: "ab".
    // Values under 1 count as 1.
    for (n = std::max(n, 1); n > 0; n = (n - 1) / 26)
      out.insert(out.begin(), static_cast<char>(format[0] + (n - 1) % 26));
    return out;
  }
  if (format == "i" || format == "I") {
    static const struct {
      int value;
      const char *digits;
    } kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                  {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                  {5, "v"},    {4, "iv"},   {1, "i"}};
    std::string out;
    // The table reaches no further than 3999 in the usual notation, so n is held to 1 to 3999. The
    // pairs such as "cm" stand in falling order among the single digits, so taking the largest
    // that fits is enough: 1994 gives "m", "cm", "xc", "iv".
    n = std::min(std::max(n, 1), 3999);
    for (const auto &r : kRoman)
      for (; n >= r.value; n -= r.value) out += r.digits;
    if (format == "I")
      for (char &c : out) c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  if (format.empty()) return "";
  return std::to_string(n);
}

// content.xml's body, into the builder.
struct ContentSink : MarkupSink {
  ContentSink(const StylesSink &s, const StructuredInput &in, DocumentBuilder *out)
      : styles(s), settings(in), flow(out, true), out(out) {}
  // Held by reference: the styles and the settings must outlive this sink, and the styles must be
  // complete before the body is read.
  const StylesSink &styles;
  const StructuredInput &settings;
  Flow flow;
  DocumentBuilder *out;

  enum Flags : uint16_t {
    kBlock = 1,
    kHeading = 2,
    kHidden = 4,
    kList = 8,
    kItem = 16,
    kNote = 32,
    kNoteBody = 64,
    kTable = 128,
    kRow = 256,
    kCell = 512,
    kFrame = 1024,
    kAlt = 2048
  };
  // One entry for each open element, 0 when its end needs no action. StartElement pushes on every
  // path and EndElement pops, so the two stay in step even inside skipped or note content.
  std::vector<uint16_t> frames;
  // The depth in frames of the outermost skipped element, 0 when nothing is being skipped.
  size_t skipUntil = 0;
  bool inText = false;  // inside office:text
  struct List {
    std::string style;
    // The last number given in this list, 0 before the first label.
    int count = 0;
  };
  std::vector<List> lists;
  bool labelDue = false;  // a list item's first paragraph is labelled
  // Open note and note-body elements. Text inside a note but outside its body is dropped; text
  // inside the body goes to the gatherer instead of the flow.
  int notes = 0, noteBody = 0;
  NoteGatherer note{true};
  // The depth of nested tables. Only at depth 1 do rows and cells reach the builder; an inner
  // table's text runs on in the outer cell.
  int tables = 0;
  size_t columns = 0;
  bool tableStarted = false, firstCell = false;
  std::string alt;
  int inAlt = 0;

  // Builds the label of the current item and advances its list's count, so it must be called once
  // per labelled item. The nesting depth selects the level within the style.
  std::string Label() {
    if (lists.empty()) return "";
    size_t depth = lists.size() - 1;
    std::string style;
    // A nested list often names no style of its own, so the innermost list that names one decides.
    for (const List &l : lists)
      if (!l.style.empty()) style = l.style;
    ListLevel level;
    auto found = styles.lists.find(style);
    if (found != styles.lists.end() && depth < found->second.size()) level = found->second[depth];
    List &list = lists.back();
    // The first item takes the level's start value, later ones follow on. With a start of 3, the
    // labels run 3, 4, 5.
    int n = list.count == 0 ? level.start : list.count + 1;
    list.count = n;
    // Two spaces for each outer list, 16 at most.
    std::string indent(2 * std::min<size_t>(depth, 8), ' ');
    if (level.bullet) return indent + "\xE2\x80\xA2 ";
    std::string numeral = Numeral(n, level.format);
    if (numeral.empty()) return indent;
    return indent + level.prefix + numeral + level.suffix + " ";
  }

  // A heading (h) or paragraph (p), labelled when it is a list item's first.
  uint16_t StartParagraph(bool heading, const Attributes &a) {
    if (heading) {
      int level = Number(a.Get("text:outline-level"), 1);
      // The argument is true for outline levels from 1 to the bookmark level set; a heading
      // without a level counts as 1.
      flow.StartHeading(level >= 1 && level <= settings.bookmarkLevel);
    } else {
      flow.EndBlock();
    }
    if (labelDue) {
      flow.Prefix(Label());
      labelDue = false;
    }
    return heading ? kHeading : kBlock;
  }

  // A span or link: hidden when its style hides it.
  uint16_t StartSpan(const Attributes &a) {
    // PushHidden is matched by PopHidden in Finish through the kHidden flag.
    if (styles.Hides(a.Get("text:style-name"))) {
      flow.PushHidden();
      return kHidden;
    }
    return 0;
  }

  // list, list-item, list-header.
  uint16_t StartList(const std::string &name, const Attributes &a) {
    if (name == "list") {
      flow.EndBlock();
      lists.push_back({a.Get("text:style-name"), 0});
      return kList;
    }
    if (name == "list-item") {
      if (!lists.empty()) {
        int start = Number(a.Get("text:start-value"), 0);
        // Stored one lower because Label adds one: a start value of 5 sets the count to 4, and the
        // item is labelled 5.
        if (start > 0) lists.back().count = start - 1;
      }
      labelDue = true;
      return kItem;
    }
    labelDue = false;  // a list-header's paragraphs are not labelled
    return 0;
  }

  // table, table-column, table-row and the cells: the outermost table's
  // become the builder's, its columns counted from table-column.
  uint16_t StartTable(const std::string &name, const Attributes &a) {
    if (name == "table") {
      flow.EndBlock();
      if (tables++ == 0) {
        columns = 0;
        tableStarted = false;
      }
      return kTable;
    }
    if (tables != 1) return 0;
    if (name == "table-column") {
      columns +=
          static_cast<size_t>(std::min(Number(a.Get("table:number-columns-repeated"), 1), 1024));
    } else if (name == "table-row") {
      // The builder's table opens at its first row, once the column declarations before it have
      // been added up. A table without rows is never opened, and Finish then does not close it.
      if (!tableStarted) out->StartTable(std::max<size_t>(columns, 1));
      tableStarted = true;
      out->StartRow();
      firstCell = true;
      return kRow;
    } else {
      // NextCell separates cells, so it is not called before a row's first: three cells make two
      // calls.
      if (!firstCell) out->NextCell();
      firstCell = false;
      return kCell;
    }
    return 0;
  }

  // Acts on an element's start and returns the flag telling Finish what to undo at its end, or 0.
  // Nothing counts before the body's text element opens, so the styles at the head of content.xml
  // pass by.
  uint16_t Start(const std::string &name, const Attributes &a) {
    if (name == "text" && !inText) {
      inText = true;
      return 0;
    }
    if (!inText) return 0;
    if (noteBody > 0) {
      // A note's own text: gathered, its paragraphs apart.
      return 0;
    }
    if (name == "h" || name == "p") return StartParagraph(name == "h", a);
    if (name == "span" || name == "a") return StartSpan(a);
    if (name == "list" || name == "list-item" || name == "list-header") return StartList(name, a);
    if (name == "table" || name == "table-column" || name == "table-row" || name == "table-cell" ||
        name == "covered-table-cell")
      return StartTable(name, a);
    if (name == "s") {
      // A run of spaces is written as a count, 1 when absent. The cap of 1000 keeps a huge count
      // from filling memory.
      flow.Verbatim(
          std::string(static_cast<size_t>(std::min(Number(a.Get("text:c"), 1), 1000)), ' '));
    } else if (name == "tab") {
      flow.Verbatim("\t");
    } else if (name == "line-break") {
      flow.LineBreak();
    } else if (name == "note") {
      note.Take();
      ++notes;
      return kNote;
    } else if (name == "note-body" && notes > 0) {
      ++noteBody;
      return kNoteBody;
    } else if (name == "frame") {
      alt.clear();
      return kFrame;
    } else if (name == "title" || name == "desc") {
      ++inAlt;
      return kAlt;
    }
    return 0;
  }

  // Start returns at most one flag for an element, so one branch at most runs here and their order
  // does not matter.
  void Finish(uint16_t flags) {
    if (flags & kHeading) flow.EndHeading();
    if (flags & kBlock) flow.EndBlock();
    if (flags & kHidden) flow.PopHidden();
    // An item that had no paragraph must not leave its label to the text after it.
    if (flags & kItem) labelDue = false;
    if (flags & kList) {
      if (!lists.empty()) lists.pop_back();
      flow.EndBlock();
    }
    if (flags & kNoteBody) --noteBody;
    if (flags & kNote) {
      --notes;
      // The note reaches the flow at its end tag, when its whole body has been gathered.
      flow.Note(note.Take());
    }
    if (flags & kCell) flow.EndLine();
    if (flags & kRow) out->EndRow();
    if (flags & kTable) {
      flow.EndBlock();
      if (--tables == 0 && tableStarted) {
        out->EndTable();
        out->Separate();
      }
    }
    if (flags & kAlt) --inAlt;
    if (flags & kFrame) {
      std::string text = alt;
      alt.clear();
      flow.Image(DocumentBuilder::kUnknownImage, text, settings.images);
    }
  }

  static bool Skipped(const std::string &name) {
    return name == "tracked-changes" || name == "note-citation" || name == "annotation" ||
           name == "soft-page-break" || name == "sequence-decls" || name == "forms";
  }

  void StartElement(const std::string &name, const Attributes &a) override {
    if (skipUntil > 0 || Skipped(name)) {
      frames.push_back(0);
      // Set after the push, so it equals this element's own depth. If the third open element is
      // skipped, it is 3: the end of a child at depth 4 leaves it alone, and the end at depth 3
      // clears it.
      if (skipUntil == 0) skipUntil = frames.size();
      return;
    }
    // A note's paragraphs bypass Start, so they neither break the flow's block nor take a list
    // label.
    if (noteBody > 0 && (name == "p" || name == "h")) {
      frames.push_back(kBlock);
      return;
    }
    uint16_t flags = Start(name, a);
    frames.push_back(flags);
    if (out->full()) stop = true;
  }
  void EndElement(const std::string &name) override {
    if (frames.empty()) return;
    uint16_t flags = frames.back();
    size_t depth = frames.size();
    frames.pop_back();
    if (skipUntil > 0) {
      if (depth == skipUntil) skipUntil = 0;
      return;
    }
    if (noteBody > 0 && (name == "p" || name == "h")) {
      note.EndParagraph();
      return;
    }
    // Other elements in a note's body have nothing to undo. The note-body itself must go on to
    // Finish, which lowers noteBody.
    if (noteBody > 0 && name != "note-body") {
      if (name == "s") note.Text(" ");
      return;
    }
    Finish(flags);
    if (name == "text") inText = false;
  }
  void Characters(std::string_view text) override {
    if (skipUntil > 0 || !inText) return;
    // Alternative text is tested first, so a picture's title or description reaches neither the
    // note nor the flow.
    if (inAlt > 0) {
      bool space = !alt.empty();
      CollapseInto(text, &alt, &space);
      return;
    }
    if (noteBody > 0) {
      note.Text(text);
      return;
    }
    if (notes > 0) return;  // between a note's parts
    flow.Text(text);
    if (out->full()) stop = true;
  }
};

// A part of the archive into sink (ReadXmlPart, for this format).
bool ReadPart(Archive &zip, const std::string &name, MarkupSink *sink, StructuredInput *in,
              bool needed = false) {
  return ReadXmlPart(zip, name, sink, in, "an ODT document", needed);
}

}  // namespace

// Reads the title, then the styles, then the body, each part in its own pass. On failure it
// returns false, and the builder may already hold part of the text.
bool ReadOdtFile(const std::string &path, const std::string & /*inputEncoding*/,
                 StructuredInput *in, DocumentBuilder *out) {
  if (path == "-") {
    in->error = "an ODT document is read from a file, not from standard input";
    return false;
  }
  Archive zip(path, true);
  if (!zip.ok()) {
    in->error = "not an ODT document: not a zip archive, or a damaged one";
    return false;
  }
  if (!zip.Has("content.xml")) {
    in->error = "not an ODT document: it has no content.xml";
    return false;
  }
  StylesSink styles;
  MetaSink meta;
  // content.xml is read here for its automatic styles and again below for its body: the body's
  // sink needs every style before the first span or list.
  if (!ReadPart(zip, "meta.xml", &meta, in) || !ReadPart(zip, "styles.xml", &styles, in) ||
      !ReadPart(zip, "content.xml", &styles, in))
    return false;
  // A title already set by the caller wins over the document's.
  if (in->title.empty()) in->title = meta.title;
  ContentSink content(styles, *in, out);
  bool read = ReadPart(zip, "content.xml", &content, in, true);
  // Closes the last block even when the parse stopped early.
  content.flow.EndBlock();
  // Tested before the read's own result, since a full builder stops the parse itself and the error
  // should then name the limit.
  if (out->full()) {
    in->error = TooMuchText(*out);
    return false;
  }
  if (!read) return false;
  out->Finish();
  return true;
}

const ModuleFormat kOdt("odt", ReadOdtFile);

}  // namespace tool
