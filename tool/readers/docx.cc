// DOCX (Office Open XML word processing): a zip archive (archive.h) whose
// word/document.xml is read as a stream by libxml2's push parser, once,
// after the parts it refers to: word/styles.xml (which paragraph styles
// are headings: an outline level of their own, a built-in "heading N"
// name, or a style they are based on that is one; which carry a list's
// numbering), word/numbering.xml (each list level's format and start),
// word/footnotes.xml and word/endnotes.xml (the notes' texts) and
// docProps/core.xml (the title). Every part is read from its entry as a
// stream: memory grows with the styles, lists and notes, not with the text.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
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
constexpr int kLevels = 9;                  // a list's levels, a heading's

// "on" unless a w:val says off.
bool On(const Attributes &a) {
  // Whatever is not one of these four spellings counts as on, an empty value included.
  std::string v = a.Get("w:val");
  return v != "0" && v != "false" && v != "off" && v != "none";
}

// Reads a decimal attribute value. Nine characters at most keep the result within an int, so atoi
// cannot overflow; longer text, empty text or text with another character than digits and "-"
// gives fallback.
int Number(const std::string &s, int fallback) {
  if (s.empty() || s.size() > 9) return fallback;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-') return fallback;
  return std::atoi(s.c_str());
}

struct Style {
  // An empty numId means the style names no list itself, and StylesSink::Numbered goes on to the
  // style it is based on.
  std::string name, basedOn, numId;
  int outline = -1;  // 0 for a heading of level 1; 9 and past: body text
  int ilvl = 0;
};

// word/styles.xml: the paragraph styles.
struct StylesSink : MarkupSink {
  std::map<std::string, Style> styles;
  // Points into styles while a paragraph style is open, and is null otherwise, so the properties
  // of character or table styles are passed over. Map nodes do not move, so later insertions leave
  // it valid.
  Style *current = nullptr;
  void StartElement(const std::string &name, const Attributes &a) override {
    if (name == "style") {
      // A style without a type is taken as a paragraph style. The entry is created here, so a
      // style that sets nothing is still found by its id.
      current = a.Get("w:type") == "paragraph" || !a.Has("w:type") ? &styles[a.Get("w:styleId")]
                                                                   : nullptr;
    } else if (current) {
      // Element names are compared in lower case and without a prefix, while attribute names keep
      // their prefix and case.
      if (name == "name") current->name = a.Get("w:val");
      else if (name == "basedon") current->basedOn = a.Get("w:val");
      else if (name == "outlinelvl") current->outline = Number(a.Get("w:val"), -1);
      else if (name == "numid") current->numId = a.Get("w:val");
      else if (name == "ilvl") current->ilvl = Number(a.Get("w:val"), 0);
    }
  }
  void EndElement(const std::string &name) override {
    if (name == "style") current = nullptr;
  }
  void Characters(std::string_view) override {}

  // A style's heading level (1 to 9), 0 for none: its own outline level,
  // else a built-in heading's name, else what it is based on.
  int Level(const std::string &id) const {
    std::string at = id;
    // The limit of 32 hops ends the walk when styles are based on each other in a circle.
    for (int hops = 0; hops < 32 && !at.empty(); ++hops) {
      auto found = styles.find(at);
      if (found == styles.end()) return 0;
      const Style &s = found->second;
      // The nearest outline level decides, even when it says body text: a style with outline 9
      // gives 0 although it is based on a heading. Outline 0 gives level 1 and outline 8 gives
      // level 9.
      if (s.outline >= 0) return s.outline < kLevels ? s.outline + 1 : 0;
      // Eight characters and one digit: "Heading 2" gives 2, while "heading 10" is too long and
      // falls through to the base style.
      if (s.name.size() == 9 && strncasecmp(s.name.c_str(), "heading ", 8) == 0 &&
          s.name[8] >= '1' && s.name[8] <= '9')
        return s.name[8] - '0';
      at = s.basedOn;
    }
    return 0;
  }
  // The list a style numbers its paragraphs in, through what it is based on.
  const Style *Numbered(const std::string &id) const {
    std::string at = id;
    for (int hops = 0; hops < 32 && !at.empty(); ++hops) {
      auto found = styles.find(at);
      if (found == styles.end()) return nullptr;
      // A numId of "0" is not empty, so it ends the search here too; DocumentSink::Begin then
      // writes no prefix. The caller takes ilvl from this same style.
      if (!found->second.numId.empty()) return &found->second;
      at = found->second.basedOn;
    }
    return nullptr;
  }
};

