#include "tool/readers/html_walker.h"

#include <strings.h>

#include <cstring>
#include <set>
#include <utility>

namespace tool {
namespace {

std::string Name(xmlNodePtr n) {
  std::string s = n->name ? reinterpret_cast<const char *>(n->name) : "";
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An attribute in any namespace ("epub:type" is type in the ops namespace).
std::string Attribute(xmlNodePtr n, const char *name) {
  for (xmlAttrPtr a = n->properties; a; a = a->next) {
    std::string qualified = reinterpret_cast<const char *>(a->name);
    if (a->ns && a->ns->prefix)
      qualified = std::string(reinterpret_cast<const char *>(a->ns->prefix)) + ":" + qualified;
    if (strcasecmp(qualified.c_str(), name) != 0) continue;
    xmlChar *v = xmlNodeListGetString(n->doc, a->children, 1);
    std::string out = v ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return out;
  }
  return "";
}

bool Contains(std::string haystack, const char *needle) {
  std::string compact;
  for (char c : haystack)
    if (c != ' ' && c != '\t')
      compact += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return compact.find(needle) != std::string::npos;
}

bool IsNoteTarget(xmlNodePtr n) {
  std::string type = Attribute(n, "epub:type") + " " + Attribute(n, "role");
  return type.find("footnote") != std::string::npos || type.find("endnote") != std::string::npos ||
         type.find("rearnote") != std::string::npos;
}

void Collapse(const char *text, std::string *out, bool *space) {
  for (const char *p = text; *p; ++p) {
    char c = *p;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      *space = true;
      continue;
    }
    if (*space && !out->empty()) out->push_back(' ');
    *space = false;
    out->push_back(c);
  }
}

const std::set<std::string> &Blocks() {
  static const std::set<std::string> kBlocks = {
      "p",      "div",        "section", "article", "blockquote", "dt",    "dd",
      "figure", "figcaption", "header",  "footer",  "main",       "aside", "address",
      "center", "nav",        "ul",      "ol",      "dl",         "body",  "caption"};
  return kBlocks;
}

class Walk {
 public:
  Walk(xmlDocPtr doc, const HtmlWalkSettings &s, DocumentBuilder *out, std::string *title)
      : doc_(doc), settings_(s), out_(out), title_(title) {}

  void Run() {
    xmlNodePtr root = xmlDocGetRootElement(doc_);
    if (!root) return;
    Index(root);
    xmlNodePtr body = Find(root, "body");
    if (title_->empty())
      if (xmlNodePtr t = Find(root, "title")) *title_ = ElementText(t);
    for (auto range = settings_.marks.equal_range(""); range.first != range.second; ++range.first)
      out_->Bookmark(range.first->second);
    Visit(body ? body : root);
  }

 private:
  // ids, and which elements are notes (left out where they stand).
  void Index(xmlNodePtr root) {
    std::vector<xmlNodePtr> stack{root};
    while (!stack.empty()) {
      xmlNodePtr n = stack.back();
      stack.pop_back();
      if (n->type != XML_ELEMENT_NODE) continue;
      std::string id = Attribute(n, "id");
      if (!id.empty()) ids_.emplace(id, n);
      if (IsNoteTarget(n)) notes_.insert(n);
      for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
    }
  }

  static xmlNodePtr Find(xmlNodePtr root, const char *name) {
    std::vector<xmlNodePtr> stack{root};
    while (!stack.empty()) {
      xmlNodePtr n = stack.back();
      stack.pop_back();
      if (n->type == XML_ELEMENT_NODE && Name(n) == name) return n;
      for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
    }
    return nullptr;
  }

  struct Frame {
    xmlNodePtr node;
    bool entered;
  };

  void Visit(xmlNodePtr start) {
    std::vector<Frame> stack{{start, false}};
    while (!stack.empty()) {
      Frame &f = stack.back();
      xmlNodePtr n = f.node;
      if (f.entered) {
        stack.pop_back();
        Leave(n);
        continue;
      }
      f.entered = true;
      if (!Enter(n)) {
        stack.pop_back();
        continue;
      }
      for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back({c, false});
    }
  }

