// EPUB 2 and 3: minizip reads the archive; libxml2 the container, the
// package (title, manifest, spine), the table of contents (the EPUB 3
// navigation document, else the EPUB 2 NCX) and each document of the spine.
#include <libxml/parser.h>
#include <unzip.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tool/readers/html_walker.h"
#include "tool/readers/readers.h"

namespace tool {

xmlDocPtr ParseMarkup(const std::string &bytes, bool xml);

namespace {

constexpr size_t kMaxEntry = 256u << 20;  // an entry larger than this is not read

class Archive {
 public:
  explicit Archive(const std::string &path) : zip_(unzOpen64(path.c_str())) {}
  ~Archive() {
    if (zip_) unzClose(zip_);
  }
  Archive(const Archive &) = delete;
  Archive &operator=(const Archive &) = delete;
  bool ok() const { return zip_ != nullptr; }
  // The entry's bytes; false when it is missing, too large or damaged.
  bool Read(const std::string &name, std::string *out) {
    out->clear();
    if (unzLocateFile(zip_, name.c_str(), 1) != UNZ_OK) return false;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > kMaxEntry || unzOpenCurrentFile(zip_) != UNZ_OK)
      return false;
    char buf[65536];
    int n;
    while ((n = unzReadCurrentFile(zip_, buf, sizeof buf)) > 0) {
      out->append(buf, static_cast<size_t>(n));
      if (out->size() > kMaxEntry) break;
    }
    bool whole = unzCloseCurrentFile(zip_) == UNZ_OK && n == 0;
    return whole;
  }

 private:
  unzFile zip_;
};

std::string LocalName(xmlNodePtr n) {
  return n->name ? reinterpret_cast<const char *>(n->name) : "";
}

std::string Attr(xmlNodePtr n, const char *name) {
  xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
  std::string out = v ? reinterpret_cast<const char *>(v) : "";
  xmlFree(v);
  return out;
}

// Every element below root, in document order.
std::vector<xmlNodePtr> Elements(xmlNodePtr root) {
  std::vector<xmlNodePtr> out, stack;
  if (root) stack.push_back(root);  // a document may have no element at all
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    if (n->type == XML_ELEMENT_NODE) out.push_back(n);
    for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
  }
  return out;
}