// One level of a list. The defaults also serve levels that the part does not describe: decimal
// numbers from 1, and with text empty Lists::Prefix makes up the pattern.
struct Level {
  std::string format = "decimal", text;
  int start = 1;
};

// word/numbering.xml: each list's levels.
struct NumberingSink : MarkupSink {
  std::map<std::string, std::vector<Level>> abstracts;  // abstractNumId -> levels
  std::map<std::string, std::string> lists;             // numId -> abstractNumId
  // The ids of the abstractNum and num now open, each empty outside its element; the handlers test
  // them to know where they stand.
  std::string abstract, num;
  int level = -1;
  void StartElement(const std::string &name, const Attributes &a) override {
    if (name == "abstractnum") {
      abstract = a.Get("w:abstractNumId");
      // All nine levels exist from the start, described or not, so Lists::Prefix can index them
      // without a check.
      abstracts[abstract].resize(kLevels);
    } else if (name == "num") {
      num = a.Get("w:numId");
    } else if (name == "abstractnumid" && !num.empty()) {
      lists[num] = a.Get("w:val");
    } else if (name == "lvl" && !abstract.empty()) {
      // Levels past the ninth become -1, and the branch below takes only 0 and up, so the index
      // always lies within the nine entries.
      level = Number(a.Get("w:ilvl"), -1);
      if (level >= kLevels) level = -1;
    } else if (level >= 0 && !abstract.empty()) {
      Level &l = abstracts[abstract][static_cast<size_t>(level)];
      if (name == "numfmt") l.format = a.Get("w:val");
      else if (name == "lvltext") l.text = a.Get("w:val");
      else if (name == "start") l.start = Number(a.Get("w:val"), 1);
    }
  }
  void EndElement(const std::string &name) override {
    if (name == "abstractnum") abstract.clear();
    else if (name == "num") num.clear();
    else if (name == "lvl") level = -1;
  }
  void Characters(std::string_view) override {}
};

// word/footnotes.xml or word/endnotes.xml: each note's paragraphs.
struct NotesSink : MarkupSink {
  explicit NotesSink(std::map<std::string, NoteText> *n) : notes(n) {}
  std::map<std::string, NoteText> *notes;
  std::string id;
  // Gathers the open note's text; the note's end tag moves the result into notes under its id.
  NoteGatherer text{false};
  // skip is the number of open elements from the one being skipped inward, 0 when nothing is
  // skipped. Each start inside adds one and each end takes one away, so it returns to 0 at the
  // matching end tag.
  int skip = 0, inText = 0;
  size_t bytes = 0;
  bool cut = false;
  void StartElement(const std::string &name, const Attributes &a) override {
    if (skip > 0) {
      ++skip;
      return;
    }
    if (name == "footnote" || name == "endnote") {
      std::string type = a.Get("w:type");
      // Notes of another type, such as the separator lines, get an empty id, which keeps their
      // text out and stores no entry.
      id = type.empty() || type == "normal" ? a.Get("w:id") : "";
    } else if (name == "del" || name == "movefrom" || name == "instrtext") {
      // Deleted text, text moved elsewhere and field codes are not part of what the note reads as.
      skip = 1;
    } else if (name == "t") {
      ++inText;
    } else if (name == "tab" && !id.empty()) {
      text.Text("\t");
    }
  }
  void EndElement(const std::string &name) override {
    if (skip > 0) {
      --skip;
      return;
    }
    if (name == "t" && inText > 0) --inText;
    else if (name == "p") text.EndParagraph();
    else if ((name == "footnote" || name == "endnote") && !id.empty()) {
      (*notes)[id] = text.Take();
      // With id empty, text between this note and the next is not gathered.
      id.clear();
    }
  }
  void Characters(std::string_view s) override {
    if (skip > 0 || inText == 0 || id.empty()) return;
    // A piece that would pass the limit is dropped whole, and cut makes ReadDocxFile add a
    // warning. The count belongs to the sink, so footnotes and endnotes each have the full
    // allowance.
    if (bytes + s.size() > kMaxNoteBytes) {
      cut = true;
      return;
    }
    bytes += s.size();
    text.Text(s);
  }
};