  void Paragraph() {
    out_->StartParagraph();
    space_ = false;
  }

  // What an element does before its children; false: its children are not
  // walked (nor is Leave called).
  bool Enter(xmlNodePtr n) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      const char *text = reinterpret_cast<const char *>(n->content);
      if (!text) return false;
      std::string collapsed;
      if (pre_ > 0) {
        // Lines kept as they are, a paragraph each.
        std::string s = text;
        size_t at = 0;
        for (size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1) {
          out_->Text(s.substr(at, nl - at));
          Paragraph();
        }
        out_->Text(s.substr(at));
        return false;
      }
      bool lead = *text == ' ' || *text == '\t' || *text == '\n' || *text == '\r';
      bool space = false;
      Collapse(text, &collapsed, &space);
      if ((space_ || lead) && started_ && !collapsed.empty()) collapsed.insert(0, " ");
      space_ = collapsed.empty() ? (space_ || lead) : space;
      if (!collapsed.empty()) {
        out_->Text(collapsed);
        started_ = true;
      }
      return false;
    }
    if (n->type != XML_ELEMENT_NODE) return false;
    std::string name = Name(n);
    if (name == "head" || name == "script" || name == "style" || name == "noscript" ||
        name == "template")
      return false;
    if (notes_.count(n) && noteDepth_ == 0) return false;  // told where it is referenced
    std::string style = Attribute(n, "style");
    bool hidden = name == "del" || name == "s" || name == "strike" ||
                  !Attribute(n, "hidden").empty() || Contains(style, "display:none");
    if (Contains(style, "page-break-before:always") || Contains(style, "break-before:page"))
      Break(true);
    std::string id = Attribute(n, "id");
    if (!id.empty() && noteDepth_ == 0) {
      auto range = settings_.marks.equal_range(id);
      if (range.first != range.second) {
        Break(false);
        for (; range.first != range.second; ++range.first) out_->Bookmark(range.first->second);
      }
    }
    Push(hidden);
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      int level = name[1] - '0';
      std::string text = ElementText(n);
      if (level == 1 && title_->empty()) *title_ = text;
      Break(false);
      if (level <= settings_.bookmarkLevel && noteDepth_ == 0 && !text.empty())
        out_->Bookmark(text);
    } else if (name == "br") {
      out_->LineBreak();
    } else if (name == "hr") {
      Break(true);
    } else if (name == "pre") {
      Break(false);
      ++pre_;
    } else if (name == "li") {
      Break(false);
      size_t depth = lists_.empty() ? 0 : lists_.size() - 1;
      std::string bullet(2 * depth, ' ');
      if (!lists_.empty() && lists_.back().ordered)
        bullet += std::to_string(lists_.back().next++) + ". ";
      else bullet += "\xE2\x80\xA2 ";
      out_->Text(bullet);
      started_ = false;
    } else if (name == "ul" || name == "ol") {
      Break(false);
      lists_.push_back({name == "ol", 1});
    } else if (name == "table") {
      Break(false);
      size_t columns = 1;
      if (xmlNodePtr row = Find(n, "tr")) {
        columns = 0;
        for (xmlNodePtr c = row->children; c; c = c->next)
          if (c->type == XML_ELEMENT_NODE && (Name(c) == "td" || Name(c) == "th")) ++columns;
      }
      if (out_->inTable()) ++nestedTables_;
      else out_->StartTable(columns);
    } else if (name == "tr") {
      if (nestedTables_ == 0) out_->StartRow();
      firstCell_ = true;
    } else if (name == "td" || name == "th") {
      if (nestedTables_ == 0 && !firstCell_) out_->NextCell();
      firstCell_ = false;
      Paragraph();
      started_ = false;
    } else if (name == "img" || name == "image") {
      std::string src = Attribute(n, "src");
      if (src.empty()) src = Attribute(n, "xlink:href");
      out_->Image(DocumentBuilder::KindOf(src), Attribute(n, "alt"));
      started_ = true;
    } else if (name == "a") {
      std::string type = Attribute(n, "epub:type") + " " + Attribute(n, "role");
      std::string href = Attribute(n, "href");
      bool noteref = type.find("noteref") != std::string::npos && noteDepth_ == 0;
      if (noteref && !href.empty() && href[0] != '#' && settings_.otherNote) {
        std::string text = settings_.otherNote(href);
        if (!text.empty()) {
          out_->StartNote();
          out_->Text(text);
          out_->EndNote();
          Pop();
          return false;
        }
      }
      if (noteref && href.size() > 1 && href[0] == '#') {
        auto target = ids_.find(href.substr(1));
        if (target != ids_.end()) {
          out_->StartNote();
          ++noteDepth_;
          Visit(target->second);
          --noteDepth_;
          out_->EndNote();
          Pop();
          return false;  // the reference's own text: the filter writes its number
        }
      }
    } else if (Blocks().count(name)) {
      Break(false);
    }
    return true;
  }

  void Leave(xmlNodePtr n) {
    std::string name = Name(n);
    if (name == "pre") {
      --pre_;
      Break(false);
    } else if (name == "ul" || name == "ol") {
      if (!lists_.empty()) lists_.pop_back();
      Break(false);
    } else if (name == "table") {
      if (nestedTables_ > 0) --nestedTables_;
      else out_->EndTable();
    } else if (name == "tr") {
      if (nestedTables_ == 0) out_->EndRow();
    } else if (name == "td" || name == "th" || name == "li" || Blocks().count(name) ||
               (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
      Break(false);
    }
    Pop();
  }

  // The end of a block: the open paragraph ends (and a page break follows
  // when asked).
  void Break(bool page) {
    if (page) out_->PageBreak();
    else out_->EndParagraph();
    space_ = false;
    started_ = false;
  }

  void Push(bool hidden) {
    bool was = !hidden_.empty() && hidden_.back();
    if (hidden && !was && space_ && started_) {
      out_->Text(" ");  // the space before hidden text is visible text
      space_ = false;
    }
    hidden_.push_back(hidden || was);
    out_->SetHidden(hidden_.back());
  }
  void Pop() {
    if (!hidden_.empty()) hidden_.pop_back();
    out_->SetHidden(!hidden_.empty() && hidden_.back());
  }

  struct List {
    bool ordered;
    int next;
  };
  xmlDocPtr doc_;
  const HtmlWalkSettings &settings_;
  DocumentBuilder *out_;
  std::string *title_;
  std::map<std::string, xmlNodePtr> ids_;
  std::set<xmlNodePtr> notes_;
  std::vector<List> lists_;
  std::vector<bool> hidden_;
  int pre_ = 0, noteDepth_ = 0, nestedTables_ = 0;
  bool space_ = false, started_ = false, firstCell_ = false;
};

}  // namespace

std::string ElementText(xmlNodePtr node) {
  std::string out;
  bool space = false;
  std::vector<xmlNodePtr> stack{node};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
      Collapse(reinterpret_cast<const char *>(n->content), &out, &space);
    if (n->type == XML_ELEMENT_NODE || n == node)
      for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
  }
  return out;
}

std::map<std::string, std::string> NotesOf(xmlDocPtr doc) {
  std::map<std::string, std::string> notes;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  std::vector<xmlNodePtr> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    if (n->type != XML_ELEMENT_NODE) continue;
    if (IsNoteTarget(n)) {
      std::string id = Attribute(n, "id");
      if (!id.empty()) notes.emplace(id, ElementText(n));
      continue;
    }
    for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
  }
  return notes;
}

void WalkHtml(xmlDocPtr doc, const HtmlWalkSettings &settings, DocumentBuilder *out,
              std::string *title) {
  Walk(doc, settings, out, title).Run();
}

}  // namespace tool
