// Markdown through cmark-gfm's tree (the footnotes are why: the streaming
// parsers have none), walked with its iterator (no recursion of ours, so
// nesting of any depth costs no stack).
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tool/formats/formats.h"
#include "tool/readers/readers.h"

namespace tool {
namespace {

constexpr size_t kMaxListIndent = 8;  // levels of a bullet's indent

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
    if (line == "---" || line == "...") return end == std::string::npos ? text.size() : end + 1;
    if (line.compare(0, 6, "title:") == 0) {
      std::string value = line.substr(6);
      size_t first = value.find_first_not_of(" \t");
      value = first == std::string::npos ? "" : value.substr(first);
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

  void Walk(cmark_node *root) {
    for (cmark_node *n = cmark_node_first_child(root); n; n = cmark_node_next(n))
      if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION) notes_.push_back(n);
    Run(root, false);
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
    if (htmlBlocks_++ == 0) firstHtmlLine_ = cmark_node_get_start_line(n);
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
  int firstHtmlLine_ = 0;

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
    if (!lists_.empty()) lists_.pop_back();
    Separate();
  }

  void Item(bool enter) {
    if (!enter) {
      itemOpen_ = false;
      out_->EndParagraph();
      return;
    }
    out_->StartParagraph();
    // The indent stops growing past a few levels: "- - - - x" nests a
    // list a marker, and an indent a level would make its text quadratic.
    size_t depth = lists_.empty() ? 0 : std::min(lists_.size() - 1, kMaxListIndent);
    std::string bullet(2 * depth, ' ');
    if (!lists_.empty() && lists_.back().ordered)
      bullet += std::to_string(lists_.back().next++) + ". ";
    else bullet += "\xE2\x80\xA2 ";  // •
    out_->Text(bullet);
    itemOpen_ = true;
  }

  // Lines kept as they are, a paragraph each.
  void CodeBlock(cmark_node *n) {
    std::string code = cmark_node_get_literal(n) ? cmark_node_get_literal(n) : "";
    if (!code.empty() && code.back() == '\n') code.pop_back();
    size_t at = 0;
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
    size_t index = literal ? std::strtoul(literal, nullptr, 10) : 0;
    if (index == 0 || index > notes_.size()) return;
    out_->StartNote();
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
    const char *kind = cmark_node_get_type_string(n);
    if (std::strcmp(kind, "strikethrough") == 0) {
      out_->SetHidden(enter);
    } else if (std::strcmp(kind, "table") == 0) {
      if (!enter) {
        out_->EndTable();
        Separate();
        return;
      }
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
      if (!firstCell_) out_->NextCell();
      firstCell_ = false;
      out_->StartParagraph();
    }
  }

  struct ListState {
    bool ordered;
    int next;
  };
  StructuredInput *in_;
  DocumentBuilder *out_;
  std::vector<cmark_node *> notes_;
  std::vector<ListState> lists_;
  bool itemOpen_ = false, firstCell_ = false;
};

}  // namespace

bool BuildFromMarkdown(const std::string &utf8, StructuredInput *in, DocumentBuilder *out) {
  std::string frontTitle;
  size_t start = TakeFrontMatter(utf8, &frontTitle);  // the text is not copied
  std::string kept, warning;
  std::string_view source = utf8;
  source.remove_prefix(start);
  if (!MarkdownBounds().Check(source, &kept, &warning, &in->error)) return false;
  if (!warning.empty()) {
    in->warnings.push_back(warning);
    source = kept;
  }
  cmark_gfm_core_extensions_ensure_registered();
  CmarkParser parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
  for (const char *name : {"table", "strikethrough"})
    if (cmark_syntax_extension *e = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), e);
  cmark_parser_feed(parser.get(), source.data(), source.size());
  Node root(cmark_parser_finish(parser.get()));
  in->title = frontTitle;
  Walker walker(in, out);
  walker.Walk(root.get());
  size_t before = static_cast<size_t>(std::count(utf8.begin(), utf8.begin() + start, '\n'));
  if (std::string html = walker.HtmlLeftOut(before); !html.empty()) in->warnings.push_back(html);
  out->Finish();
  return true;
}

bool ReadMarkdownFile(const std::string &path, const std::string &inputEncoding,
                      StructuredInput *in, DocumentBuilder *out) {
  std::string text, readAs;
  if (!ReadTextFile(path, inputEncoding, &text, &in->error, &readAs)) return false;
  if (!readAs.empty()) in->warnings.push_back(readAs);
  return BuildFromMarkdown(text, in, out);
}

const ModuleFormat kMarkdown("markdown", ReadMarkdownFile);

}  // namespace tool
