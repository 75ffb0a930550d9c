#include "tool/readers/html_walker.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace tool {
namespace {

constexpr size_t kStoredHeadings = 512;       // texts kept a page (a database keeps 255 marks)
constexpr size_t kHeadingBytes = 256;         // of a heading's text
constexpr uint64_t kMaxNoteBytes = 8u << 20;  // of all notes' texts of a page
constexpr size_t kMaxStyleBytes = 1u << 20;   // of a page's <style> text
constexpr size_t kMaxListIndent = 8;          // levels of a bullet's indent

// The elements the readings tell apart, looked up once an element.
enum class Tag : uint8_t {
  kOther,
  kA,
  kArticle,
  kAside,
  kBr,
  kDel,
  kFigcaption,
  kFigure,
  kFooter,
  kHead,
  kHeader,
  kHr,
  kImage,
  kImg,
  kLi,
  kMain,
  kNav,
  kNoscript,
  kOl,
  kPre,
  kS,
  kScript,
  kSection,
  kStrike,
  kStyle,
  kTable,
  kTd,
  kTemplate,
  kTh,
  kTitle,
  kTr,
  kUl,
  kP,
  kDiv,
  kBlockquote,
  kDt,
  kDd,
  kAddress,
  kCenter,
  kDl,
  kBody,
  kCaption,
  kH1,
  kH2,
  kH3,
  kH4,
  kH5,
  kH6,
};

Tag TagOf(const std::string &name) {
  static const std::unordered_map<std::string, Tag> kTags = {
      {"a", Tag::kA},
      {"article", Tag::kArticle},
      {"aside", Tag::kAside},
      {"br", Tag::kBr},
      {"del", Tag::kDel},
      {"figcaption", Tag::kFigcaption},
      {"figure", Tag::kFigure},
      {"footer", Tag::kFooter},
      {"head", Tag::kHead},
      {"header", Tag::kHeader},
      {"hr", Tag::kHr},
      {"image", Tag::kImage},
      {"img", Tag::kImg},
      {"li", Tag::kLi},
      {"main", Tag::kMain},
      {"nav", Tag::kNav},
      {"noscript", Tag::kNoscript},
      {"ol", Tag::kOl},
      {"pre", Tag::kPre},
      {"s", Tag::kS},
      {"script", Tag::kScript},
      {"section", Tag::kSection},
      {"strike", Tag::kStrike},
      {"style", Tag::kStyle},
      {"table", Tag::kTable},
      {"td", Tag::kTd},
      {"template", Tag::kTemplate},
      {"th", Tag::kTh},
      {"title", Tag::kTitle},
      {"tr", Tag::kTr},
      {"ul", Tag::kUl},
      {"p", Tag::kP},
      {"div", Tag::kDiv},
      {"blockquote", Tag::kBlockquote},
      {"dt", Tag::kDt},
      {"dd", Tag::kDd},
      {"address", Tag::kAddress},
      {"center", Tag::kCenter},
      {"dl", Tag::kDl},
      {"body", Tag::kBody},
      {"caption", Tag::kCaption},
      {"h1", Tag::kH1},
      {"h2", Tag::kH2},
      {"h3", Tag::kH3},
      {"h4", Tag::kH4},
      {"h5", Tag::kH5},
      {"h6", Tag::kH6},
  };
  auto found = kTags.find(name);
  return found == kTags.end() ? Tag::kOther : found->second;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether a space-separated list holds word.
bool HasWord(const std::string &list, const char *word) {
  size_t n = std::strlen(word);
  for (size_t at = 0; at < list.size();) {
    while (at < list.size() && IsSpace(list[at])) ++at;
    size_t end = at;
    while (end < list.size() && !IsSpace(list[end])) ++end;
    if (end - at == n && strncasecmp(list.data() + at, word, n) == 0) return true;
    at = end;
  }
  return false;
}

// epub:type and role together: the words that name what an element is.
std::string Types(const Attributes &a) {
  return a.empty() ? std::string() : a.Get("epub:type") + " " + a.Get("role");
}

bool IsNote(const std::string &types) {
  for (const char *w : {"footnote", "endnote", "rearnote", "note", "doc-footnote", "doc-endnote"})
    if (HasWord(types, w)) return true;
  return false;
}

bool IsNoteList(const std::string &types) {
  for (const char *w : {"footnotes", "endnotes", "rearnotes", "doc-endnotes", "doc-footnotes"})
    if (HasWord(types, w)) return true;
  return false;
}

bool IsNoteRef(const std::string &types) {
  return HasWord(types, "noteref") || HasWord(types, "doc-noteref");
}

bool IsBackLink(const Attributes &a) {
  std::string types = Types(a);
  return HasWord(types, "backlink") || HasWord(types, "doc-backlink") ||
         HasWord(a.Get("class"), "footnote-back") || HasWord(a.Get("class"), "footnote-backref");
}

// A heading's own link to itself (Sphinx's "¶").
bool IsPermalink(const Attributes &a) { return HasWord(a.Get("class"), "headerlink"); }

int HeadingLevel(Tag tag) {
  return tag >= Tag::kH1 && tag <= Tag::kH6 ? static_cast<int>(tag) - static_cast<int>(Tag::kH1) + 1
                                            : 0;
}

bool IsBlock(Tag tag) {
  switch (tag) {
    case Tag::kP:
    case Tag::kDiv:
    case Tag::kSection:
    case Tag::kArticle:
    case Tag::kBlockquote:
    case Tag::kDt:
    case Tag::kDd:
    case Tag::kFigure:
    case Tag::kFigcaption:
    case Tag::kHeader:
    case Tag::kFooter:
    case Tag::kMain:
    case Tag::kAside:
    case Tag::kAddress:
    case Tag::kCenter:
    case Tag::kNav:
    case Tag::kUl:
    case Tag::kOl:
    case Tag::kDl:
    case Tag::kBody:
    case Tag::kCaption: return true;
    default: return false;
  }
}

bool IsSection(Tag tag) {
  return tag == Tag::kArticle || tag == Tag::kSection || tag == Tag::kAside || tag == Tag::kMain;
}

// A CSS declaration's text, compact and lower-cased, holds "needle".
bool Declares(const std::string &text, const char *needle) {
  std::string compact;
  for (char c : text)
    if (!IsSpace(c)) compact += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return compact.find(needle) != std::string::npos;
}

// Left out of the book, with all it holds.
bool Skipped(Tag tag, const Attributes &a, int sections) {
  if (tag == Tag::kHead || tag == Tag::kScript || tag == Tag::kStyle || tag == Tag::kNoscript ||
      tag == Tag::kTemplate || tag == Tag::kNav)
    return true;
  if ((tag == Tag::kHeader || tag == Tag::kFooter) && sections == 0) return true;
  std::string role = a.Get("role");
  for (const char *w : {"navigation", "banner", "contentinfo", "search"})
    if (HasWord(role, w)) return true;
  // DocBook's Prev, Up, Home and Next tables above and below every page
  // of a site: a book read with --follow-links had them once a page.
  std::string classes = a.Get("class");
  return tag == Tag::kDiv && (HasWord(classes, "navheader") || HasWord(classes, "navfooter"));
}

bool MatchesRule(const std::string &name, const Attributes &a, const HidingRules &rules) {
  if (rules.empty()) return false;
  if (rules.tags.count(name)) return true;
  if (const std::string *id = a.Find("id"); id && rules.ids.count(*id)) return true;
  const std::string *classes = a.Find("class");
  if (!classes) return false;
  for (const auto &[tag, needed] : rules.classed) {
    if (!tag.empty() && tag != name) continue;
    bool all = true;
    for (const std::string &c : needed) all = all && HasWord(*classes, c.c_str());
    if (all) return true;
  }
  return false;
}

bool Hidden(Tag tag, const std::string &name, const Attributes &a, const HidingRules &rules) {
  if (tag == Tag::kDel || tag == Tag::kS || tag == Tag::kStrike || a.Has("hidden")) return true;
  std::string style = a.Get("style");
  if (!style.empty() && (Declares(style, "display:none") || Declares(style, "visibility:hidden")))
    return true;
  if (a.empty() && rules.tags.empty()) return false;
  return MatchesRule(name, a, rules);
}

// Text with its white space collapsed onto out, up to cap bytes; *space
// carries a pending space between pieces.
void Gather(std::string_view text, std::string *out, bool *space, size_t cap) {
  for (char c : text) {
    if (IsSpace(c)) {
      *space = true;
      continue;
    }
    if (out->size() >= cap) return;
    if (*space && !out->empty()) out->push_back(' ');
    *space = false;
    out->push_back(c);
  }
}

// One selector of a rule: "p", ".a", "#b", "div.a.b"; others (combinators,
// attributes, pseudo-classes) are not followed.
void AddSelector(const std::string &selector, HidingRules *rules) {
  size_t first = selector.find_first_not_of(" \t\r\n\f");
  if (first == std::string::npos) return;
  size_t last = selector.find_last_not_of(" \t\r\n\f");
  std::string sel = selector.substr(first, last + 1 - first);
  for (char c : sel)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '#' || c == '-' ||
          c == '_'))
      return;
  if (sel[0] == '#') {
    if (sel.find_first_of(".#", 1) == std::string::npos) rules->ids.insert(sel.substr(1));
    return;
  }
  if (sel.find('#') != std::string::npos) return;
  size_t dot = sel.find('.');
  std::string tag = Lower(sel.substr(0, dot));
  if (dot == std::string::npos) {
    rules->tags.insert(tag);
    return;
  }
  std::vector<std::string> classes;
  for (size_t at = dot; at != std::string::npos && at < sel.size();) {
    size_t next = sel.find('.', at + 1);
    std::string c =
        sel.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (c.empty()) return;
    classes.push_back(c);
    at = next;
  }
  rules->classed.emplace_back(tag, classes);
}

}  // namespace

