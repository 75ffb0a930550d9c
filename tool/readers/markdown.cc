// Markdown through cmark-gfm's trees (the footnotes are why: the streaming
// parsers have none), a piece of whole top-level blocks at a time (see
// Outline), each walked with its iterator (no recursion of ours, so
// nesting of any depth costs no stack).
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tool/formats/formats.h"
#include "tool/readers/readers.h"

namespace tool {
namespace {

constexpr size_t kMaxListIndent = 8;  // levels of a bullet's indent
// Markdown is parsed a piece of at least this much at a time (a tree of
// about 4 MB).
constexpr size_t kMarkdownPieceBytes = 1u << 18;
constexpr size_t kArenaPiece = 16u << 20;  // a larger piece is parsed with malloc

struct IterFree {
  void operator()(cmark_iter *it) const { cmark_iter_free(it); }
};
struct NodeFree {
  void operator()(cmark_node *n) const { cmark_node_free(n); }
};
struct ParserFree {
  void operator()(cmark_parser *p) const { cmark_parser_free(p); }
};
using Iter = std::unique_ptr<cmark_iter, IterFree>;
using Node = std::unique_ptr<cmark_node, NodeFree>;
using CmarkParser = std::unique_ptr<cmark_parser, ParserFree>;
// Where a piece's parser and tree are allocated: one of two arenas (a
// piece is parsed into one while the one before is walked from the
// other), each let go at once after its piece's walk, its chunks kept for
// the next piece and freed after the document. cmark-gfm's allocator has
// no context: each arena is its own set of functions, so the reader reads
// one document at a time in a process.
template <int N>
class Arena {
 public:
  static cmark_mem *Mem() {
    static cmark_mem mem{Calloc, Realloc, Free};
    return &mem;
  }
  static void Reset() {
    for (Chunk &c : chunks()) c.used = 0;
    current() = 0;
    last() = nullptr;
  }
  static void Release() {
    Reset();
    chunks().clear();
  }

 private:
  static constexpr size_t kAlign = 16;  // and the room for an allocation's size before it
  static constexpr size_t kChunk = 4u << 20;
  struct Chunk {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size, used;
  };
  static std::vector<Chunk> &chunks() {
    static std::vector<Chunk> c;
    return c;
  }
  static size_t &current() {
    static size_t c = 0;
    return c;
  }
  static unsigned char *&last() {  // the latest allocation: a realloc of it grows in place
    static unsigned char *l = nullptr;
    return l;
  }
  static size_t Rounded(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }
  static size_t SizeOf(const unsigned char *p) {
    size_t size;
    std::memcpy(&size, p - kAlign, sizeof size);
    return size;
  }
  static void SetSize(unsigned char *p, size_t size) {
    std::memcpy(p - kAlign, &size, sizeof size);
  }

  static void *Calloc(size_t count, size_t size) {
    if (size != 0 && count > (SIZE_MAX - 2 * kAlign) / size)
      std::abort();  // as malloc failing does
    size_t bytes = Rounded(count * size) + kAlign;
    std::vector<Chunk> &all = chunks();
    while (current() < all.size() && all[current()].size - all[current()].used < bytes) ++current();
    if (current() == all.size()) {
      size_t room = std::max(kChunk, bytes);
      // Left as the system gives it (Calloc clears what it hands out): a
      // small document touches only the pages it uses.
      all.push_back({std::unique_ptr<unsigned char[]>(new unsigned char[room]), room, 0});
    }
    Chunk &c = all[current()];
    unsigned char *p = c.bytes.get() + c.used + kAlign;
    c.used += bytes;
    std::memset(p, 0, bytes - kAlign);
    SetSize(p, count * size);
    last() = p;
    return p;
  }
  static void *Realloc(void *old, size_t size) {
    auto *p = static_cast<unsigned char *>(old);
    if (p && p == last()) {
      Chunk &c = chunks()[current()];
      size_t had = Rounded(SizeOf(p)), want = Rounded(size);
      if (want <= had || c.used - had + want <= c.size) {
        c.used = c.used - had + want;
        SetSize(p, size);
        return p;
      }
    }
    void *q = Calloc(1, size);
    if (p) std::memcpy(q, p, std::min(SizeOf(p), size));
    return q;
  }
  static void Free(void *) {}
};

// The text of a node's subtree (a heading's, an image's alt text).
std::string PlainText(cmark_node *node) {
  std::string out;
  Iter it(cmark_iter_new(node));
  for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node *n = cmark_iter_get_node(it.get());
    cmark_node_type t = cmark_node_get_type(n);
    if (t == CMARK_NODE_TEXT || t == CMARK_NODE_CODE) out += cmark_node_get_literal(n);
    else if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) out += ' ';
  }
  return out;
}

