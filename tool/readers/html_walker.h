// An (X)HTML page read twice from its stream of events (markup.h), by the
// HTML, EPUB and link-following inputs. The first reading (PageScan)
// gathers what the second needs ahead of where it stands: the title, each
// heading's text (a bookmark's name, set where the heading starts), each
// table's columns, which figures have captions, the notes' texts (told
// where they are referenced) and the <style> rules that hide elements. The
// second (PageWalk) describes the page to a DocumentBuilder. Neither keeps
// the page: memory grows with the notes and headings kept, not with it.
//
// Left out: <head>, <script>, <style>, <noscript>, <template>, <nav>, the
// page's own <header> and <footer> (outside any article, section, aside or
// main), elements whose role is navigation, banner, contentinfo or
// search, and a heading's link to itself (class headerlink). Hidden (a character format the
// database leaves out): <del>, <s>, <strike>, the hidden attribute, display:none inline or by a
// rule of the page's <style> (selectors by element, class or id, alone or together).
#ifndef TOOL_READERS_HTML_WALKER_H_
#define TOOL_READERS_HTML_WALKER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tool/document/builder.h"
#include "tool/readers/markup.h"

namespace tool {

// A note's text, a paragraph an entry.
struct NoteText {
  std::vector<std::string> paragraphs;
};

// The <style> rules that hide: "display: none" (or "visibility: hidden")
// for selectors of an element name, a class, an id or an element with
// classes. Selectors with combinators, attributes or pseudo-classes, and
// rules inside at-rules (@media print), are not followed.
struct HidingRules {
  std::set<std::string> tags, ids;
  std::vector<std::pair<std::string, std::vector<std::string>>> classed;  // tag ("" any), classes
  bool empty() const { return tags.empty() && ids.empty() && classed.empty(); }
};
void AddHidingRules(const std::string &css, HidingRules *rules);

struct PageFacts {
  std::string title;                      // <title>, else the first <h1>
  std::vector<std::string> headings;      // the first headings' texts, in order
  std::vector<uint8_t> columns;           // each table's, in order
  std::vector<bool> captioned;            // each figure's: has a <figcaption>
  std::map<std::string, NoteText> notes;  // by id
  uint64_t noteBytes = 0;
  HidingRules rules;
  std::vector<std::string> links;  // every <a href>, in order (the link follower's)
  bool notesCut = false;           // notes past the limit lost their text
};

struct HtmlWalkSettings {
  int bookmarkLevel = 2;     // headings down to this level get bookmarks (0: none)
  int minBookmarkLevel = 1;  // and from this level
  ImageMode images = ImageMode::kAlt;
  bool collectLinks = false;
  // Bookmarks at elements with these ids ("" for the page's start), by
  // name: an EPUB's table of contents.
  std::multimap<std::string, std::string> marks;
  // Notes that live in another document of an EPUB, by a reference's href
  // (null when it is none of them).
  std::function<const NoteText *(const std::string &href)> otherNote;
};

// The first reading.
class PageScan : public MarkupSink {
 public:
  explicit PageScan(const HtmlWalkSettings &settings);
  ~PageScan() override;
  void StartElement(const std::string &name, const Attributes &attributes) override;
  void EndElement(const std::string &name) override;
  void Characters(std::string_view text) override;
  // The facts, once the page is read.
  PageFacts TakeFacts();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The second reading, into out.
class PageWalk : public MarkupSink {
 public:
  PageWalk(const PageFacts &facts, const HtmlWalkSettings &settings, DocumentBuilder *out);
  ~PageWalk() override;
  void StartElement(const std::string &name, const Attributes &attributes) override;
  void EndElement(const std::string &name) override;
  void Characters(std::string_view text) override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace tool

#endif  // TOOL_READERS_HTML_WALKER_H_