void AddHidingRules(const std::string &css, HidingRules *rules) {
  // Comments out first.
  std::string text;
  for (size_t at = 0; at < css.size();) {
    size_t open = css.find("/*", at);
    text.append(css, at, open == std::string::npos ? std::string::npos : open - at);
    if (open == std::string::npos) break;
    size_t close = css.find("*/", open + 2);
    at = close == std::string::npos ? css.size() : close + 2;
  }
  size_t at = 0;
  while (at < text.size()) {
    size_t brace = text.find_first_of("{;", at);
    if (brace == std::string::npos) break;
    if (text[brace] == ';') {  // @import and the like
      at = brace + 1;
      continue;
    }
    std::string selectors = text.substr(at, brace - at);
    // The block, to its matching brace (an at-rule's holds rules).
    int depth = 1;
    size_t end = brace + 1;
    while (end < text.size() && depth > 0) {
      if (text[end] == '{') ++depth;
      else if (text[end] == '}') --depth;
      ++end;
    }
    std::string block = text.substr(brace + 1, end - brace - 2 > 0 ? end - brace - 2 : 0);
    at = end;
    if (selectors.find('@') != std::string::npos) continue;  // @media and the like
    if (!Declares(block, "display:none") && !Declares(block, "visibility:hidden")) continue;
    for (size_t s = 0; s <= selectors.size();) {
      size_t comma = selectors.find(',', s);
      AddSelector(selectors.substr(s, comma == std::string::npos ? std::string::npos : comma - s),
                  rules);
      if (comma == std::string::npos) break;
      s = comma + 1;
    }
  }
}