// Front matter between "---" lines at the very start: its title, and
// where the text after it starts.
size_t TakeFrontMatter(const std::string &text, std::string *title) {
  if (text.compare(0, 4, "---\n") != 0) return 0;
  size_t at = 4;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A closing line that ends the file without a newline leaves nothing to parse.
    if (line == "---" || line == "...") return end == std::string::npos ? text.size() : end + 1;
    if (line.compare(0, 6, "title:") == 0) {
      std::string value = line.substr(6);
      size_t first = value.find_first_not_of(" \t");
      value = first == std::string::npos ? "" : value.substr(first);
      // Only a matching pair of quotes comes off. The size test keeps a lone quote from counting
      // as both ends.
      if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
      *title = value;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return 0;  // not closed: not front matter
}

// What the source may ask of cmark-gfm's tree, checked over its lines
// before the tree is built: each list item and block quote is a node kept
// to the end, and "- - - … x" opens a list and an item a marker, 48 KB a
// line at a hundred levels; each cell of a table row is appended to the
// end of a list of them, so a row's time grows with its square.
constexpr size_t kMaxMarkdownDepth = 32;      // lists and block quotes, one in another
constexpr size_t kMaxTableColumns = 1000;     // cells of a table row
constexpr size_t kMaxNestedOpens = 1u << 20;  // items and quotes opened past a line's first

size_t Columns(std::string_view line) {
  size_t pipes = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') ++i;
    else if (line[i] == '|') ++pipes;
  }
  size_t first = line.find_first_not_of(" \t"), last = line.find_last_not_of(" \t");
  if (first == std::string_view::npos) return 0;
  size_t cells = pipes + 1;
  if (line[first] == '|') --cells;
  if (last != first && line[last] == '|' && (last == 0 || line[last - 1] != '\\')) --cells;
  return cells;
}

// A table's delimiter row: pipes, dashes, colons and blanks, with a dash.
bool IsDelimiterRow(std::string_view line) {
  return line.find('-') != std::string_view::npos &&
         line.find_first_not_of("|-: \t") == std::string_view::npos;
}

// A thematic break: three or more of one of - * _, blanks between.
bool IsBreak(std::string_view rest) {
  char mark = 0;
  size_t count = 0;
  for (char c : rest) {
    if (c == ' ' || c == '\t') continue;
    if (c != '-' && c != '*' && c != '_') return false;
    if (mark && c != mark) return false;
    mark = c;
    ++count;
  }
  return count >= 3;
}

