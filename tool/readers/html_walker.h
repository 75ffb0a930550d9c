// The walk over an (X)HTML document's tree shared by the HTML and EPUB
// inputs: elements and text described to a DocumentBuilder. The walk keeps
// its own stack (no recursion), so nesting of any depth costs no stack.
#ifndef TOOL_READERS_HTML_WALKER_H_
#define TOOL_READERS_HTML_WALKER_H_

#include <libxml/tree.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tool/document/builder.h"

namespace tool {

struct HtmlWalkSettings {
  int bookmarkLevel = 2;  // headings down to this level get bookmarks (0: none)
  // Bookmarks at elements with these ids ("" for the document's start), by
  // name: an EPUB's table of contents.
  std::multimap<std::string, std::string> marks;
  // Notes that live in another document of an EPUB: a reference's href to
  // the note's text ("" when it is none of them).
  std::function<std::string(const std::string &href)> otherNote;
};

// The notes of a document (footnotes, endnotes, rear notes): their ids and
// texts, for references from other documents.
std::map<std::string, std::string> NotesOf(xmlDocPtr doc);

// Walks the body of doc (all of it when it has none). *title receives the
// <title>, else the first <h1>, when it is empty.
void WalkHtml(xmlDocPtr doc, const HtmlWalkSettings &settings, DocumentBuilder *out,
              std::string *title);

// The text of an element's subtree, white space collapsed.
std::string ElementText(xmlNodePtr node);

}  // namespace tool

#endif  // TOOL_READERS_HTML_WALKER_H_