// ---- The first reading ------------------------------------------------

struct PageScan::State {
  explicit State(const HtmlWalkSettings &s) : settings(s) {}
  const HtmlWalkSettings &settings;
  PageFacts facts;
  std::set<std::string> referenced;  // the ids that references seen so far point at
  // What each open element began (popped at its end).
  enum : uint8_t {
    kTitle = 1,
    kStyle = 2,
    kHeading = 4,
    kTable = 8,
    kRow = 16,
    kFigure = 32,
    kNote = 64,
    kBackLink = 128
  };
  std::vector<uint8_t> frames;
  bool titleSeen = false, titleSpace = false;
  std::string h1;
  int inTitle = 0, inStyle = 0;
  std::string css;
  int heading = -1;  // the heading whose text is gathered
  bool headingSpace = false;
  struct Table {
    size_t ordinal;
    int rows, cells;
  };
  std::vector<Table> tables;
  std::vector<size_t> figures;
  struct Capture {
    std::string id;
    NoteText text;
    size_t depth;
    bool space = false;
  };
  std::vector<Capture> captures;
  int backLinks = 0;

  void NoteBreak() {
    for (Capture &c : captures)
      if (!c.text.paragraphs.back().empty()) c.text.paragraphs.emplace_back();
  }
};

PageScan::PageScan(const HtmlWalkSettings &settings) : s_(std::make_unique<State>(settings)) {}
PageScan::~PageScan() = default;