class MarkdownBounds {
 public:
  // False with *error at the first line past a bound.
  // A list or quote opened past the depth limit is not opened: its marker
  // is taken out (*kept: the text without them), and what follows it is
  // the text of the deepest level; *warning says so.
  bool Check(std::string_view text, std::string *kept, std::string *warning, std::string *error) {
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      ++number;
      base_ = at;
      if (!Line(text.substr(at, end - at), number, error)) return false;
      if (!cuts_.empty() && firstCut_ == 0) firstCut_ = number;
      at = end + 1;
    }
    if (cuts_.empty()) return true;
    size_t from = 0;
    for (const auto &[cut, to] : cuts_) {
      kept->append(text.substr(from, cut - from));
      from = to;
    }
    kept->append(text.substr(from));
    *warning = "lists and block quotes nest deeper than " + std::to_string(kMaxMarkdownDepth) +
               " levels (line " + std::to_string(firstCut_) +
               "); what is deeper is read at the deepest level";
    return true;
  }

 private:
  struct Open {
    bool quote;
    size_t column;  // an item's: where its content starts
  };

  // One line of the text, its number counted from 1; false with *error
  // past a bound.
  bool Line(std::string_view line, size_t number, std::string *error) {
    bool blank = line.find_first_not_of(" \t\r") == std::string_view::npos;
    if (!TableRow(line, blank, number, error)) return false;
    previous_ = line;
    size_t at = 0, column = 0;
    size_t matched = MatchContainers(line, blank, &at, &column);
    if (fence_) {
      if (ClosesFence(line)) fence_ = false;
      previousBlank_ = blank;
      return true;
    }
    size_t opened = OpenContainers(line, matched, &at, &column);
    if (opened == 0 && matched < open_.size() && !blank && !previousBlank_) {
      // Text that goes on a paragraph: the containers stay open.
    } else if (opened == 0) {
      open_.resize(matched);
    }
    if (opened > 1 && (nested_ += opened - 1) > kMaxNestedOpens) {
      *error = "more than " + std::to_string(kMaxNestedOpens) +
               " lists and block quotes open inside another on the same line (line " +
               std::to_string(number) + "); the document is not read";
      return false;
    }
    OpensFence(line.substr(std::min(at, line.size())));
    previousBlank_ = blank;
    return true;
  }

  // A table from its header (the line before) on, to a blank line; false
  // with *error at a row of too many cells.
  bool TableRow(std::string_view line, bool blank, size_t number, std::string *error) {
    if (blank) table_ = false;
    if (!table_ && (blank || !IsDelimiterRow(line) || Columns(previous_) <= 1)) return true;
    bool header = !table_ && Columns(previous_) > kMaxTableColumns;
    table_ = true;
    if (!header && Columns(line) <= kMaxTableColumns) return true;
    *error = "a table row has more than " + std::to_string(kMaxTableColumns) + " columns (line " +
             std::to_string(header ? number - 1 : number) + "); the document is not read";
    return false;
  }

  // The containers the line goes on in: how many, with *at and *column
  // past their markers.
  size_t MatchContainers(std::string_view line, bool blank, size_t *at, size_t *column) const {
    size_t matched = 0;
    for (const Open &o : open_) {
      if (blank && !o.quote) {
        ++matched;
        continue;
      }
      size_t a = *at, c = *column;
      Skip(line, &a, &c, o.quote ? *column + 3 : o.column);
      if (o.quote ? (a < line.size() && line[a] == '>') : c >= o.column) {
        *at = a;
        *column = c;
        if (o.quote) Quote(line, at, column);
        ++matched;
      } else {
        break;
      }
    }
    return matched;
  }

  // Whether the line ends the open fence: its mark, as many times or more,
  // and nothing else but blanks.
  bool ClosesFence(std::string_view line) const {
    std::string_view rest = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    return rest.size() >= fenceLength_ && rest.find_first_not_of(fenceMark_) >= fenceLength_ &&
           rest.find_first_not_of(std::string(1, fenceMark_) + " \t\r") == std::string_view::npos;
  }

  // The containers the line opens after the matched ones: how many, with
  // *at and *column past their markers. One past the depth limit is not
  // opened; its marker is cut instead.
  size_t OpenContainers(std::string_view line, size_t matched, size_t *at, size_t *column) {
    size_t opened = 0;
    for (;;) {
      size_t a = *at, c = *column;
      Skip(line, &a, &c, *column + 3);
      if (a >= line.size() || c > *column + 3 || IsBreak(line.substr(a))) break;
      if (line[a] == '>') {
        *at = a;
        *column = c;
        Quote(line, at, column);
        if (Deeper(matched, opened)) cuts_.emplace_back(base_ + a, base_ + *at);
        else Push(matched, opened++, {true, 0});
        continue;
      }
      size_t marker = ItemMarkerEnd(line, a);
      if (marker == std::string_view::npos) break;
      size_t content = c + (marker - a) + 1;
      *at = std::min(marker + 1, line.size());
      *column = content;
      if (Deeper(matched, opened)) {
        cuts_.emplace_back(base_ + a, base_ + *at);
        *column = c;  // the text after it stays where the marker stood
      } else {
        Push(matched, opened++, {false, content});
      }
    }
    return opened;
  }

  // Where a list item's marker starting at a ends ("-", "+", "*", or up to
  // nine digits and "." or ")"), if a blank or the line's end follows it;
  // npos if none starts there.
  static size_t ItemMarkerEnd(std::string_view line, size_t a) {
    size_t marker = a;
    if (line[a] == '-' || line[a] == '+' || line[a] == '*') {
      ++marker;
    } else {
      while (marker < line.size() && marker - a < 9 &&
             std::isdigit(static_cast<unsigned char>(line[marker])))
        ++marker;
      if (marker == a || marker >= line.size() || (line[marker] != '.' && line[marker] != ')'))
        return std::string_view::npos;
      ++marker;
    }
    if (marker < line.size() && line[marker] != ' ' && line[marker] != '\t' && line[marker] != '\r')
      return std::string_view::npos;
    return marker;
  }

  // A code fence that rest (the line past its containers) opens: three or
  // more backticks or tildes, indented at most three blanks.
  void OpensFence(std::string_view rest) {
    size_t lead = rest.find_first_not_of(' ');
    if (lead == std::string_view::npos || lead > 3 || rest.size() - lead < 3 ||
        (rest[lead] != '`' && rest[lead] != '~'))
      return;
    char mark = rest[lead];
    size_t n = rest.find_first_not_of(mark, lead);
    n = (n == std::string_view::npos ? rest.size() : n) - lead;
    if (n >= 3) {
      fence_ = true;
      fenceMark_ = mark;
      fenceLength_ = n;
    }
  }

  // Whether one more container would pass the depth limit.
  bool Deeper(size_t matched, size_t opened) const {
    return (opened == 0 ? matched : open_.size()) >= kMaxMarkdownDepth;
  }

  void Push(size_t matched, size_t opened, Open o) {
    if (opened == 0) open_.resize(matched);
    open_.push_back(o);
  }

  // Past blanks while the column is below limit (a tab to the next stop of 4).
  static void Skip(std::string_view line, size_t *at, size_t *column, size_t limit) {
    while (*at < line.size() && *column < limit && (line[*at] == ' ' || line[*at] == '\t')) {
      *column = line[*at] == '\t' ? (*column / 4 + 1) * 4 : *column + 1;
      ++*at;
    }
  }
  // Past a quote's '>' and the blank after it.
  static void Quote(std::string_view line, size_t *at, size_t *column) {
    ++*at;
    ++*column;
    if (*at < line.size() && (line[*at] == ' ' || line[*at] == '\t')) {
      ++*at;
      ++*column;
    }
  }

  std::vector<Open> open_;
  std::string_view previous_;
  bool table_ = false, fence_ = false, previousBlank_ = true;
  char fenceMark_ = 0;
  size_t fenceLength_ = 0, nested_ = 0;
  size_t base_ = 0, firstCut_ = 0;               // the line's offset in the text
  std::vector<std::pair<size_t, size_t>> cuts_;  // markers taken out: from, to
};

class Walker {
 public:
  Walker(StructuredInput *in, DocumentBuilder *out) : in_(in), out_(out) {}

  // A piece's tree: its blocks after the first `borrowed` lines (the
  // definitions it was given from elsewhere), whose line 1 is the text's
  // line `firstLine`.
  // A block's first line. The paragraph a table's header row is cut from
  // has none: the table's is its.
  static int StartLine(cmark_node *n) {
    while (cmark_node_get_start_line(n) == 0 && cmark_node_next(n)) n = cmark_node_next(n);
    return cmark_node_get_start_line(n);
  }