// docProps/core.xml: the title.
struct CoreSink : MarkupSink {
  std::string title;
  int in = 0;
  bool done = false;
  void StartElement(const std::string &name, const Attributes &) override {
    if (name == "title" && !done) ++in;
  }
  void EndElement(const std::string &name) override {
    // Only the first title counts: once it closes, done keeps later ones from being added to it.
    if (name == "title" && in > 0 && --in == 0) done = true;
  }
  void Characters(std::string_view s) override {
    if (in > 0) {
      bool space = !title.empty();
      CollapseInto(s, &title, &space);
    }
  }
};

// Works from the largest value down. The pairs such as "cm" and "iv" are in the table, so plain
// subtraction gives the usual form: 1994 takes m, cm, xc and iv, "mcmxciv".
std::string Roman(int n, bool upper) {
  static const struct {
    int value;
    const char *digits;
  } kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                {5, "v"},    {4, "iv"},   {1, "i"}};
  std::string out;
  // Roman digits here have no zero and nothing past 3999, so n is brought into that range; the
  // limit also bounds the length.
  n = std::min(std::max(n, 1), 3999);
  for (const auto &r : kRoman)
    for (; n >= r.value; n -= r.value) out += r.digits;
  if (upper)
    for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Letters(int n, bool upper) {
  std::string out;
  // Counts in base 26 without a zero, hence the n - 1: 26 gives "z", 27 gives "a" and then "a"
  // again, "aa", and 28 gives "ab". Digits come out last first, so each goes in at the front.
  for (n = std::max(n, 1); n > 0; n = (n - 1) / 26)
    out.insert(out.begin(), static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26));
  return out;
}

std::string Formatted(int n, const std::string &format) {
  if (format == "lowerLetter") return Letters(n, false);
  if (format == "upperLetter") return Letters(n, true);
  if (format == "lowerRoman") return Roman(n, false);
  if (format == "upperRoman") return Roman(n, true);
  // Plain decimal serves "decimal" and each format not named above.
  return std::to_string(n);
}

// The counters of the lists, and an item's bullet or number.
class Lists {
 public:
  explicit Lists(const NumberingSink &numbering) : numbering_(numbering) {}
  // Counts the item as well as formatting it, so it must be called once for each list paragraph,
  // in document order; the begun flag in DocumentSink::Begin sees to that.
  std::string Prefix(const std::string &numId, int ilvl) {
    // The level comes from the document and may be negative or too large; both vectors below are
    // indexed with it.
    ilvl = std::min(std::max(ilvl, 0), kLevels - 1);
    auto list = numbering_.lists.find(numId);
    const std::vector<Level> *levels = nullptr;
    if (list != numbering_.lists.end()) {
      auto abstract = numbering_.abstracts.find(list->second);
      if (abstract != numbering_.abstracts.end()) levels = &abstract->second;
    }
    // Stands in for a list that numbering.xml does not define: nine levels with the defaults of
    // Level.
    static const std::vector<Level> kPlain(kLevels);
    if (!levels) levels = &kPlain;
    // Counters are kept by numId, so two lists that share one abstractNum count separately. A
    // counter of 0 means that the level has not begun.
    std::vector<int> &counts = counts_[numId];
    counts.resize(kLevels, 0);
    const Level &level = (*levels)[static_cast<size_t>(ilvl)];
    counts[ilvl] = counts[ilvl] == 0 ? level.start : counts[ilvl] + 1;
    // An item starts the levels below it afresh: after 1.1 and 1.2, the item 2 is followed by 2.1.
    for (int deeper = ilvl + 1; deeper < kLevels; ++deeper) counts[deeper] = 0;
    std::string indent(2 * static_cast<size_t>(ilvl), ' ');
    // Bullets are counted above all the same, since a deeper level's pattern may show this level's
    // number.
    if (level.format == "bullet") return indent + "\xE2\x80\xA2 ";
    if (level.format == "none") return indent;
    // "%1.%2." : each level's number in its format.
    std::string text = level.text.empty() ? "%" + std::to_string(ilvl + 1) + "." : level.text;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
        // Turns the digit after "%" into an index from 0 and steps over it, so that the digit is
        // not copied as text.
        int k = text[++i] - '1';
        // An outer level with no item yet shows its start value. If a list opens directly at ilvl
        // 1 with "%1.%2." and both starts are 1, the counters are 0 and 1, and the text is "1.1.".
        int n = k <= ilvl ? std::max(counts[k], (*levels)[static_cast<size_t>(k)].start) : 0;
        out += Formatted(n, (*levels)[static_cast<size_t>(k)].format);
      } else {
        out += text[i];
      }
    }
    return indent + out + " ";
  }

 private:
  // Held by reference: the sink must outlive this object. In ReadDocxFile both hang on parts,
  // which is declared before the DocumentSink.
  const NumberingSink &numbering_;
  std::map<std::string, std::vector<int>> counts_;
};