void PageScan::StartElement(const std::string &name, const Attributes &a) {
  State &s = *s_;
  Tag tag = TagOf(name);
  uint8_t flags = 0;
  if (tag == Tag::kTitle && !s.titleSeen) {
    s.titleSeen = true;
    ++s.inTitle;
    flags |= State::kTitle;
  } else if (tag == Tag::kStyle) {
    ++s.inStyle;
    flags |= State::kStyle;
  } else if (HeadingLevel(tag) > 0) {
    // Every heading counts (the second reading counts them all); the
    // first ones keep their text, the outermost of nested ones gathers it.
    if (s.facts.headings.size() < kStoredHeadings) {
      s.facts.headings.emplace_back();
      if (s.heading < 0) {
        s.heading = static_cast<int>(s.facts.headings.size() - 1);
        s.headingSpace = false;
        flags |= State::kHeading;
      }
    }
  } else if (tag == Tag::kTable) {
    flags |= State::kTable;
    s.tables.push_back({s.facts.columns.size(), 0, 0});
    s.facts.columns.push_back(1);
  } else if (tag == Tag::kTr && !s.tables.empty()) {
    flags |= State::kRow;
    ++s.tables.back().rows;
  } else if ((tag == Tag::kTd || tag == Tag::kTh) && !s.tables.empty() &&
             s.tables.back().rows == 1) {
    ++s.tables.back().cells;
  } else if (tag == Tag::kFigure) {
    flags |= State::kFigure;
    s.figures.push_back(s.facts.captioned.size());
    s.facts.captioned.push_back(false);
  } else if (tag == Tag::kFigcaption && !s.figures.empty()) {
    s.facts.captioned[s.figures.back()] = true;
  }
  std::string types = Types(a);
  if (tag == Tag::kA) {
    std::string href = a.Get("href");
    if (IsNoteRef(types) && href.size() > 1 && href[0] == '#') s.referenced.insert(href.substr(1));
    if (s.settings.collectLinks && !href.empty()) s.facts.links.push_back(href);
  }
  if (tag == Tag::kA && !a.empty() && (IsPermalink(a) || (!s.captures.empty() && IsBackLink(a)))) {
    flags |= State::kBackLink;  // no text of a heading's or a note's
    ++s.backLinks;
  }
  if (!s.captures.empty()) {
    if (IsBlock(tag) || tag == Tag::kLi || tag == Tag::kBr || HeadingLevel(tag)) s.NoteBreak();
  }
  if (const std::string *id = a.Find("id"); id && !id->empty() &&
                                            (IsNote(types) || s.referenced.count(*id)) &&
                                            !s.facts.notes.count(*id)) {
    flags |= State::kNote;
    s.captures.push_back({*id, NoteText{{std::string()}}, s.frames.size()});
  }
  s.frames.push_back(flags);
}

void PageScan::EndElement(const std::string &name) {
  State &s = *s_;
  Tag tag = TagOf(name);
  if (s.frames.empty()) return;
  uint8_t flags = s.frames.back();
  s.frames.pop_back();
  if (flags & State::kTitle) --s.inTitle;
  if (flags & State::kStyle) {
    --s.inStyle;
    AddHidingRules(s.css, &s.facts.rules);
    s.css.clear();
  }
  if (flags & State::kHeading) {
    if (tag == Tag::kH1 && s.h1.empty() && s.heading >= 0 &&
        static_cast<size_t>(s.heading) < s.facts.headings.size())
      s.h1 = s.facts.headings[static_cast<size_t>(s.heading)];
    s.heading = -1;
  }
  if (flags & State::kTable) s.tables.pop_back();
  if ((flags & State::kRow) && !s.tables.empty() && s.tables.back().rows == 1)
    s.facts.columns[s.tables.back().ordinal] =
        static_cast<uint8_t>(std::clamp(s.tables.back().cells, 1, 255));
  if (flags & State::kFigure) s.figures.pop_back();
  if (flags & State::kBackLink) --s.backLinks;
  if (!s.captures.empty() && (IsBlock(tag) || tag == Tag::kLi || HeadingLevel(tag))) s.NoteBreak();
  if (flags & State::kNote) {
    State::Capture c = std::move(s.captures.back());
    s.captures.pop_back();
    auto &p = c.text.paragraphs;
    p.erase(std::remove(p.begin(), p.end(), std::string()), p.end());
    s.facts.notes.emplace(c.id, std::move(c.text));
  }
}