  void Walk(cmark_node *root, int borrowed, int firstLine) {
    notes_.clear();
    lineShift_ = firstLine - 1 - borrowed;
    for (cmark_node *n = cmark_node_first_child(root); n; n = cmark_node_next(n))
      if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION) notes_.push_back(n);
    for (cmark_node *n = cmark_node_first_child(root); n; n = cmark_node_next(n))
      if (cmark_node_get_type(n) != CMARK_NODE_FOOTNOTE_DEFINITION && StartLine(n) > borrowed)
        Run(n, false);
  }

 private:
  void Run(cmark_node *root, bool inNote) {
    Iter it(cmark_iter_new(root));
    for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
      cmark_node *n = cmark_iter_get_node(it.get());
      bool enter = ev == CMARK_EVENT_ENTER;
      switch (cmark_node_get_type(n)) {
        case CMARK_NODE_HEADING: Heading(n, enter); break;
        case CMARK_NODE_PARAGRAPH: Paragraph(enter); break;
        case CMARK_NODE_LIST: List(n, enter); break;
        case CMARK_NODE_ITEM: Item(enter); break;
        case CMARK_NODE_CODE_BLOCK: CodeBlock(n); break;
        case CMARK_NODE_THEMATIC_BREAK: out_->PageBreak(); break;
        case CMARK_NODE_FOOTNOTE_DEFINITION:
          if (enter && !inNote)
            cmark_iter_reset(it.get(), n, CMARK_EVENT_EXIT);  // at its reference
          break;
        case CMARK_NODE_FOOTNOTE_REFERENCE:
          if (enter && !inNote) Note(n);
          break;
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
          if (enter && cmark_node_get_literal(n)) out_->Text(cmark_node_get_literal(n));
          break;
        case CMARK_NODE_SOFTBREAK:
          if (enter) out_->Text(" ");
          break;
        case CMARK_NODE_LINEBREAK:
          if (enter) out_->LineBreak();
          break;
        case CMARK_NODE_IMAGE:
          if (enter) {
            Image(n);
            cmark_iter_reset(it.get(), n, CMARK_EVENT_EXIT);
          }
          break;
        case CMARK_NODE_HTML_BLOCK: HtmlBlock(n); break;
        default: Extension(n, enter); break;
      }
    }
  }

  // A block of raw HTML is left out, text and all (a comment is no text);
  // the export says how many and where the first is. Inline tags lose
  // only themselves: the text between them is the paragraph's.
  void HtmlBlock(cmark_node *n) {
    const char *html = cmark_node_get_literal(n);
    if (!html || std::strncmp(html, "<!--", 4) == 0) return;
    if (htmlBlocks_++ == 0) firstHtmlLine_ = cmark_node_get_start_line(n) + lineShift_;
  }

 public:
  // The warning for the raw HTML left out, or ""; the parsed text began
  // after `before` lines of the file (its front matter).
  std::string HtmlLeftOut(size_t before) const {
    if (htmlBlocks_ == 0) return "";
    return std::to_string(htmlBlocks_) + (htmlBlocks_ == 1 ? " block" : " blocks") +
           " of raw HTML left out (the first at line " + std::to_string(before + firstHtmlLine_) +
           "): a book made of Markdown keeps no HTML";
  }

 private:
  size_t htmlBlocks_ = 0;
  int firstHtmlLine_ = 0, lineShift_ = 0;

  // Space after a block, except between the blocks of a list.
  void Separate() {
    if (lists_.empty()) out_->Separate();
  }

  void Heading(cmark_node *n, bool enter) {
    if (!enter) {
      out_->EndParagraph();
      out_->Separate();
      return;
    }
    // The text serves the title and the bookmark only; the paragraph gets its words from the text
    // events that follow. Front matter's title wins over a first-level heading, and the first such
    // heading over later ones.
    std::string text = PlainText(n);
    if (cmark_node_get_heading_level(n) == 1 && in_->title.empty()) in_->title = text;
    out_->Separate();
    out_->StartParagraph();
    if (cmark_node_get_heading_level(n) <= in_->bookmarkLevel) out_->Bookmark(text);
  }

  void Paragraph(bool enter) {
    if (!enter) {
      out_->EndParagraph();
      Separate();
    } else if (itemOpen_) {
      itemOpen_ = false;  // an item's first paragraph follows its bullet
    } else {
      out_->StartParagraph();
    }
  }

  void List(cmark_node *n, bool enter) {
    if (enter) {
      lists_.push_back(
          {cmark_node_get_list_type(n) == CMARK_ORDERED_LIST, cmark_node_get_list_start(n)});
      return;
    }
    // The list is popped before Separate looks at lists_, so space follows the outermost list but
    // not a nested one.
    if (!lists_.empty()) lists_.pop_back();
    Separate();
  }

  void Item(bool enter) {
    if (!enter) {
      // An item without text never reached Paragraph, so its flag and its bullet's paragraph are
      // closed here.
      itemOpen_ = false;
      out_->EndParagraph();
      return;
    }
    out_->StartParagraph();
    // The indent stops growing past a few levels: "- - - - x" nests a
    // list a marker, and an indent a level would make its text quadratic.
    size_t depth = lists_.empty() ? 0 : std::min(lists_.size() - 1, kMaxListIndent);
    std::string bullet(2 * depth, ' ');
    // Numbers count up from the list's start, whatever the source says later: a list starting at 3
    // gives "3. ", then "4. ".
    if (!lists_.empty() && lists_.back().ordered)
      bullet += std::to_string(lists_.back().next++) + ". ";
    else bullet += "\xE2\x80\xA2 ";  // •
    out_->Text(bullet);
    itemOpen_ = true;
  }

  // Lines kept as they are, a paragraph each.
  void CodeBlock(cmark_node *n) {
    std::string code = cmark_node_get_literal(n) ? cmark_node_get_literal(n) : "";
    // The newline ending the last line would otherwise add an empty paragraph.
    if (!code.empty() && code.back() == '\n') code.pop_back();
    size_t at = 0;
    // "a\n\nb" gives "a", an empty paragraph and "b". An empty block still gives one empty
    // paragraph, as the test comes after the first pass.
    do {
      size_t end = code.find('\n', at);
      out_->StartParagraph();
      out_->Text(code.substr(at, end == std::string::npos ? std::string::npos : end - at));
      out_->EndParagraph();
      at = end == std::string::npos ? code.size() + 1 : end + 1;
    } while (at <= code.size());
    Separate();
  }

  void Note(cmark_node *n) {
    const char *literal = cmark_node_get_literal(n);
    // The parser numbers references from 1 in the order of the definitions it keeps, so "2" is
    // notes_[1]. A number outside the list writes nothing.
    size_t index = literal ? std::strtoul(literal, nullptr, 10) : 0;
    if (index == 0 || index > notes_.size()) return;
    out_->StartNote();
    // With the flag left set, the note's first paragraph would be taken for one following a bullet
    // and not be started. The item's state comes back afterwards.
    bool item = itemOpen_;
    itemOpen_ = false;
    for (cmark_node *c = cmark_node_first_child(notes_[index - 1]); c; c = cmark_node_next(c))
      Run(c, true);
    itemOpen_ = item;
    out_->EndNote();
  }

  void Image(cmark_node *n) {
    if (in_->images == ImageMode::kNone) return;
    std::string alt = PlainText(n);
    if (in_->images == ImageMode::kAlt) {
      out_->Text(alt);
      return;
    }
    const char *url = cmark_node_get_url(n);
    out_->Image(DocumentBuilder::KindOf(url ? url : ""), alt);
  }

  // The GitHub extensions: strikethrough (hidden text) and tables.
  // Emphasis, links, block quotes and raw HTML give their text only.
  void Extension(cmark_node *n, bool enter) {
    // Extension node types are registered at run time, so they cannot be case labels and are told
    // apart by name.
    const char *kind = cmark_node_get_type_string(n);
    if (std::strcmp(kind, "strikethrough") == 0) {
      out_->SetHidden(enter);
    } else if (std::strcmp(kind, "table") == 0) {
      if (!enter) {
        out_->EndTable();
        Separate();
        return;
      }
      // The first row's cells set the column count for the table.
      size_t columns = 0;
      cmark_node *row = cmark_node_first_child(n);
      for (cmark_node *c = row ? cmark_node_first_child(row) : nullptr; c; c = cmark_node_next(c))
        ++columns;
      out_->StartTable(columns);
    } else if (std::strcmp(kind, "table_header") == 0 || std::strcmp(kind, "table_row") == 0) {
      if (enter) {
        out_->StartRow();
        firstCell_ = true;
      } else {
        out_->EndRow();
      }
    } else if (std::strcmp(kind, "table_cell") == 0) {
      if (!enter) {
        out_->EndParagraph();
        return;
      }
      // NextCell goes between cells: a row of three calls it twice.
      if (!firstCell_) out_->NextCell();
      firstCell_ = false;
      out_->StartParagraph();
    }
  }

  struct ListState {
    bool ordered;
    // The number the next ordered item takes.
    int next;
  };
  StructuredInput *in_;
  DocumentBuilder *out_;
  std::vector<cmark_node *> notes_;
  // Innermost list last; empty outside lists.
  std::vector<ListState> lists_;
  bool itemOpen_ = false, firstCell_ = false;
};

