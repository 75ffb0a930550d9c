#include "tool/readers/markup.h"

#include <iconv.h>
#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "tool/text/utf8.h"

namespace tool {
namespace {

constexpr size_t kChunk = 1 << 16;
constexpr size_t kHeadLimit = 1 << 20;  // how far into a page its DOCTYPE is looked for
constexpr char kOpsNamespace[] = "http://www.idpf.org/2007/ops";

struct ParserFree {
  void operator()(xmlParserCtxtPtr ctxt) const {
    if (!ctxt) return;
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);  // the DTD's entities, no content
    ctxt->myDoc = nullptr;
    if (ctxt->html) htmlFreeParserCtxt(ctxt);
    else xmlFreeParserCtxt(ctxt);
  }
};
using Parser = std::unique_ptr<xmlParserCtxt, ParserFree>;

// An entity libxml2 is handed for a reference the document does not
// declare: "predefined", so that its text is written out as it stands,
// like &amp;'s.
struct AnsweredEntity {
  xmlEntity entity;
  std::string name, content;
};

// What the callbacks share, kept in the context's _private (the callbacks
// are handed the context itself, as libxml2's own SAX2 handlers need).
struct Session {
  MarkupSink *sink = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;
  Attributes attributes;
  std::string name;
  size_t depth = 0;
  bool tooDeep = false;
  std::string limit;  // a bound the page passed, said as the error
  std::string firstError;
  std::vector<std::string> refused;  // external entities referenced, not loaded
  // Entities the document does not declare, answered from HTML's table (or
  // as the reference's own text), kept for the parse: libxml2 holds on to
  // what getEntity returns.
  std::map<std::string, std::unique_ptr<AnsweredEntity>> answered;
  std::vector<std::string> undeclared;  // references neither the page nor HTML defines
};

Session *Of(void *ctx) {
  return static_cast<Session *>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

std::string Lower(const char *s) {
  std::string out = s ? s : "";
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void Stop(void *ctx, Session *s) {
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
  if (s->ctxt && s->ctxt != ctx) xmlStopParser(s->ctxt);
}

// Depth first: nesting past the limit ends the parse with an error.
bool Enter(void *ctx, Session *s) {
  if (++s->depth <= kMaxMarkupDepth) return true;
  s->tooDeep = true;
  Stop(ctx, s);
  return false;
}

void After(void *ctx, Session *s) {
  if (s->sink->stop) Stop(ctx, s);
}

void XmlStart(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *, int,
              const xmlChar **, int count, int, const xmlChar **attributes) {
  Session *s = Of(ctx);
  if (!Enter(ctx, s)) return;
  s->attributes.Clear();
  for (int i = 0; i < count; ++i) {
    const xmlChar **a = attributes + 5 * i;  // local name, prefix, URI, value, value end
    std::string name = reinterpret_cast<const char *>(a[0]);
    if (a[2] && std::strcmp(reinterpret_cast<const char *>(a[2]), kOpsNamespace) == 0)
      name = "epub:" + name;
    else if (a[1]) name = std::string(reinterpret_cast<const char *>(a[1])) + ":" + name;
    s->attributes.Add(std::move(name), std::string(reinterpret_cast<const char *>(a[3]),
                                                   static_cast<size_t>(a[4] - a[3])));
  }
  s->name = Lower(reinterpret_cast<const char *>(localname));
  s->sink->StartElement(s->name, s->attributes);
  After(ctx, s);
}

void XmlEnd(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *) {
  Session *s = Of(ctx);
  if (s->depth > 0) --s->depth;
  s->sink->EndElement(Lower(reinterpret_cast<const char *>(localname)));
  After(ctx, s);
}

void HtmlStart(void *ctx, const xmlChar *name, const xmlChar **attributes) {
  Session *s = Of(ctx);
  if (!Enter(ctx, s)) return;
  s->attributes.Clear();
  for (const xmlChar **a = attributes; a && a[0]; a += 2)
    s->attributes.Add(Lower(reinterpret_cast<const char *>(a[0])),
                      a[1] ? reinterpret_cast<const char *>(a[1]) : "");
  s->name = Lower(reinterpret_cast<const char *>(name));
  s->sink->StartElement(s->name, s->attributes);
  After(ctx, s);
}

void HtmlEnd(void *ctx, const xmlChar *name) {
  Session *s = Of(ctx);
  if (s->depth > 0) --s->depth;
  s->sink->EndElement(Lower(reinterpret_cast<const char *>(name)));
  After(ctx, s);
}

void Characters(void *ctx, const xmlChar *text, int length) {
  Session *s = Of(ctx);
  if (length <= 0) return;
  s->sink->Characters(
      std::string_view(reinterpret_cast<const char *>(text), static_cast<size_t>(length)));
  After(ctx, s);
}

// The first error, as "line N: message".
void Error(void *ctx, xmlErrorPtr error) {
  if (!ctx || !error || error->level < XML_ERR_ERROR) return;
  Session *s = Of(ctx);
  if (!s || !s->firstError.empty()) return;
  std::string message = error->message ? error->message : "unknown error";
  for (char &c : message)
    if (c == '\n') c = ' ';
  while (!message.empty() && message.back() == ' ') message.pop_back();
  s->firstError = "line " + std::to_string(error->line) + ": " + message;
}

// How many distinct undeclared references a document is answered for;
// past it they are left out (a page cannot make us keep a million names).
constexpr size_t kMostAnswered = 4096;

// A reference the document does not declare: the character HTML names so
// (XHTML 1.0 and 1.1 pages, EPUB 2 chapters, use &eacute; and &nbsp; on the
// strength of a DTD that is never loaded), else the reference as written,
// as an HTML reader keeps it, and said.
xmlEntityPtr Answer(Session *s, const xmlChar *name) {
  std::string key = reinterpret_cast<const char *>(name);
  if (auto it = s->answered.find(key); it != s->answered.end()) return &it->second->entity;
  if (s->answered.size() >= kMostAnswered) return nullptr;
  auto answer = std::make_unique<AnsweredEntity>();
  answer->name = key;
  if (const htmlEntityDesc *html = htmlEntityLookup(name)) {
    utf8::Append(html->value, &answer->content);
  } else {
    answer->content = "&" + key + ";";
    if (s->undeclared.size() < 16) s->undeclared.push_back(key);
  }
  xmlEntity &e = answer->entity;
  std::memset(&e, 0, sizeof e);
  e.type = XML_ENTITY_DECL;
  e.etype = XML_INTERNAL_PREDEFINED_ENTITY;
  e.name = reinterpret_cast<const xmlChar *>(answer->name.c_str());
  e.content = reinterpret_cast<xmlChar *>(answer->content.data());
  e.length = static_cast<int>(answer->content.size());
  xmlEntityPtr out = &e;
  s->answered.emplace(key, std::move(answer));
  return out;
}

// Declared entities are looked up in the document's own DTD; an external
// one is treated as undeclared, so that nothing is ever loaded; one not
// declared at all is answered from HTML's entities.
xmlEntityPtr GetEntity(void *ctx, const xmlChar *name) {
  xmlEntityPtr entity = xmlSAX2GetEntity(ctx, name);
  Session *s = Of(ctx);
  if (entity && entity->etype != XML_INTERNAL_GENERAL_ENTITY &&
      entity->etype != XML_INTERNAL_PREDEFINED_ENTITY) {
    std::string refused = reinterpret_cast<const char *>(name);
    if (s && s->refused.size() < 16 &&
        std::find(s->refused.begin(), s->refused.end(), refused) == s->refused.end())
      s->refused.push_back(refused);
    return nullptr;
  }
  if (!entity && s && name) return Answer(s, name);
  return entity;
}

xmlParserInputPtr NoEntity(void *, const xmlChar *, const xmlChar *) { return nullptr; }

void NoMessage(void *, const char *, ...) {}

xmlParserInputPtr RefuseLoad(const char *, const char *, xmlParserCtxtPtr) { return nullptr; }

Parser NewParser(MarkupKind kind, const char *first, int size, xmlSAXHandler *sax,
                 const std::string &encoding) {
  std::memset(sax, 0, sizeof *sax);
  xmlParserCtxtPtr ctxt = nullptr;
  if (kind == MarkupKind::kXml) {
    xmlSAXVersion(sax, 2);  // libxml2's own DTD handlers: the entities declared inside
    sax->startElement = nullptr;
    sax->endElement = nullptr;
    sax->startElementNs = XmlStart;
    sax->endElementNs = XmlEnd;
    sax->characters = Characters;
    sax->cdataBlock = Characters;
    sax->ignorableWhitespace = Characters;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    sax->reference = nullptr;
    sax->externalSubset = nullptr;
    sax->resolveEntity = NoEntity;
    sax->getEntity = GetEntity;
    sax->warning = nullptr;
    sax->error = nullptr;
    sax->fatalError = nullptr;
    sax->serror = Error;
    ctxt = xmlCreatePushParserCtxt(sax, nullptr, first, size, nullptr);
    if (ctxt)
      xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR |
                                  XML_PARSE_NOWARNING | XML_PARSE_NOCDATA |
                                  (encoding.empty() ? 0 : XML_PARSE_IGNORE_ENC));
  } else {
    xmlSAX2InitHtmlDefaultSAXHandler(sax);
    sax->initialized = XML_SAX2_MAGIC;  // for serror
    sax->startDocument = nullptr;
    sax->endDocument = nullptr;
    sax->internalSubset = nullptr;
    sax->startElement = HtmlStart;
    sax->endElement = HtmlEnd;
    sax->characters = Characters;
    sax->cdataBlock = Characters;
    sax->ignorableWhitespace = nullptr;  // blanks the HTML parser finds insignificant
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    sax->warning = nullptr;
    sax->error = nullptr;
    sax->fatalError = nullptr;
    sax->serror = Error;
    ctxt = htmlCreatePushParserCtxt(sax, nullptr, first, size, nullptr, XML_CHAR_ENCODING_NONE);
    if (ctxt)
      htmlCtxtUseOptions(ctxt, HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                   HTML_PARSE_NOWARNING | XML_PARSE_HUGE |
                                   (encoding.empty() ? 0 : HTML_PARSE_IGNORE_ENC));
  }
  // A set named by the reader is the bytes' set, whatever the document
  // declares (the parsers were told to pass over its declarations).
  Parser parser(ctxt);
  if (parser && !encoding.empty()) {
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding.c_str());
    if (!handler || xmlSwitchToEncoding(parser.get(), handler) != 0) parser.reset();
  }
  return parser;
}

// Reads until buf holds want bytes or the source ends; false on an error.
bool Fill(const ByteSource &source, std::string *buf, size_t want) {
  char chunk[kChunk];
  while (buf->size() < want) {
    long n = source(chunk, std::min(sizeof chunk, want - buf->size()));
    if (n < 0) return false;
    if (n == 0) break;
    buf->append(chunk, static_cast<size_t>(n));
  }
  return true;
}

void TakeEntity(void *payload, void *data, const xmlChar *) {
  auto *entity = static_cast<xmlEntityPtr>(payload);
  if (entity->etype != XML_INTERNAL_GENERAL_ENTITY || !entity->name || !entity->content) return;
  static_cast<Entities *>(data)->emplace_back(reinterpret_cast<const char *>(entity->name),
                                              reinterpret_cast<const char *>(entity->content));
}

bool NameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
         c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// Replaces the references in text; a reference cut at its end is kept
// back in carry for the next piece.
class Substitution {
 public:
  explicit Substitution(const Entities *entities) : entities_(entities) {}
  bool active() const { return entities_ && !entities_->empty(); }
  bool cut() const { return cut_; }
  void Apply(std::string *text, bool last) {
    std::string in = carry_ + *text, out;
    carry_.clear();
    seen_ += text->size();
    size_t at = 0;
    for (;;) {
      size_t amp = in.find('&', at);
      out.append(in, at, amp == std::string::npos ? std::string::npos : amp - at);
      if (amp == std::string::npos) break;
      size_t end = amp + 1;
      while (end < in.size() && end - amp <= kMaxName && NameChar(in[end])) ++end;
      if (end == in.size() && !last && end - amp <= kMaxName) {
        carry_ = in.substr(amp);  // the reference may go on in the next piece
        break;
      }
      const std::string *value = nullptr;
      if (end < in.size() && in[end] == ';' && end > amp + 1)
        value = Find(in.substr(amp + 1, end - amp - 1));
      if (value && added_ + value->size() <= 4 * seen_ + (1u << 20)) {
        out += *value;
        added_ += value->size();
        at = end + 1;
      } else {
        if (value) cut_ = true;
        out.push_back('&');
        at = amp + 1;
      }
    }
    *text = std::move(out);
  }

