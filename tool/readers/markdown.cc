// Markdown through cmark-gfm's tree (the footnotes are why: the streaming
// parsers have none), walked with its iterator (no recursion of ours, so
// nesting of any depth costs no stack).
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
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
        default: Extension(n, enter); break;
      }
    }
  }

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
  cmark_gfm_core_extensions_ensure_registered();
  CmarkParser parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
  for (const char *name : {"table", "strikethrough"})
    if (cmark_syntax_extension *e = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), e);
  cmark_parser_feed(parser.get(), utf8.data() + start, utf8.size() - start);
  Node root(cmark_parser_finish(parser.get()));
  in->title = frontTitle;
  Walker(in, out).Walk(root.get());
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