// The parser of the document and of each piece: CommonMark with the
// footnotes, GitHub's tables and strikethrough.
cmark_parser *NewParser(cmark_mem *mem = cmark_get_default_mem_allocator()) {
  cmark_parser *parser = cmark_parser_new_with_mem(CMARK_OPT_FOOTNOTES, mem);
  for (const char *name : {"table", "strikethrough"})
    if (cmark_syntax_extension *e = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, e);
  return parser;
}

// cmark-gfm's tree of a whole book is several times the book, so the book
// is read in pieces of whole top-level blocks, each parsed and walked
// alone. Where its top-level blocks end is what cmark-gfm's own block
// parse says (the first pass, which keeps no tree): a block is freed once
// the next one starts. What a piece may use from elsewhere in the text is
// given to it before its own blocks, and those blocks are not walked: the
// link reference definitions (every block that may hold one, in the
// order of the text, so the first definition of a label wins as in the
// whole text), and the blocks that define the footnotes it may reference.
struct Piece {
  size_t from, to;                  // bytes of the text
  size_t firstLine;                 // the line it starts at, from 1
  std::vector<std::string> labels;  // footnote labels it may reference (keys)
};

// A footnote label as cmark-gfm compares them (case folded), or at least
// as coarse: labels it takes for one have one key.
std::string LabelKey(std::string_view label) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string key;
  for (size_t i = 0; i < label.size();) {
    auto c = static_cast<unsigned char>(label[i]);
    if (c < 0x80) {
      key += static_cast<char>(std::tolower(c));
      ++i;
      continue;
    }
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + n > label.size()) n = label.size() - i;
    uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(label[i + k]) & 0x3F);
    if (cp == 0xDF || cp == 0x1E9E) {  // ß folds to "ss"
      key += "ss";
    } else if (cp >= 0xFB00 && cp <= 0xFB06) {  // the Latin ligatures fold to their letters
      static const char *const kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
      key += kLigatures[cp - 0xFB00];
    } else {
      if (utf8 != locale_t{})
        cp = static_cast<uint32_t>(towlower_l(towupper_l(static_cast<wint_t>(cp), utf8), utf8));
      key.append("\x01");  // the code point, not its UTF-8: no ASCII byte in it
      for (int shift = 18; shift >= 0; shift -= 6)
        key += static_cast<char>(0x80 | ((cp >> shift) & 0x3F));
    }
    i += n;
  }
  return key;
}

bool IsCmarkSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