struct Parts {
  StylesSink styles;
  NumberingSink numbering;
  std::map<std::string, NoteText> footnotes, endnotes;
};

// word/document.xml, into the builder.
struct DocumentSink : MarkupSink {
  DocumentSink(const Parts &p, const StructuredInput &in, DocumentBuilder *out)
      : parts(p), settings(in), flow(out, false), out(out), lists(p.numbering) {}
  const Parts &parts;
  const StructuredInput &settings;
  // Initialised before the member out, which is declared after it; the constructor's flow(out,
  // false) uses the parameter of that name, not the member.
  Flow flow;
  DocumentBuilder *out;
  Lists lists;

  // The names of the open elements, the current one last. Skipped elements are pushed too, so that
  // depths compare correctly in EndElement.
  std::vector<std::string> open;
  // The depth of the element whose content is being skipped, 0 when none is.
  size_t skipUntil = 0;
  // The open paragraph: what its properties say, and whether it has begun
  // (its properties come first, then its content).
  bool inParagraph = false, begun = false, heading = false;
  std::string pStyle, numId;
  int ilvl = 0, outline = -1;
  // hasNumId tells a paragraph that names a list, even list "0", from one that leaves the choice
  // to its style.
  bool hasNumId = false, pageBreak = false;
  // The open run's properties.
  bool strike = false, vanish = false, runHidden = false;
  int inText = 0;
  // Tables: the outermost's columns, counted from its grid.
  int tables = 0;
  size_t columns = 0;
  // tableStarted is set at the first row, when the builder's table begins; firstCell holds from a
  // row's start to its first cell.
  bool tableStarted = false, firstCell = false;
  std::string alt;  // an image's, from its drawing

  // StartElement has already pushed the current element, so the parent is the last but one.
  const std::string &Parent() const {
    static const std::string kNone;
    return open.size() >= 2 ? open[open.size() - 2] : kNone;
  }

  void Begin() {
    // May be called from several places: the end of the properties, a run, text, an image or End.
    // Only the first call in a paragraph does anything, so its number is counted once.
    if (!inParagraph || begun) return;
    begun = true;
    if (pageBreak) flow.PageBreak();
    // The paragraph's own outline level goes before its style's. A value of 9 makes it body text
    // even when the style is a heading.
    int level = outline >= 0 ? (outline < kLevels ? outline + 1 : 0) : parts.styles.Level(pStyle);
    heading = level > 0;
    if (heading) flow.StartHeading(level <= settings.bookmarkLevel);
    std::string list = numId;
    int at = ilvl;
    // A paragraph that names its own list uses its own ilvl; otherwise list and level both come
    // from the style.
    if (!hasNumId)
      if (const Style *s = parts.styles.Numbered(pStyle)) {
        list = s->numId;
        at = s->ilvl;
      }
    // List "0" means no numbering: it takes a paragraph out of the list of its style.
    if (!list.empty() && list != "0") flow.Prefix(lists.Prefix(list, at));
  }

  void End() {
    if (!inParagraph) return;
    // An empty paragraph has had no content to begin it, so its page break or number is written
    // now. This must come before inParagraph is cleared, or Begin would return at once.
    Begin();
    inParagraph = false;
    if (heading) flow.EndHeading();
    else flow.EndBlock();
    heading = false;
  }

  bool Skip(const std::string &name) {
    // Besides removed text, field codes and settings, this leaves out "fallback", which repeats
    // the content of its alternative, and text boxes, whose paragraphs would end the paragraph
    // that holds them.
    return name == "del" || name == "movefrom" || name == "instrtext" || name == "deltext" ||
           name == "fallback" || name == "sectpr" || name == "sdtpr" || name == "sdtendpr" ||
           name == "txbxcontent" || name == "commentreference";
  }