 private:
  static constexpr size_t kMaxName = 256;
  const std::string *Find(const std::string &name) const {
    for (const auto &[n, v] : *entities_)
      if (n == name) return &v;
    return nullptr;
  }
  const Entities *entities_;
  std::string carry_;
  uint64_t seen_ = 0, added_ = 0;
  bool cut_ = false;
};

// Takes out the end tags of <body> and <html>: libxml2's HTML push parser
// stops at content after the root's end ("</html><p>more", common in old
// pages), where the document's end closes every element anyway. A tag cut
// at a piece's end is kept back for the next piece.
class RootEndFilter {
 public:
  void Apply(std::string *text, bool last) {
    std::string in = carry_ + *text, out;
    carry_.clear();
    size_t at = 0;
    for (;;) {
      size_t open = in.find("</", at);
      out.append(in, at, open == std::string::npos ? std::string::npos : open - at);
      if (open == std::string::npos) break;
      size_t close = in.find('>', open);
      if (close == std::string::npos && !last && in.size() - open < kLongest) {
        carry_ = in.substr(open);
        break;
      }
      if (close != std::string::npos && IsRootEnd(in.substr(open + 2, close - open - 2))) {
        at = close + 1;
        continue;
      }
      out += "</";
      at = open + 2;
    }
    *text = std::move(out);
  }

