// HTML and XHTML through libxml2: the XML parser for XHTML, the HTML parser
// (which recovers from bad nesting and tag soup) for HTML and as the
// fallback. Neither fetches anything from the network.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include "tool/readers/html_walker.h"
#include "tool/readers/readers.h"

namespace tool {

xmlDocPtr ParseMarkup(const std::string &bytes, bool xml) {
  int size = bytes.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes.size());
  xmlDocPtr doc = nullptr;
  if (xml)
    doc = xmlReadMemory(bytes.data(), size, nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc)
    doc = htmlReadMemory(
        bytes.data(), size, nullptr, nullptr,
        HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  return doc;
}

bool BuildFromHtml(const std::string &bytes, bool xml, StructuredInput *in, DocumentBuilder *out) {
  xmlDocPtr doc = ParseMarkup(bytes, xml);
  if (!doc && bytes.find_first_not_of(" \t\r\n\f") == std::string::npos) {
    out->Finish();  // an empty page: an empty document
    return true;
  }
  if (!doc) {
    in->error = "not an HTML document libxml2 can read";
    return false;
  }
  HtmlWalkSettings settings;
  settings.bookmarkLevel = in->bookmarkLevel;
  WalkHtml(doc, settings, out, &in->title);
  xmlFreeDoc(doc);
  out->Finish();
  return true;
}

bool ReadHtmlFile(const std::string &path, const std::string & /*inputEncoding*/,
                  StructuredInput *in, DocumentBuilder *out) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, &in->error)) return false;
  return BuildFromHtml(bytes, false, in, out);
}

bool ReadXhtmlFile(const std::string &path, const std::string & /*inputEncoding*/,
                   StructuredInput *in, DocumentBuilder *out) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, &in->error)) return false;
  return BuildFromHtml(bytes, true, in, out);
}

}  // namespace tool