class Outline {
 public:
  explicit Outline(std::string_view text) : text_(text) {
    // Lines as cmark-gfm ends them: LF, CR LF or CR (LF alone, found
    // faster, in a text with no CR).
    bool cr = text.find('\r') != std::string_view::npos;
    for (size_t at = 0; at < text.size();) {
      lineStart_.push_back(at);
      size_t end = at;
      if (!cr) end = std::min(text.find('\n', at), text.size());
      else
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
      if (end == text.size()) break;
      at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    lineStart_.push_back(text.size());  // past the last line
    Read();
  }

  // The text cut after whole top-level blocks into pieces of at least
  // `bytes` (the last may be less).
  std::vector<Piece> Pieces(size_t bytes) const {
    std::vector<Piece> pieces;
    size_t first = 1;
    auto cut = [&](size_t last) {
      Piece p{LineAt(first), LineAt(last + 1), first, {}};
      if (p.to > p.from) pieces.push_back(std::move(p));
      first = last + 1;
    };
    for (size_t end : ends_)
      if (LineAt(end + 1) - LineAt(first) >= bytes) cut(end);
    cut(lineStart_.size() - 1);
    if (pieces.size() > 1)
      for (Piece &p : pieces) p.labels = References(text_.substr(p.from, p.to - p.from));
    return pieces;
  }

  // The blocks given to a piece before its own, into *text, with a line
  // after each that ends every block open; how many lines they take.
  int Borrowed(const Piece &piece, std::string *text) const {
    std::vector<size_t> chosen(refBlocks_);  // indices into blocks_
    std::vector<bool> taken(blocks_.size(), false);
    for (size_t b : chosen) taken[b] = true;
    // A label's first definition, when it is not the piece's own; and for
    // each label a block chosen defines, its first definition too, so that
    // none defined later goes first.
    auto take = [&](const std::string &key, bool own) {
      auto f = firstDefinition_.find(key);
      if (f == firstDefinition_.end() || taken[f->second]) return;
      const Block &b = blocks_[f->second];
      if (own && b.first >= piece.firstLine && LineAt(b.first) < piece.to) return;
      taken[f->second] = true;
      chosen.push_back(f->second);
    };
    for (const std::string &key : piece.labels) take(key, true);
    for (size_t i = 0; i < chosen.size(); ++i) {
      for (const std::string &key : blocks_[chosen[i]].labels) take(key, false);
      for (const std::string &key : blocks_[chosen[i]].references) take(key, true);
    }
    std::sort(chosen.begin(), chosen.end());
    int lines = 0;
    for (size_t b : chosen) {
      const Block &block = blocks_[b];
      text->append(text_.substr(LineAt(block.first), LineAt(block.last + 1) - LineAt(block.first)));
      // A blank line ends paragraphs and tables, a comment at the margin
      // lists, quotes and footnotes (a comment is no text). After a lone
      // CR, a LF would only make it CR LF.
      if (text->back() == '\r') text->append("\r\n");
      else if (text->back() != '\n') text->append("\n\n");
      else text->push_back('\n');
      text->append("<!-- -->\n\n");
      lines += static_cast<int>(block.last - block.first + 1) + 3;
    }
    return lines;
  }

 private:
  struct Block {
    size_t first, last;                   // lines, from 1
    std::vector<std::string> labels;      // keys of the footnotes it defines
    std::vector<std::string> references;  // and of those it may reference
  };

  size_t LineAt(size_t line) const {  // the offset of a line, from 1
    return lineStart_[std::min(line, lineStart_.size()) - 1];
  }

  // The first pass: each top-level block's lines once it is closed (a
  // syntax extension that opens nothing finds the document's root). A
  // blank line and a line of text after the text close its last block.
  void Read() {
    CmarkParser parser(NewParser());
    cmark_syntax_extension *spy = cmark_syntax_extension_new("palmdoc-root");
    cmark_syntax_extension_set_open_block_func(spy, FindRoot);
    cmark_syntax_extension_set_private(spy, &root_, nullptr);
    cmark_parser_attach_syntax_extension(parser.get(), spy);
    constexpr size_t kFeed = 64 * 1024;
    size_t done = 0;  // lines of the blocks seen
    // (After a lone CR, a LF would only make it CR LF.)
    std::string_view closer = text_.empty() || text_.back() == '\n' ? "\nx\n"
                              : text_.back() == '\r'                ? "\r\nx\n"
                                                                    : "\n\nx\n";
    for (size_t at = 0;; at += kFeed) {
      bool last = at >= text_.size();
      if (!last)
        cmark_parser_feed(parser.get(), text_.data() + at, std::min(kFeed, text_.size() - at));
      else cmark_parser_feed(parser.get(), closer.data(), closer.size());
      for (cmark_node *c = root_ ? cmark_node_first_child(root_) : nullptr;
           c && cmark_node_next(c);) {
        cmark_node *next = cmark_node_next(c);
        Take(c, &done);
        cmark_node_free(c);
        c = next;
      }
      if (last) break;
    }
    // Left: the closer, or a block that took it in (a fence, raw HTML);
    // everything, when no line was text (and then no footnote moved).
    Node root(cmark_parser_finish(parser.get()));
    for (cmark_node *c = cmark_node_first_child(root.get()); c; c = cmark_node_next(c))
      if (static_cast<size_t>(cmark_node_get_start_line(c)) > done) Take(c, &done);
    root_ = nullptr;
    cmark_syntax_extension_free(cmark_get_default_mem_allocator(), spy);
  }

  static cmark_node *FindRoot(cmark_syntax_extension *self, int, cmark_parser *,
                              cmark_node *container, unsigned char *, int) {
    auto **root = static_cast<cmark_node **>(cmark_syntax_extension_get_private(self));
    if (!*root) {
      while (cmark_node_parent(container)) container = cmark_node_parent(container);
      *root = container;
    }
    return nullptr;
  }

  // A closed top-level block: where it ends, whether it may hold a link
  // reference definition, the footnotes it defines. Lines before it that
  // no block took are blank or definitions.
  void Take(cmark_node *block, size_t *done) {
    size_t lines = lineStart_.size() - 1;
    auto first = static_cast<size_t>(cmark_node_get_start_line(block));
    auto last = static_cast<size_t>(cmark_node_get_end_line(block));
    if (first == 0) return;  // the paragraph a table's header is cut from: the table's lines
    if (first > lines) {     // the closer
      if (lines > *done) Gap(*done + 1, lines);
      *done = std::max(*done, lines);
      return;
    }
    // Raw HTML closed by a line of its own end (a comment's -->, </pre>)
    // is given its end a line early: its lines are those its text holds.
    if (cmark_node_get_type(block) == CMARK_NODE_HTML_BLOCK)
      if (const char *html = cmark_node_get_literal(block); html && *html)
        last = std::max(
            last, first + static_cast<size_t>(std::count(html, html + std::strlen(html), '\n')) -
                      (html[std::strlen(html) - 1] == '\n' ? 1 : 0));
    last = std::min(last, lines);
    // A setext heading closed by the next block's line ends at that line:
    // the block before ends before this one.
    if (!ends_.empty() && ends_.back() >= first) ends_.back() = first - 1;
    if (!blocks_.empty() && blocks_.back().last >= first) blocks_.back().last = first - 1;
    if (first > *done + 1) Gap(*done + 1, first - 1);
    last = std::max(last, first);
    *done = std::max(*done, last);
    ends_.push_back(last);
    cmark_node_type type = cmark_node_get_type(block);
    if (type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK ||
        type == CMARK_NODE_THEMATIC_BREAK)
      return;
    Block b{first, last, {}, {}};
    // A footnote is defined at the top or inside a container.
    if (type == CMARK_NODE_FOOTNOTE_DEFINITION || type == CMARK_NODE_LIST ||
        type == CMARK_NODE_BLOCK_QUOTE) {
      Iter it(cmark_iter_new(block));
      for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
        cmark_node *n = cmark_iter_get_node(it.get());
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION)
          if (std::string label = DefinedLabel(n); !label.empty())
            b.labels.push_back(LabelKey(label));
      }
    }
    bool refs = MayDefineLinks(first, last, !b.labels.empty());
    if (!refs && b.labels.empty()) return;
    b.references = References(text_.substr(LineAt(first), LineAt(last + 1) - LineAt(first)));
    size_t index = blocks_.size();
    for (const std::string &k : b.labels) firstDefinition_.emplace(k, index);
    blocks_.push_back(std::move(b));
    if (refs) refBlocks_.push_back(index);
  }

  void Gap(size_t first, size_t last) {
    for (size_t l = first; l <= last; ++l) {
      std::string_view line = text_.substr(LineAt(l), LineAt(l + 1) - LineAt(l));
      if (line.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        refBlocks_.push_back(blocks_.size());
        blocks_.push_back({first, last, {}, {}});
        return;
      }
    }
  }

  // A link reference definition has "]:" on one of its lines; a footnote
  // definition's own marker does not count.
  bool MayDefineLinks(size_t first, size_t last, bool notes) const {
    std::string_view lines = text_.substr(LineAt(first), LineAt(last + 1) - LineAt(first));
    size_t at = lines.find("]:");
    if (at == std::string_view::npos) return false;
    if (!notes) return true;
    // Each footnote marker "[^label]:" is not one; anything else is.
    for (; at != std::string_view::npos; at = lines.find("]:", at + 2)) {
      size_t open = lines.rfind("[^", at);
      if (open == std::string_view::npos) return true;
      std::string_view label = lines.substr(open + 2, at - open - 2);
      if (label.empty() || label.find_first_of("] \t\r\n") != std::string_view::npos) return true;
      size_t lead = lines.find_last_of("\r\n", open);
      lead = lead == std::string_view::npos ? 0 : lead + 1;
      std::string_view before = lines.substr(lead, open - lead);
      // Only container markers and blanks before it on its line.
      if (before.find_first_not_of(" \t>") != std::string_view::npos &&
          before.find_first_not_of(" \t>-+*.)0123456789") != std::string_view::npos)
        return true;
      size_t next = lines.find_first_not_of(" \t", at + 2);
      if (next != std::string_view::npos && lines[next] == '[') return true;
    }
    return false;
  }

  // A footnote definition's label, from its marker in the text: the
  // definition starts just past "[^label]:" and the blanks after it.
  std::string DefinedLabel(cmark_node *n) const {
    auto line = static_cast<size_t>(cmark_node_get_start_line(n));
    std::string_view text = text_.substr(LineAt(line), LineAt(line + 1) - LineAt(line));
    size_t at =
        std::min(static_cast<size_t>(std::max(cmark_node_get_start_column(n) - 1, 0)), text.size());
    while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
    if (at < 2 || text[at - 1] != ':' || text[at - 2] != ']') return "";
    size_t open = text.rfind("[^", at - 2);
    if (open == std::string_view::npos) return "";
    return std::string(text.substr(open + 2, at - 2 - open - 2));
  }

  // The keys of the footnote references the text may hold: "[^", a label
  // of no blanks and no "]" (with blanks around it), "]".
  static std::vector<std::string> References(std::string_view text) {
    std::vector<std::string> keys;
    for (size_t at = text.find("[^"); at != std::string_view::npos; at = text.find("[^", at + 1)) {
      size_t a = at + 2;
      while (a < text.size() && IsCmarkSpace(text[a])) ++a;
      size_t b = a;
      while (b < text.size() && !IsCmarkSpace(text[b]) && text[b] != ']') ++b;
      size_t c = b;
      while (c < text.size() && IsCmarkSpace(text[c])) ++c;
      if (b > a && c < text.size() && text[c] == ']')
        keys.push_back(LabelKey(text.substr(a, b - a)));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
  }

  std::string_view text_;
  std::vector<size_t> lineStart_;
  std::vector<size_t> ends_;   // the last line of each top-level block
  std::vector<Block> blocks_;  // those that define links or footnotes
  std::vector<size_t> refBlocks_;
  std::unordered_map<std::string, size_t> firstDefinition_;  // a label's key: its block
  cmark_node *root_ = nullptr;
};

}  // namespace

