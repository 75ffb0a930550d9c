// HTML and XML read as a stream of events: libxml2's push parsers with
// SAX callbacks of ours, fed a chunk at a time, so memory does not grow
// with the document (no tree is built). The XML parser expands the
// document's own internal entities and loads nothing: no external entity,
// no DTD, no network. The HTML parser recovers from tag soup; the internal
// subset of a DOCTYPE (which it would leave as text) is taken out first.
#ifndef TOOL_READERS_MARKUP_H_
#define TOOL_READERS_MARKUP_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool {

// An element's attributes: names lower-cased for HTML, "epub:type" for the
// EPUB namespace's type (whatever its prefix), "prefix:name" for others.
// A bare HTML attribute (`hidden`) has an empty value.
class Attributes {
 public:
  void Clear() { items_.clear(); }
  void Add(std::string name, std::string value) {
    items_.emplace_back(std::move(name), std::move(value));
  }
  // Null when the element has no such attribute.
  const std::string *Find(std::string_view name) const;
  // The value, "" when absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// What a parse tells its reader. Element names are lower-cased local
// names. A reader may ask the parse to stop (Stop).
class MarkupSink {
 public:
  virtual ~MarkupSink() = default;
  virtual void StartElement(const std::string &name, const Attributes &attributes) = 0;
  virtual void EndElement(const std::string &name) = 0;
  virtual void Characters(std::string_view text) = 0;
  // Set by the reader: the parse ends after the current event.
  bool stop = false;
};

// Reads up to size bytes into buf: the count, 0 at the end, -1 on error.
using ByteSource = std::function<long(char *buf, size_t size)>;

enum class MarkupKind { kXml, kHtml };

// The general entities a document's internal subset declares: name, text.
using Entities = std::vector<std::pair<std::string, std::string>>;

struct MarkupResult {
  bool read = false;                 // the source was read to its end (or the sink stopped)
  bool wellFormed = true;            // XML: no fatal error; HTML: always
  bool readError = false;            // the source failed
  std::string error;                 // the parser's first fatal error, "line N: message"
  Entities entities;                 // XML: the internal entities declared (for a fallback)
  bool entitiesCut = false;          // HTML: the references past the limit were left as written
  std::vector<std::string> refused;  // XML: external entities referenced, never loaded
  // XML: references to entities neither the document nor HTML defines,
  // kept as written.
  std::vector<std::string> undeclared;
};

// Deeper nesting than this is refused: the parse stops with an error
// (libxml2's own stack of open elements grows with it).
constexpr size_t kMaxMarkupDepth = 1u << 20;

// Attributes one element may carry: a start tag with more is refused before
// the parser sees it (libxml2's HTML parser checks each attribute against
// every one before it, so 200,000 of them take minutes). No book comes near.
constexpr size_t kMaxAttributes = 1024;

// The most of a page the parser may hold unread, waiting for the end of a
// tag, a comment or a script (and, where the page's set gives no safe place
// to break it, a run of text); past it the read stops with an error.
constexpr size_t kMaxHeldBytes = 64u << 20;

// Parses the source's bytes into events for sink. XML stops at its first
// fatal error (result.wellFormed false). For HTML, result.error tells why
// the parser stopped before the end, when it did.
// HTML: references to entities ("&name;") are replaced by their text before
// the parser sees them, up to four times the document's size. A non-empty
// encoding is the set the bytes are in, whatever the document declares.
MarkupResult ParseMarkup(const ByteSource &source, MarkupKind kind, MarkupSink *sink,
                         const Entities *entities = nullptr, const std::string &encoding = "");

// A source over bytes in memory.
ByteSource MemorySource(std::string_view bytes);

// The bytes of a DOCTYPE's internal subset ("[ ... ]") taken out of the
// start of an HTML document, where the HTML parser would leave them as
// text; true when there was one.
bool DropInternalSubset(std::string *head);

}  // namespace tool

#endif  // TOOL_READERS_MARKUP_H_