void PageScan::Characters(std::string_view text) {
  State &s = *s_;
  if (s.inStyle > 0) {
    if (s.css.size() < kMaxStyleBytes) s.css.append(text.substr(0, kMaxStyleBytes - s.css.size()));
    return;
  }
  if (s.inTitle > 0) Gather(text, &s.facts.title, &s.titleSpace, kHeadingBytes);
  if (s.backLinks > 0) return;
  if (s.heading >= 0 && static_cast<size_t>(s.heading) < s.facts.headings.size())
    Gather(text, &s.facts.headings[static_cast<size_t>(s.heading)], &s.headingSpace, kHeadingBytes);
  for (State::Capture &c : s.captures) {
    if (s.facts.noteBytes >= kMaxNoteBytes) {
      s.facts.notesCut = true;
      break;
    }
    std::string &p = c.text.paragraphs.back();
    size_t before = p.size();
    Gather(text, &p, &c.space, std::string::npos);
    s.facts.noteBytes += p.size() - before;
  }
}

PageFacts PageScan::TakeFacts() {
  State &s = *s_;
  if (s.facts.title.empty()) s.facts.title = s.h1;
  return std::move(s.facts);
}

// ---- The second reading -----------------------------------------------

struct PageWalk::State {
  State(const PageFacts &f, const HtmlWalkSettings &s, DocumentBuilder *o)
      : facts(f), settings(s), out(o) {}
  const PageFacts &facts;
  const HtmlWalkSettings &settings;
  DocumentBuilder *out;
  enum : uint16_t {
    kSkip = 1,
    kHidden = 2,
    kBlock = 4,
    kLine = 8,
    kPre = 16,
    kList = 32,
    kTable = 64,
    kNestedTable = 128,
    kRow = 256,
    kFigure = 512,
    kSection = 1024
  };
  std::vector<uint16_t> frames;
  size_t skipUntil = 0;  // the depth whose end ends a left-out subtree (0: none)
  int hidden = 0, pre = 0, sections = 0, nestedTables = 0;
  struct List {
    bool ordered;
    int next;
  };
  std::vector<List> lists;
  std::vector<bool> figures;  // each open figure: has a caption
  size_t headings = 0, tables = 0, figureCount = 0;
  bool space = false, started = false, firstCell = false;

  bool skipping() const { return skipUntil > 0; }

  // The end of a block or a line: the open paragraph ends; a block's end
  // also asks for space before the next one, a page break for a page.
  enum class Break { kLine, kBlock, kPage };
  void End(Break kind) {
    if (kind == Break::kPage) out->PageBreak();
    else out->EndParagraph();
    if (kind != Break::kLine) out->Separate();
    space = false;
    started = false;
  }