 private:
  static constexpr size_t kLongest = 32;
  static bool IsRootEnd(const std::string &name) {
    size_t end = name.find_first_of(" \t\r\n");
    std::string word = name.substr(0, end);
    if (end != std::string::npos && name.find_first_not_of(" \t\r\n", end) != std::string::npos)
      return false;
    return strcasecmp(word.c_str(), "html") == 0 || strcasecmp(word.c_str(), "body") == 0;
  }
  std::string carry_;
};

// Follows the bytes on their way to the parser, a character at a time
// (in the page's unit: a byte, or the two or four bytes of UTF-16 and
// UTF-32): it counts each start tag's attributes, and breaks a long run of
// the HTML parser's text with an empty comment. The HTML push parser hands
// text on only once it sees the '<' or '&' after it, so a run without one
// would be held whole: a 600 MB paragraph, or a gigabyte of NULs. A break
// goes only where it cannot split a character: between two ASCII
// characters in any set, anywhere between characters in UTF-8, UTF-16 and
// UTF-32; never after an escape byte (the ISO-2022 sets shift with one).
class TagScanner {
 public:
  // width 0: the set's units are not known; nothing is looked at.
  TagScanner(int width, bool bigEndian, bool utf8, bool breakRuns)
      : width_(width), big_(bigEndian), utf8_(utf8), breakRuns_(breakRuns) {}
  bool tooManyAttributes() const { return tooMany_; }