  // A new paragraph: what its properties say is not known yet.
  void StartParagraph() {
    // Closes a paragraph that is still open before its state is reset; does nothing if there is
    // none.
    End();
    inParagraph = true;
    begun = heading = hasNumId = pageBreak = false;
    pStyle.clear();
    numId.clear();
    ilvl = 0;
    outline = -1;
  }

  bool InParagraphProperties() const {
    // open includes the current element, so the ppr start tag itself counts as inside and goes to
    // ParagraphProperty, which ignores it.
    for (const std::string &n : open)
      if (n == "ppr") return true;
    return false;
  }

  // One of the paragraph's own properties (not its mark's run properties).
  void ParagraphProperty(const std::string &name, const Attributes &a) {
    if (name == "pstyle") pStyle = a.Get("w:val");
    else if (name == "numid") {
      numId = a.Get("w:val");
      hasNumId = true;
    } else if (name == "ilvl") ilvl = Number(a.Get("w:val"), 0);
    else if (name == "outlinelvl") outline = Number(a.Get("w:val"), -1);
    else if (name == "pagebreakbefore") pageBreak = On(a);
  }

  // tbl, gridcol, tr and tc: the outermost table's become the builder's,
  // its columns counted from its grid.
  void StartTable(const std::string &name) {
    if (name == "tbl") {
      End();
      // tables is the nesting depth. Only the outermost table resets the state, so an inner one
      // leaves the column count alone.
      if (tables++ == 0) {
        columns = 0;
        tableStarted = false;
      }
    } else if (tables != 1) {
      // Rows and cells of an inner table start nothing in the builder; their paragraphs go into
      // the outer cell.
      return;
    } else if (name == "gridcol") {
      ++columns;
    } else if (name == "tr") {
      // Waits for the first row, because the column count is complete only after the grid. Without
      // a grid the table gets one column.
      if (!tableStarted) out->StartTable(std::max<size_t>(columns, 1));
      tableStarted = true;
      out->StartRow();
      firstCell = true;
    } else {
      // The builder is told only of the step between cells: a row of three cells makes two calls.
      if (!firstCell) out->NextCell();
      firstCell = false;
    }
  }

  // A run, its properties and what it holds: text, tabs, breaks, note
  // references and images' alt text.
  void StartRunContent(const std::string &name, const Attributes &a) {
    const std::string &parent = Parent();
    if (name == "r") {
      strike = vanish = runHidden = false;
    } else if (parent == "rpr" && (name == "strike" || name == "dstrike")) {
      strike = On(a);
    } else if (parent == "rpr" && name == "vanish") {
      vanish = On(a);
    } else if (name == "t") {
      ++inText;
    } else if (name == "tab" && parent == "r") {
      // A tab under another parent, such as the list of tab stops, is a setting and not a
      // character.
      flow.Text("\t");
    } else if (name == "br") {
      if (a.Get("w:type") == "page") flow.PageBreak();
      else flow.LineBreak();
    } else if (name == "cr") {
      flow.LineBreak();
    } else if (name == "nobreakhyphen") {
      flow.Text("-");
    } else if (name == "footnotereference" || name == "endnotereference") {
      const auto &notes = name == "footnotereference" ? parts.footnotes : parts.endnotes;
      auto note = notes.find(a.Get("w:id"));
      if (note != notes.end()) flow.Note(note->second);
    } else if (name == "drawing" || name == "pict") {
      // Cleared so that an image without a description does not take over the previous one's.
      alt.clear();
    } else if (name == "docpr") {
      alt = a.Has("descr") && !a.Get("descr").empty() ? a.Get("descr") : a.Get("title");
    } else if (name == "imagedata") {
      alt = a.Get("o:title");
    }
  }

  void StartElement(const std::string &name, const Attributes &a) override {
    // Pushed before the test for skipping, because EndElement pops every element, skipped or not.
    open.push_back(name);
    if (skipUntil > 0) return;
    if (Skip(name)) {
      skipUntil = open.size();
      return;
    }
    if (name == "p") {
      StartParagraph();
      return;
    }
    if (inParagraph && !begun) {
      if (InParagraphProperties()) {
        ParagraphProperty(name, a);
        return;
      }
      // Bookmarks and the like may come before the properties: a run
      // begins the paragraph's content.
      if (name == "r") Begin();
    }
    if (name == "tbl" || name == "gridcol" || name == "tr" || name == "tc") StartTable(name);
    else StartRunContent(name, a);
  }