  void Text(std::string_view text) {
    if (pre > 0) {
      // Lines kept as they are, a paragraph each.
      for (size_t at = 0;;) {
        size_t nl = text.find('\n', at);
        out->Text(text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
        if (nl == std::string_view::npos) break;
        out->EndParagraph();
        out->StartParagraph();
        at = nl + 1;
      }
      return;
    }
    bool lead = !text.empty() && IsSpace(text[0]);
    std::string collapsed;
    bool trailing = false;
    Gather(text, &collapsed, &trailing, std::string::npos);
    if ((space || lead) && started && !collapsed.empty()) collapsed.insert(0, " ");
    space = collapsed.empty() ? (space || lead) : trailing;
    if (!collapsed.empty()) {
      out->Text(collapsed);
      started = true;
    }
  }

  void PushHidden() {
    if (hidden == 0 && space && started) {
      out->Text(" ");  // the space before hidden text is visible text
      space = false;
    }
    ++hidden;
    out->SetHidden(true);
  }
  void PopHidden() {
    if (hidden > 0) --hidden;
    out->SetHidden(hidden > 0);
  }

  void Note(const NoteText &note) {
    out->StartNote();
    for (const std::string &p : note.paragraphs) {
      out->StartParagraph();
      out->Text(p);
      out->EndParagraph();
    }
    out->EndNote();
    started = true;  // the reference's number is text: a space after it is kept
  }

  const NoteText *NoteOf(const std::string &href) const {
    if (href.size() > 1 && href[0] == '#') {
      auto found = facts.notes.find(href.substr(1));
      return found == facts.notes.end() ? nullptr : &found->second;
    }
    return settings.otherNote && !href.empty() ? settings.otherNote(href) : nullptr;
  }

  void Image(const Attributes &a) {
    if (settings.images == ImageMode::kNone) return;
    std::string src = a.Get("src");
    if (src.empty()) src = a.Get("xlink:href");
    std::string alt = a.Get("alt");
    if (!figures.empty() && figures.back()) alt.clear();  // its caption tells it
    if (settings.images == ImageMode::kAlt) {
      Text(alt);
      return;
    }
    out->Image(DocumentBuilder::KindOf(src), alt);
    started = true;
  }

  // What an element does where it starts; the flags its end undoes.
  uint16_t Start(Tag tag, const std::string &name, const Attributes &a);
  uint16_t Element(Tag tag, const Attributes &a, const std::string &types);
  // The elements that do more than a line or two, each with its flags.
  uint16_t Heading(int level);
  uint16_t Item();
  uint16_t Table();
  uint16_t Cell();
  uint16_t Link(const Attributes &a, const std::string &types);  // kSkip: its text left out
  uint16_t Figure();
  void Finish(uint16_t flags, const std::string &name);
};

uint16_t PageWalk::State::Start(Tag tag, const std::string &name, const Attributes &a) {
  std::string types = Types(a);
  const std::string *id = a.Find("id");
  if (Skipped(tag, a, sections) || IsNoteList(types) ||
      (id && facts.notes.count(*id)))  // a note: told where it is referenced
    return kSkip;
  uint16_t flags = 0;
  if (IsSection(tag)) {
    ++sections;
    flags |= kSection;
  }
  std::string style = a.Get("style");
  if (Declares(style, "page-break-before:always") || Declares(style, "break-before:page"))
    End(Break::kPage);
  if (id && !id->empty()) {
    auto range = settings.marks.equal_range(*id);
    if (range.first != range.second) {
      End(Break::kBlock);
      for (; range.first != range.second; ++range.first) out->Bookmark(range.first->second);
    }
  }
  if (Hidden(tag, name, a, facts.rules)) {
    PushHidden();
    flags |= kHidden;
  }
  return flags | Element(tag, a, types);
}

// What each kind of element does where it starts.
uint16_t PageWalk::State::Element(Tag tag, const Attributes &a, const std::string &types) {
  uint16_t flags = 0;
  if (int level = HeadingLevel(tag); level > 0) {
    flags = Heading(level);
  } else if (tag == Tag::kBr) {
    out->LineBreak();
    space = started = false;  // the white space after a line break is not text
  } else if (tag == Tag::kHr) {
    End(Break::kPage);
  } else if (tag == Tag::kPre) {
    End(Break::kBlock);
    ++pre;
    flags |= kPre;
  } else if (tag == Tag::kLi) {
    flags = Item();
  } else if (tag == Tag::kUl || tag == Tag::kOl) {
    End(Break::kBlock);
    lists.push_back({tag == Tag::kOl, 1});
    flags |= kList;
  } else if (tag == Tag::kTable) {
    flags = Table();
  } else if (tag == Tag::kTr) {
    if (nestedTables == 0) out->StartRow();
    firstCell = true;
    flags |= kRow;
  } else if (tag == Tag::kTd || tag == Tag::kTh) {
    flags = Cell();
  } else if (tag == Tag::kImg || tag == Tag::kImage) {
    Image(a);
  } else if (tag == Tag::kA) {
    flags = Link(a, types);
  } else if (tag == Tag::kFigure) {
    flags = Figure();
  } else if (IsBlock(tag)) {
    End(Break::kBlock);
    flags |= kBlock;
  }
  return flags;
}

uint16_t PageWalk::State::Heading(int level) {
  size_t ordinal = headings - 1;  // counted by StartElement
  End(Break::kBlock);
  if (level <= settings.bookmarkLevel && level >= settings.minBookmarkLevel && hidden == 0) {
    if (ordinal < facts.headings.size()) {
      if (!facts.headings[ordinal].empty()) out->Bookmark(facts.headings[ordinal]);
    } else {
      out->Bookmark("-");  // past what is kept: counted as dropped
    }
  }
  return kBlock;
}

uint16_t PageWalk::State::Item() {
  End(Break::kLine);
  size_t depth = lists.empty() ? 0 : std::min(lists.size() - 1, kMaxListIndent);
  std::string bullet(2 * depth, ' ');
  if (!lists.empty() && lists.back().ordered) bullet += std::to_string(lists.back().next++) + ". ";
  else bullet += "\xE2\x80\xA2 ";
  out->Text(bullet);
  started = false;
  return kLine;
}

uint16_t PageWalk::State::Table() {
  size_t ordinal = tables - 1;  // counted by StartElement
  End(Break::kBlock);
  if (out->inTable()) {
    ++nestedTables;
    return kNestedTable;
  }
  out->StartTable(ordinal < facts.columns.size() ? facts.columns[ordinal] : 1);
  return kTable;
}

uint16_t PageWalk::State::Cell() {
  if (nestedTables == 0 && !firstCell) out->NextCell();
  firstCell = false;
  out->StartParagraph();
  space = started = false;
  return kLine;
}

uint16_t PageWalk::State::Link(const Attributes &a, const std::string &types) {
  if (IsBackLink(a) || IsPermalink(a)) return kSkip;
  if (IsNoteRef(types)) {
    if (const NoteText *note = NoteOf(a.Get("href"))) {
      Note(*note);
      return kSkip;  // the reference's own text: the filter writes its number
    }
  }
  return 0;
}

uint16_t PageWalk::State::Figure() {
  size_t ordinal = figureCount - 1;  // counted by StartElement
  figures.push_back(ordinal < facts.captioned.size() && facts.captioned[ordinal]);
  End(Break::kBlock);
  return kFigure | kBlock;
}

void PageWalk::State::Finish(uint16_t flags, const std::string &) {
  if (flags & kPre) {
    --pre;
    End(Break::kBlock);
  }
  if (flags & kList) {
    if (!lists.empty()) lists.pop_back();
    End(Break::kBlock);
  }
  if (flags & kNestedTable) --nestedTables;
  if (flags & kTable) {
    out->EndTable();
    out->Separate();
  }
  if ((flags & kRow) && nestedTables == 0) out->EndRow();
  if (flags & kFigure) figures.pop_back();
  if (flags & kLine) End(Break::kLine);
  if (flags & kBlock) End(Break::kBlock);
  if (flags & kHidden) PopHidden();
  if (flags & kSection) --sections;
}

PageWalk::PageWalk(const PageFacts &facts, const HtmlWalkSettings &settings, DocumentBuilder *out)
    : s_(std::make_unique<State>(facts, settings, out)) {
  for (auto range = settings.marks.equal_range(""); range.first != range.second; ++range.first)
    out->Bookmark(range.first->second);
}
PageWalk::~PageWalk() = default;

void PageWalk::StartElement(const std::string &name, const Attributes &a) {
  State &s = *s_;
  Tag tag = TagOf(name);
  // Counted everywhere, as the first reading counts them.
  if (HeadingLevel(tag) > 0) ++s.headings;
  else if (tag == Tag::kTable) ++s.tables;
  else if (tag == Tag::kFigure) ++s.figureCount;
  if (s.skipping()) {
    s.frames.push_back(0);
    return;
  }
  uint16_t flags = s.Start(tag, name, a);
  s.frames.push_back(flags);
  if (flags & State::kSkip) s.skipUntil = s.frames.size();
  if (s.out->full()) stop = true;
}

void PageWalk::EndElement(const std::string &name) {
  State &s = *s_;
  if (s.frames.empty()) return;
  uint16_t flags = s.frames.back();
  size_t depth = s.frames.size();
  s.frames.pop_back();
  if (s.skipping()) {
    if (depth == s.skipUntil) {
      s.skipUntil = 0;
      s.Finish(flags & ~State::kSkip, name);
    }
    return;
  }
  s.Finish(flags, name);
}

void PageWalk::Characters(std::string_view text) {
  State &s = *s_;
  if (s.skipping() || s.frames.empty()) return;
  s.Text(text);
  if (s.out->full()) stop = true;
}

}  // namespace tool