  // last: the end of the page (a unit cut short there goes out as it is).
  void Apply(std::string *bytes, bool last) {
    if (width_ == 0 || tooMany_) return;
    std::string in = carry_ + *bytes, out;
    carry_.clear();
    size_t whole = in.size() - in.size() % static_cast<size_t>(width_);
    out.reserve(in.size() + 64);
    size_t from = 0;  // of the bytes not yet copied to out
    for (size_t at = 0; at < whole && !tooMany_; at += static_cast<size_t>(width_)) {
      uint32_t c = Unit(in, at);
      if (state_ == State::kText && BreakDue(c)) {
        out.append(in, from, at - from);
        from = at;
        for (char k : std::string_view("<!---->")) AppendUnit(static_cast<unsigned char>(k), &out);
        run_ = 0;
      }
      Step(c);
      previous_ = c;
    }
    out.append(in, from, whole - from);
    carry_ = in.substr(whole);
    if (last) out += std::move(carry_);
    *bytes = std::move(out);
  }

 private:
  // Characters of a run between breaks: libxml2 lets go of what it has read
  // only while less than 500 bytes wait unread.
  static constexpr size_t kBreakEvery = 256;
  static constexpr size_t kNameKept = 16;

  enum class State {
    kText,
    kOpen,
    kBang,
    kBangDash,
    kComment,
    kCData,
    kDeclaration,
    kInstruction,
    kName,
    kTag,
    kAttributeName,
    kAfterName,
    kBeforeValue,
    kQuoted,
    kUnquoted,
    kEndTag,
    kRaw,
    kRawEnd
  };

  uint32_t Unit(const std::string &in, size_t at) const {
    uint32_t c = 0;
    for (int k = 0; k < width_; ++k) {
      auto b = static_cast<unsigned char>(in[at + static_cast<size_t>(big_ ? k : width_ - 1 - k)]);
      c = c << 8 | b;
    }
    return c;
  }
  void AppendUnit(uint32_t c, std::string *out) const {
    for (int k = 0; k < width_; ++k) {
      int shift = 8 * (big_ ? width_ - 1 - k : k);
      out->push_back(static_cast<char>((c >> shift) & 0xFF));
    }
  }

