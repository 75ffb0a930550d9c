// Markdown through cmark-gfm's tree, walked with its iterator (no recursion
// of ours, so nesting of any depth costs no stack).
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstring>
#include <string>
#include <vector>

#include "tool/readers/readers.h"

namespace tool {
namespace {

// The text of a node's subtree (a heading's, an image's alt text).
std::string PlainText(cmark_node *node) {
  std::string out;
  cmark_iter *it = cmark_iter_new(node);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node *n = cmark_iter_get_node(it);
    cmark_node_type t = cmark_node_get_type(n);
    if (t == CMARK_NODE_TEXT || t == CMARK_NODE_CODE) out += cmark_node_get_literal(n);
    else if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) out += ' ';
  }
  cmark_iter_free(it);
  return out;
}

// Front matter between "---" lines at the very start: its title, and the
// text after it.
std::string TakeFrontMatter(const std::string &text, std::string *title) {
  if (text.compare(0, 4, "---\n") != 0) return text;
  size_t at = 4;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line == "---" || line == "...") return end == std::string::npos ? "" : text.substr(end + 1);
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
  return text;  // not closed: not front matter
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
    cmark_iter *it = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
      cmark_node *n = cmark_iter_get_node(it);
      bool enter = ev == CMARK_EVENT_ENTER;
      cmark_node_type t = cmark_node_get_type(n);
      const char *kind = cmark_node_get_type_string(n);
      switch (t) {
        case CMARK_NODE_HEADING:
          if (enter) {
            std::string text = PlainText(n);
            if (cmark_node_get_heading_level(n) == 1 && in_->title.empty()) in_->title = text;
            out_->StartParagraph();
            if (cmark_node_get_heading_level(n) <= in_->bookmarkLevel) out_->Bookmark(text);
          } else {
            out_->EndParagraph();
          }
          break;
        case CMARK_NODE_PARAGRAPH:
          if (enter) {
            if (itemOpen_) itemOpen_ = false;  // an item's first paragraph follows its bullet
            else out_->StartParagraph();
          } else {
            out_->EndParagraph();
          }
          break;
        case CMARK_NODE_LIST:
          if (enter)
            lists_.push_back(
                {cmark_node_get_list_type(n) == CMARK_ORDERED_LIST, cmark_node_get_list_start(n)});
          else if (!lists_.empty()) lists_.pop_back();
          break;
        case CMARK_NODE_ITEM:
          if (enter) {
            out_->StartParagraph();
            std::string bullet(lists_.empty() ? 0 : 2 * (lists_.size() - 1), ' ');
            if (!lists_.empty() && lists_.back().ordered)
              bullet += std::to_string(lists_.back().next++) + ". ";
            else bullet += "\xE2\x80\xA2 ";  // •
            out_->Text(bullet);
            itemOpen_ = true;
          } else {
            itemOpen_ = false;
            out_->EndParagraph();
          }
          break;
        case CMARK_NODE_CODE_BLOCK: {
          // Lines kept as they are, a paragraph each.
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
          break;
        }
        case CMARK_NODE_THEMATIC_BREAK: out_->PageBreak(); break;
        case CMARK_NODE_FOOTNOTE_DEFINITION:
          if (enter && !inNote) cmark_iter_reset(it, n, CMARK_EVENT_EXIT);  // at its reference
          break;
        case CMARK_NODE_FOOTNOTE_REFERENCE: {
          if (!enter || inNote) break;
          const char *literal = cmark_node_get_literal(n);
          size_t index = literal ? std::strtoul(literal, nullptr, 10) : 0;
          if (index == 0 || index > notes_.size()) break;
          out_->StartNote();
          bool item = itemOpen_;
          itemOpen_ = false;
          for (cmark_node *c = cmark_node_first_child(notes_[index - 1]); c; c = cmark_node_next(c))
            Run(c, true);
          itemOpen_ = item;
          out_->EndNote();
          break;
        }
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
            const char *url = cmark_node_get_url(n);
            out_->Image(DocumentBuilder::KindOf(url ? url : ""), PlainText(n));
            cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
          }
          break;
        default:
          if (std::strcmp(kind, "strikethrough") == 0) {
            out_->SetHidden(enter);
          } else if (std::strcmp(kind, "table") == 0) {
            if (enter) {
              size_t columns = 0;
              cmark_node *row = cmark_node_first_child(n);
              for (cmark_node *c = row ? cmark_node_first_child(row) : nullptr; c;
                   c = cmark_node_next(c))
                ++columns;
              out_->StartTable(columns);
            } else {
              out_->EndTable();
            }
          } else if (std::strcmp(kind, "table_header") == 0 ||
                     std::strcmp(kind, "table_row") == 0) {
            if (enter) {
              out_->StartRow();
              firstCell_ = true;
            } else {
              out_->EndRow();
            }
          } else if (std::strcmp(kind, "table_cell") == 0) {
            if (enter) {
              if (!firstCell_) out_->NextCell();
              firstCell_ = false;
              out_->StartParagraph();
            } else {
              out_->EndParagraph();
            }
          }
          // Emphasis, links, block quotes and raw HTML: their text only.
          break;
      }
    }
    cmark_iter_free(it);
  }

  struct List {
    bool ordered;
    int next;
  };
  StructuredInput *in_;
  DocumentBuilder *out_;
  std::vector<cmark_node *> notes_;
  std::vector<List> lists_;
  bool itemOpen_ = false, firstCell_ = false;
};

}  // namespace

bool BuildFromMarkdown(const std::string &utf8, StructuredInput *in, DocumentBuilder *out) {
  std::string frontTitle;
  std::string text = TakeFrontMatter(utf8, &frontTitle);
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser *parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
  for (const char *name : {"table", "strikethrough"})
    if (cmark_syntax_extension *e = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, e);
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node *root = cmark_parser_finish(parser);
  in->title = frontTitle;
  Walker(in, out).Walk(root);
  cmark_node_free(root);
  cmark_parser_free(parser);
  out->Finish();
  return true;
}

bool ReadMarkdownFile(const std::string &path, const std::string &inputEncoding,
                      StructuredInput *in, DocumentBuilder *out) {
  std::string text;
  if (!ReadTextFile(path, inputEncoding, &text, &in->error)) return false;
  return BuildFromMarkdown(text, in, out);
}

}  // namespace tool