bool BuildFromMarkdown(const std::string &utf8, StructuredInput *in, DocumentBuilder *out) {
  return BuildFromMarkdownInPieces(utf8, kMarkdownPieceBytes, in, out);
}

namespace {

// The Markdown of utf8 that is parsed: after its front matter (its title
// to in->title; *start its length), within the bounds (a text the bounds
// changed is kept in *kept, and said), without a byte-order mark. False
// with in->error when the bounds refuse it.
bool MarkdownSource(const std::string &utf8, StructuredInput *in, size_t *start, std::string *kept,
                    std::string_view *source) {
  std::string title;
  *start = TakeFrontMatter(utf8, &title);  // the text is not copied
  std::string warning;
  *source = utf8;
  source->remove_prefix(*start);
  if (!MarkdownBounds().Check(*source, kept, &warning, &in->error)) return false;
  if (!warning.empty()) {
    in->warnings.push_back(warning);
    *source = *kept;
  }
  // cmark-gfm skips a byte-order mark at the start of what it is fed: at
  // the text's start only, not at a piece's after what it borrows.
  if (source->substr(0, 3) == "\xEF\xBB\xBF") source->remove_prefix(3);
  in->title = title;
  return true;
}

}  // namespace

bool BuildFromMarkdownInPieces(const std::string &utf8, size_t pieceBytes, StructuredInput *in,
                               DocumentBuilder *out) {
  size_t start = 0;
  std::string kept;
  std::string_view source;
  if (!MarkdownSource(utf8, in, &start, &kept, &source)) return false;
  cmark_gfm_core_extensions_ensure_registered();
  Outline outline(source);
  Walker walker(in, out);
  std::vector<Piece> pieces = outline.Pieces(pieceBytes);
  struct Parsed {
    Node owned;  // a piece too large for an arena: its tree from malloc
    cmark_node *root;
    int borrowed;
  };
  // The definitions it borrows, then its own text. A piece of one block
  // much larger than the others (a list of a million items) grows its
  // tree's strings many times: an arena would keep every copy.
  auto parse = [&](size_t k, cmark_mem *arena) {
    std::string borrowedText;
    int borrowed = pieces.size() > 1 ? outline.Borrowed(pieces[k], &borrowedText) : 0;
    bool large = pieces[k].to - pieces[k].from > kArenaPiece;
    cmark_parser *parser = NewParser(large ? cmark_get_default_mem_allocator() : arena);
    cmark_parser_feed(parser, borrowedText.data(), borrowedText.size());
    cmark_parser_feed(parser, source.data() + pieces[k].from, pieces[k].to - pieces[k].from);
    cmark_node *root = cmark_parser_finish(parser);
    if (!large) return Parsed{nullptr, root, borrowed};
    cmark_parser_free(parser);
    return Parsed{Node(root), root, borrowed};
  };
  cmark_mem *const mems[] = {Arena<0>::Mem(), Arena<1>::Mem()};
  auto reset = [](size_t k) { k % 2 ? Arena<1>::Reset() : Arena<0>::Reset(); };
  struct Release {
    Release() = default;
    Release(const Release &) = delete;
    Release &operator=(const Release &) = delete;
    ~Release() {
      Arena<0>::Release();
      Arena<1>::Release();
    }
  } release;
  // The next piece is parsed while this one is walked (the walk makes no
  // parser: one thread parses at a time, as cmark-gfm needs).
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  constexpr std::launch kAhead = std::launch::deferred;
#else
  constexpr std::launch kAhead = std::launch::async;
#endif
  std::future<Parsed> next;
  for (size_t k = 0; k < pieces.size(); ++k) {
    Parsed p = k == 0 ? parse(0, mems[0]) : next.get();
    if (k + 1 < pieces.size()) next = std::async(kAhead, parse, k + 1, mems[(k + 1) % 2]);
    walker.Walk(p.root, p.borrowed, static_cast<int>(pieces[k].firstLine));
    reset(k);
  }
  size_t before = static_cast<size_t>(std::count(utf8.begin(), utf8.begin() + start, '\n'));
  if (std::string html = walker.HtmlLeftOut(before); !html.empty()) in->warnings.push_back(html);
  out->Finish();
  return true;
}

bool ReadMarkdownFile(const std::string &path, const std::string &inputEncoding,
                      StructuredInput *in, DocumentBuilder *out) {
  std::string text, readAs;
  // Reading is the only step here that can fail, as BuildFromMarkdown returns true for any text.
  if (!ReadTextFile(path, inputEncoding, &text, &in->error, &readAs)) return false;
  if (!readAs.empty()) in->warnings.push_back(readAs);
  return BuildFromMarkdown(text, in, out);
}

const ModuleFormat kMarkdown("markdown", ReadMarkdownFile);

}  // namespace tool