  bool BreakDue(uint32_t c) {
    if (c == 0x1B && width_ == 1) breakRuns_ = false;
    if (!breakRuns_ || c == '<' || c == '&') {
      run_ = 0;
      return false;
    }
    if (++run_ < kBreakEvery) return false;
    if (width_ == 4) return true;
    if (width_ == 2) return c < 0xDC00 || c > 0xDFFF;  // not inside a surrogate pair
    return (previous_ < 0x80 && c < 0x80) || (utf8_ && (c & 0xC0) != 0x80);
  }

  static bool IsSpace(uint32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  }
  static bool IsLetter(uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

  void Close() {
    bool raw = name_ == "script" || name_ == "style";
    state_ = raw ? State::kRaw : State::kText;
    if (raw) rawName_ = name_;
    run_ = 0;
  }

  void Attribute() {
    if (++attributes_ > kMaxAttributes) tooMany_ = true;
  }

  // The state after c, by the part of the page it is in.
  void Step(uint32_t c) {
    switch (state_) {
      case State::kText:
        if (c == '<') state_ = State::kOpen;
        break;
      case State::kOpen: StepOpen(c); break;
      case State::kBang:
      case State::kBangDash:
      case State::kComment:
      case State::kCData:
      case State::kDeclaration:
      case State::kInstruction:
      case State::kEndTag: StepDeclaration(c); break;
      case State::kName:
      case State::kTag:
      case State::kAttributeName:
      case State::kAfterName:
      case State::kBeforeValue:
      case State::kQuoted:
      case State::kUnquoted: StepStartTag(c); break;
      case State::kRaw:
      case State::kRawEnd: StepRaw(c); break;
    }
  }

  // After a '<': what it starts.
  void StepOpen(uint32_t c) {
    if (IsLetter(c)) {
      state_ = State::kName;
      name_.assign(1, static_cast<char>(c | 0x20));
      attributes_ = 0;
    } else if (c == '/') {
      state_ = State::kEndTag;
    } else if (c == '!') {
      state_ = State::kBang;
    } else if (c == '?') {
      state_ = State::kInstruction;
    } else {
      state_ = State::kText;  // a '<' that starts no tag is text
    }
  }

  // In a comment, a CDATA section, a declaration, a processing instruction
  // or an end tag: to its end.
  void StepDeclaration(uint32_t c) {
    switch (state_) {
      case State::kBang:
        if (c == '-') state_ = State::kBangDash;
        else if (c == '[') state_ = State::kCData, marks_ = 0;
        else state_ = State::kDeclaration, quote_ = 0;
        break;
      case State::kBangDash:
        if (c == '-') state_ = State::kComment, marks_ = 0;
        else state_ = State::kDeclaration, quote_ = 0;
        break;
      case State::kComment:  // to "-->"
        if (c == '>' && marks_ >= 2) state_ = State::kText, run_ = 0;
        marks_ = c == '-' ? marks_ + 1 : 0;
        break;
      case State::kCData:  // to "]]>"
        if (c == '>' && marks_ >= 2) state_ = State::kText, run_ = 0;
        marks_ = c == ']' ? marks_ + 1 : 0;
        break;
      case State::kDeclaration:
        if (quote_) {
          if (c == quote_) quote_ = 0;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
        } else if (c == '>') {
          state_ = State::kText;
        }
        break;
      case State::kInstruction:
      case State::kEndTag:
        if (c == '>') state_ = State::kText;
        break;
      default: break;  // not in a declaration
    }
  }

  // In a start tag: its name, then its attributes (each counted), to its '>'.
  void StepStartTag(uint32_t c) {
    switch (state_) {
      case State::kName:
        if (IsSpace(c) || c == '/') {
          state_ = State::kTag;
        } else if (c == '>') {
          Close();
        } else if (name_.size() < kNameKept && c < 0x80) {
          name_.push_back(static_cast<char>(IsLetter(c) ? c | 0x20 : c));
        }
        break;
      case State::kTag:
        if (c == '>') Close();
        else if (c == '"' || c == '\'') state_ = State::kQuoted, quote_ = c;
        else if (!IsSpace(c) && c != '/') state_ = State::kAttributeName, Attribute();
        break;
      case State::kAttributeName:
        if (c == '=') state_ = State::kBeforeValue;
        else if (IsSpace(c)) state_ = State::kAfterName;
        else if (c == '/') state_ = State::kTag;
        else if (c == '>') Close();
        break;
      case State::kAfterName:
        if (c == '=') state_ = State::kBeforeValue;
        else if (c == '>') Close();
        else if (c == '/') state_ = State::kTag;
        else if (!IsSpace(c)) state_ = State::kAttributeName, Attribute();
        break;
      case State::kBeforeValue:
        if (c == '"' || c == '\'') state_ = State::kQuoted, quote_ = c;
        else if (c == '>') Close();
        else if (!IsSpace(c)) state_ = State::kUnquoted;
        break;
      case State::kQuoted:
        if (c == quote_) state_ = State::kTag;
        break;
      case State::kUnquoted:
        if (IsSpace(c)) state_ = State::kTag;
        else if (c == '>') Close();
        break;
      default: break;  // not in a start tag
    }
  }

  // In a script's or a style's text, to "</" and its name.
  void StepRaw(uint32_t c) {
    if (state_ == State::kRaw) {
      if (c == '<') state_ = State::kRawEnd, marks_ = 0;
    } else if (marks_ == 0 && c == '/') {
      marks_ = 1;
    } else if (marks_ > 0 && marks_ <= rawName_.size() && c < 0x80 &&
               static_cast<char>(IsLetter(c) ? c | 0x20 : c) == rawName_[marks_ - 1]) {
      if (++marks_ > rawName_.size()) state_ = State::kEndTag;
    } else {
      state_ = c == '<' ? State::kRawEnd : State::kRaw;
      marks_ = 0;
    }
  }

  int width_;
  bool big_, utf8_, breakRuns_;
  State state_ = State::kText;
  std::string carry_, name_, rawName_;
  bool tooMany_ = false;
  size_t attributes_ = 0, run_ = 0, marks_ = 0;
  uint32_t quote_ = 0, previous_ = 0;
};

// The unit a page's characters are read in, from the set it is read in
// (empty: the page's own declaration, or a byte-order mark): one byte for
// the sets that keep ASCII as it is; two or four for UTF-16 and UTF-32 of a
// known byte order; none when they cannot be told (UTF-16 with no order
// named, UTF-7, EBCDIC), when nothing is looked at.
struct Units {
  int width = 1;
  bool big = false, utf8 = false;
};

Units UnitsOf(const std::string &set, const std::string &start) {
  Units u;
  std::string name;
  for (char c : set)
    if (c != '-' && c != '_')
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto has = [&name](const char *s) { return name.rfind(s, 0) == 0; };
  auto ends = [&name](const char *s) {
    return name.size() >= 2 && name.compare(name.size() - 2, 2, s) == 0;
  };
  if (name.empty()) {
    static const struct {
      const char *mark;
      size_t size;
      int width;
      bool big;
    } kStarts[] = {{"\xFF\xFE\0\0", 4, 4, false}, {"\0\0\xFE\xFF", 4, 4, true},
                   {"\xFF\xFE", 2, 2, false},     {"\xFE\xFF", 2, 2, true},
                   {"<\0?\0", 4, 2, false},       {"\0<\0?", 4, 2, true}};
    for (const auto &s : kStarts)
      if (start.compare(0, s.size, s.mark, s.size) == 0) return {s.width, s.big, false};
    std::string head = start.substr(0, 1 << 16);
    for (char &c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head.find("utf-7") != std::string::npos) u.width = 0;
    return u;
  }
  if (has("UTF16") || has("UCS2") || has("UTF32") || has("UCS4")) {
    u.width = has("UTF16") || has("UCS2") ? 2 : 4;
    u.big = ends("BE");
    if (!ends("BE") && !ends("LE")) u.width = 0;
    return u;
  }
  u.utf8 = name == "UTF8";
  if (u.utf8) return u;
  // Any other set must write the break's characters as ASCII does.
  iconv_t cd = iconv_open(set.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {0, false, false};
  char in[] = "<!---->&\"'= />", out[64];
  char *src = in, *dst = out;
  size_t left = std::strlen(in), room = sizeof out;
  bool same = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0 &&
              std::string(out, static_cast<size_t>(dst - out)) == in;
  iconv_close(cd);
  if (!same) u.width = 0;
  return u;
}

}  // namespace

const std::string *Attributes::Find(std::string_view name) const {
  for (const auto &[key, value] : items_)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return &value;
  return nullptr;
}

std::string Attributes::Get(std::string_view name) const {
  const std::string *v = Find(name);
  return v ? *v : std::string();
}

ByteSource MemorySource(std::string_view bytes) {
  return [bytes, at = size_t{0}](char *buf, size_t size) mutable -> long {
    size_t n = std::min(size, bytes.size() - at);
    std::memcpy(buf, bytes.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
}

bool DropInternalSubset(std::string *head) {
  // The DOCTYPE comes before the first element.
  size_t at = 0;
  for (;;) {
    at = head->find('<', at);
    if (at == std::string::npos || at + 1 >= head->size()) return false;
    if (strncasecmp(head->c_str() + at, "<!doctype", 9) == 0) break;
    char next = (*head)[at + 1];
    if (next != '?' && next != '!') return false;  // an element: no DOCTYPE ahead
    at = head->find('>', at);
    if (at == std::string::npos) return false;
  }
  char quote = 0;
  size_t open = std::string::npos;
  for (size_t i = at + 9; i < head->size(); ++i) {
    char c = (*head)[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return false;  // no internal subset
    } else if (c == '[') {
      open = i;
      break;
    }
  }
  if (open == std::string::npos) return false;
  // Its end: "]" outside quotes and comments, then ">".
  quote = 0;
  for (size_t i = open + 1; i < head->size(); ++i) {
    char c = (*head)[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (head->compare(i, 4, "<!--") == 0) {
      size_t end = head->find("-->", i + 4);
      if (end == std::string::npos) return false;
      i = end + 2;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ']') {
      head->erase(open, i + 1 - open);
      return true;
    }
  }
  return false;  // not closed in the part read
}

namespace {

// libxml2's HTML push parser passes over a byte-order mark: the mark is
// taken off the page's start, and its set is the answer ("" without one).
std::string TakeByteOrderMark(std::string *buf) {
  static const struct {
    const char *mark, *set;
  } kMarks[] = {{"\xEF\xBB\xBF", "UTF-8"}, {"\xFF\xFE", "UTF-16LE"}, {"\xFE\xFF", "UTF-16BE"}};
  for (const auto &m : kMarks)
    if (buf->rfind(m.mark, 0) == 0) {
      buf->erase(0, std::strlen(m.mark));
      return m.set;
    }
  return "";
}

// What a parse came to, from the parser's and the session's state: the
// XML document's form and entities, the errors, whether it was read whole.
void Conclude(MarkupKind kind, xmlParserCtxtPtr parser, const MarkupSink &sink, bool stopped,
              Session *session, MarkupResult *result) {
  if (kind == MarkupKind::kXml) result->wellFormed = parser->wellFormed != 0 && !stopped;
  if (kind == MarkupKind::kXml && parser->myDoc && parser->myDoc->intSubset &&
      parser->myDoc->intSubset->entities)
    xmlHashScan(static_cast<xmlHashTablePtr>(parser->myDoc->intSubset->entities), TakeEntity,
                &result->entities);
  result->refused = std::move(session->refused);
  result->undeclared = std::move(session->undeclared);
  if (!session->limit.empty()) {
    result->error = session->limit;  // the same whichever parser reads it
    result->wellFormed = true;       // so that no other parser is tried
  } else if (session->tooDeep) {
    result->error = "elements nested deeper than " + std::to_string(kMaxMarkupDepth) +
                    "; the rest of the document is not read";
    result->wellFormed = false;
  } else if (sink.stop) {
    result->read = true;
    result->wellFormed = true;
  } else if (stopped || (kind == MarkupKind::kXml && !result->wellFormed)) {
    result->error = session->firstError.empty() ? "the parser stopped" : session->firstError;
  } else {
    result->read = !result->readError;
  }
}

// A parse's bytes on their way from the source to the parser, through the
// filters: the given entities substituted and the root's end tags taken
// out (HTML), then the tag scanner.
class MarkupFeed {
 public:
  // head: the start already read; set: the set it is read in ("": the
  // page's own).
  MarkupFeed(const ByteSource &source, MarkupKind kind, const Entities *entities,
             const std::string &set, std::string head)
      : source_(source),
        kind_(kind),
        html_(kind == MarkupKind::kHtml),
        substitution_(html_ ? entities : nullptr),
        units_(UnitsOf(set, head)),
        tags_(units_.width, units_.big, units_.utf8, html_),
        buf_(std::move(head)) {}

  bool entitiesCut() const { return substitution_.cut(); }

  // The bytes the parser is made with: four for its own look at the
  // start, none when the set is given. Only the tag scanner sees them.
  std::string TakeStart(bool ownSet) {
    size_t first = ownSet ? std::min<size_t>(buf_.size(), 4) : 0;
    std::string start = buf_.substr(0, first);
    tags_.Apply(&start, false);
    buf_.erase(0, first);
    return start;
  }

  // The rest of the start, through every filter.
  void FilterHead() { Filter(&buf_, false); }

  // Hands the page to the parser to its end, or to where it must stop;
  // whether it was stopped (a read error is said in *result).
  bool Run(xmlParserCtxtPtr parser, Session *session, MarkupResult *result) {
    bool end = false;
    for (;;) {
      if (buf_.empty() && !end && !Refill(&end)) {
        result->readError = true;
        return false;
      }
      if (tags_.tooManyAttributes()) {
        session->limit = "an element has more than " + std::to_string(kMaxAttributes) +
                         " attributes; the page is not read";
        return true;
      }
      // Fed in pieces of at most a chunk (the HTML start may be larger).
      size_t n = std::min(buf_.size(), kChunk);
      bool last = end && n == buf_.size();
      int status = kind_ == MarkupKind::kXml
                       ? xmlParseChunk(parser, buf_.data(), static_cast<int>(n), last)
                       : htmlParseChunk(parser, buf_.data(), static_cast<int>(n), last);
      buf_.erase(0, n);
      if (HoldsTooMuch(parser)) {
        session->limit = "more than " + std::to_string(kMaxHeldBytes >> 20) +
                         " MB of the page in one tag, comment or script, or in a run of text "
                         "with no place to break it; the page is not read";
        return true;
      }
      if (session->sink->stop || session->tooDeep) return true;
      // The parser gave up before the end; or it stopped calling back, as
      // after bytes its character-set conversion could not read.
      if ((parser->instate == XML_PARSER_EOF && !(end && buf_.empty())) || parser->disableSAX)
        return true;
      if (kind_ == MarkupKind::kXml && (status != 0 || !parser->wellFormed)) return false;
      if (end && buf_.empty()) return false;
    }
  }

 private:
  void Filter(std::string *bytes, bool last) {
    if (substitution_.active()) substitution_.Apply(bytes, last);
    if (html_) rootEnd_.Apply(bytes, last);
    tags_.Apply(bytes, last);
  }

  // The next piece of the source, filtered (*end at the source's end);
  // false on a read error.
  bool Refill(bool *end) {
    char chunk[kChunk];
    long n = source_(chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) *end = true;
    else buf_.assign(chunk, static_cast<size_t>(n));
    Filter(&buf_, *end);
    return true;
  }

  // Whether the parser holds more of the page unread than it may.
  static bool HoldsTooMuch(xmlParserCtxtPtr parser) {
    const xmlParserInputPtr held = parser->input;
    return held && held->cur && held->end &&
           static_cast<size_t>(held->end - held->cur) > kMaxHeldBytes;
  }

  const ByteSource &source_;
  MarkupKind kind_;
  bool html_;
  Substitution substitution_;
  RootEndFilter rootEnd_;
  Units units_;
  TagScanner tags_;
  std::string buf_;  // read, filtered, not yet handed to the parser
};

}  // namespace

MarkupResult ParseMarkup(const ByteSource &source, MarkupKind kind, MarkupSink *sink,
                         const Entities *entities, const std::string &encoding) {
  // Nothing is loaded from outside, whatever a document declares; nothing
  // is printed by libxml2 itself (its errors reach Error, or stop the parse).
  static const bool kRefused =
      (xmlSetExternalEntityLoader(RefuseLoad), xmlSetGenericErrorFunc(nullptr, NoMessage), true);
  (void)kRefused;
  MarkupResult result;
  std::string buf;
  // HTML: the start read whole, for its DOCTYPE.
  if (!Fill(source, &buf, kind == MarkupKind::kHtml ? kHeadLimit : 4)) {
    result.readError = true;
    return result;
  }
  std::string set = encoding;
  if (kind == MarkupKind::kHtml && set.empty()) set = TakeByteOrderMark(&buf);
  if (kind == MarkupKind::kHtml) DropInternalSubset(&buf);
  Session session;
  session.sink = sink;
  xmlSAXHandler sax;
  MarkupFeed feed(source, kind, entities, set, std::move(buf));
  std::string start = feed.TakeStart(set.empty());
  Parser parser = NewParser(kind, start.data(), static_cast<int>(start.size()), &sax, set);
  if (!parser) {
    result.error = set.empty() ? "libxml2 could not start a parser"
                               : "libxml2 cannot read the character set " + set;
    return result;
  }
  session.ctxt = parser.get();
  parser->_private = &session;
  feed.FilterHead();
  bool stopped = feed.Run(parser.get(), &session, &result);
  result.entitiesCut = feed.entitiesCut();
  Conclude(kind, parser.get(), *sink, stopped, &session, &result);
  return result;
}

}  // namespace tool