  void EndElement(const std::string &name) override {
    if (open.empty()) return;
    // Taken before the pop, so it equals the size that StartElement stored in skipUntil for this
    // same element.
    size_t depth = open.size();
    open.pop_back();
    if (skipUntil > 0) {
      if (depth == skipUntil) skipUntil = 0;
      return;
    }
    if (name == "p") {
      End();
    } else if (name == "ppr" && inParagraph && !begun) {
      // The element that ends is already off the stack. If another ppr is still open, this was an
      // inner one and the paragraph's properties are not finished.
      bool nested = false;
      for (const std::string &n : open)
        if (n == "ppr") nested = true;
      if (!nested) Begin();
    } else if (name == "rpr" && !open.empty() && open.back() == "r") {
      // Done at the end of the run's properties, when strike and vanish both have their final
      // values. runHidden records the push, so that the run's end makes exactly one matching pop.
      if ((strike || vanish) && !runHidden) {
        flow.PushHidden();
        runHidden = true;
      }
    } else if (name == "r") {
      if (runHidden) flow.PopHidden();
      runHidden = false;
    } else if (name == "t") {
      if (inText > 0) --inText;
    } else if (name == "drawing" || name == "pict") {
      // The image is written at the end tag because its alt text comes from elements inside it.
      Begin();
      flow.Image(DocumentBuilder::kUnknownImage, alt, settings.images);
    } else if (name == "tc" && tables == 1) {
      End();
    } else if (name == "tr" && tables == 1) {
      End();
      out->EndRow();
    } else if (name == "tbl" && tables > 0) {
      End();
      // A table without rows never began in the builder, so there is nothing to end.
      if (--tables == 0 && tableStarted) {
        out->EndTable();
        out->Separate();
      }
    }
    if (out->full()) stop = true;
  }

  void Characters(std::string_view text) override {
    // Only text inside a t element counts; white space between elements is dropped.
    if (skipUntil > 0 || inText == 0) return;
    Begin();
    flow.Text(text);
    if (out->full()) stop = true;
  }
};

// A part of the archive into sink (ReadXmlPart, for this format).
bool ReadPart(Archive &zip, const std::string &name, MarkupSink *sink, StructuredInput *in,
              bool needed = false) {
  return ReadXmlPart(zip, name, sink, in, "a DOCX document", needed);
}

}  // namespace

bool ReadDocxFile(const std::string &path, const std::string & /*inputEncoding*/,
                  StructuredInput *in, DocumentBuilder *out) {
  if (path == "-") {
    in->error = "a DOCX document is read from a file, not from standard input";
    return false;
  }
  Archive zip(path, true);
  if (!zip.ok()) {
    in->error = "not a DOCX document: not a zip archive, or a damaged one";
    return false;
  }
  const std::string document = "word/document.xml";
  if (!zip.Has(document)) {
    in->error = "not a DOCX document: it has no " + document;
    return false;
  }
  Parts parts;
  // Both sinks write into the maps of parts, which DocumentSink later reads to place each note at
  // its reference.
  NotesSink footnotes(&parts.footnotes), endnotes(&parts.endnotes);
  CoreSink core;
  if (!ReadPart(zip, "word/styles.xml", &parts.styles, in) ||
      !ReadPart(zip, "word/numbering.xml", &parts.numbering, in) ||
      !ReadPart(zip, "word/footnotes.xml", &footnotes, in) ||
      !ReadPart(zip, "word/endnotes.xml", &endnotes, in) ||
      !ReadPart(zip, "docProps/core.xml", &core, in))
    return false;
  if (footnotes.cut || endnotes.cut)
    in->warnings.push_back("the notes' text is longer than 8 MB; the rest of it is left out");
  // A title that is already set is kept.
  if (in->title.empty()) in->title = core.title;
  DocumentSink sink(parts, *in, out);
  bool read = ReadPart(zip, document, &sink, in, true);
  // Closes a paragraph left open when the parser stopped early.
  sink.End();
  // Tested before read, so a document that filled the builder gets this message whatever ReadPart
  // returned.
  if (out->full()) {
    in->error = TooMuchText(*out);
    return false;
  }
  if (!read) return false;
  out->Finish();
  return true;
}

const ModuleFormat kDocx("docx", ReadDocxFile);

}  // namespace tool