// A path inside the archive: href resolved against the folder of base,
// "%20" and the like decoded, "." and ".." taken out, the fragment apart.
std::string Resolve(const std::string &base, std::string href, std::string *fragment) {
  size_t hash = href.find('#');
  if (fragment) *fragment = hash == std::string::npos ? "" : href.substr(hash + 1);
  if (hash != std::string::npos) href.resize(hash);
  std::string decoded;
  for (size_t i = 0; i < href.size(); ++i) {
    if (href[i] == '%' && i + 2 < href.size() && std::isxdigit(href[i + 1]) &&
        std::isxdigit(href[i + 2])) {
      decoded.push_back(static_cast<char>(std::stoi(href.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      decoded.push_back(href[i]);
    }
  }
  size_t slash = base.rfind('/');
  std::string path = (slash == std::string::npos ? "" : base.substr(0, slash + 1)) + decoded;
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    std::string part = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::string out;
  for (const std::string &p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

struct TocEntry {
  std::string document, fragment, label;
};

}  // namespace

bool BuildFromEpub(const std::string &path, StructuredInput *in, DocumentBuilder *out) {
  Archive zip(path);
  if (!zip.ok()) {
    in->error = "not an EPUB: not a zip archive, or a damaged one";
    return false;
  }
  std::string bytes;
  if (!zip.Read("META-INF/container.xml", &bytes)) {
    in->error = "not an EPUB: it has no readable META-INF/container.xml";
    return false;
  }
  std::string opfPath;
  if (xmlDocPtr c = ParseMarkup(bytes, true)) {
    for (xmlNodePtr n : Elements(xmlDocGetRootElement(c)))
      if (LocalName(n) == "rootfile" && opfPath.empty()) opfPath = Attr(n, "full-path");
    xmlFreeDoc(c);
  }
  xmlDocPtr opf = nullptr;
  if (opfPath.empty() || !zip.Read(opfPath, &bytes) || !(opf = ParseMarkup(bytes, true))) {
    in->error = "not an EPUB: its package document cannot be read";
    return false;
  }
  std::map<std::string, std::pair<std::string, std::string>> manifest;  // id -> href, type
  std::vector<std::string> spine;
  std::string ncxId, navHref;
  for (xmlNodePtr n : Elements(xmlDocGetRootElement(opf))) {
    std::string name = LocalName(n);
    if (name == "title" && in->title.empty()) in->title = ElementText(n);
    if (name == "item") {
      manifest[Attr(n, "id")] = {Attr(n, "href"), Attr(n, "media-type")};
      if ((" " + Attr(n, "properties") + " ").find(" nav ") != std::string::npos)
        navHref = Attr(n, "href");
    }
    if (name == "spine") ncxId = Attr(n, "toc");
    if (name == "itemref" && Attr(n, "linear") != "no") spine.push_back(Attr(n, "idref"));
  }
  xmlFreeDoc(opf);

  // The table of contents, flattened in order.
  std::vector<TocEntry> toc;
  std::string tocPath;
  if (!navHref.empty()) tocPath = Resolve(opfPath, navHref, nullptr);
  else if (manifest.count(ncxId)) tocPath = Resolve(opfPath, manifest[ncxId].first, nullptr);
  if (!tocPath.empty() && zip.Read(tocPath, &bytes)) {
    if (xmlDocPtr t = ParseMarkup(bytes, true)) {
      bool nav = !navHref.empty();
      for (xmlNodePtr n : Elements(xmlDocGetRootElement(t))) {
        if (nav && LocalName(n) == "nav") {
          std::string type = Attr(n, "type");  // epub:type: the name in any namespace
          if (type.find("toc") == std::string::npos) continue;
          for (xmlNodePtr a : Elements(n)) {
            if (LocalName(a) != "a") continue;
            TocEntry e;
            e.document = Resolve(tocPath, Attr(a, "href"), &e.fragment);
            e.label = ElementText(a);
            toc.push_back(e);
          }
          break;
        }
        if (!nav && LocalName(n) == "navPoint") {
          TocEntry e;
          for (xmlNodePtr c = n->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            if (LocalName(c) == "navLabel") e.label = ElementText(c);
            if (LocalName(c) == "content")
              e.document = Resolve(tocPath, Attr(c, "src"), &e.fragment);
          }
          toc.push_back(e);
        }
      }
      xmlFreeDoc(t);
    }
  }

  // Notes kept in documents of their own (or in any other document than
  // their reference's): found first, by document and id.
  std::map<std::string, std::string> notes;  // "document#id" -> text
  for (const std::string &id : spine) {
    auto item = manifest.find(id);
    if (item == manifest.end()) continue;
    std::string doc = Resolve(opfPath, item->second.first, nullptr);
    if (!zip.Read(doc, &bytes)) continue;
    if (xmlDocPtr d = ParseMarkup(bytes, true)) {
      for (auto &[noteId, text] : NotesOf(d)) notes.emplace(doc + "#" + noteId, text);
      xmlFreeDoc(d);
    }
  }

  bool first = true;
  for (const std::string &id : spine) {
    auto item = manifest.find(id);
    if (item == manifest.end()) continue;
    std::string doc = Resolve(opfPath, item->second.first, nullptr);
    if (!zip.Read(doc, &bytes)) {
      in->error = doc + ": a document of the book cannot be read from the archive";
      return false;
    }
    HtmlWalkSettings settings;
    // With a table of contents its entries are the bookmarks; without one
    // the headings are.
    settings.bookmarkLevel = toc.empty() ? in->bookmarkLevel : 0;
    for (const TocEntry &e : toc)
      if (e.document == doc) settings.marks.emplace(e.fragment, e.label);
    settings.otherNote = [&notes, &doc](const std::string &href) {
      std::string fragment;
      std::string target = Resolve(doc, href, &fragment);
      auto found = notes.find(target + "#" + fragment);
      return found == notes.end() ? std::string() : found->second;
    };
    xmlDocPtr d = ParseMarkup(bytes, true);
    if (!d) continue;
    if (!first) out->PageBreak();  // a chapter file begins a page
    first = false;
    std::string ignored;
    WalkHtml(d, settings, out, &ignored);
    xmlFreeDoc(d);
  }
  out->Finish();
  return true;
}

bool ReadEpubFile(const std::string &path, const std::string & /*inputEncoding*/,
                  StructuredInput *in, DocumentBuilder *out) {
  if (path == "-") {
    in->error = "an EPUB is read from a file, not from standard input";
    return false;
  }
  return BuildFromEpub(path, in, out);
}

}  // namespace tool
