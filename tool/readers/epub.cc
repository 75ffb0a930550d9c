// EPUB 2 and 3: minizip reads the archive; libxml2's push parser the
// container, the package (title, manifest, spine), the table of contents
// (the EPUB 3 navigation document, else the EPUB 2 NCX) and each document
// of the spine, every one as a stream straight from its entry.
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tool/formats/formats.h"
#include "tool/readers/archive.h"
#include "tool/readers/page.h"
#include "tool/readers/readers.h"

namespace tool {
namespace {

// A path inside the archive: href resolved against the folder of base,
// "%20" and the like decoded, "." and ".." taken out, the fragment apart.
std::string Resolve(const std::string &base, std::string href, std::string *fragment) {
  // The fragment is cut off before decoding, so a "%23" in a file name becomes part of the path
  // and does not start a fragment.
  size_t hash = href.find('#');
  if (fragment) *fragment = hash == std::string::npos ? "" : href.substr(hash + 1);
  if (hash != std::string::npos) href.resize(hash);
  std::string decoded = DecodePercent(href);
  // With base "OEBPS/text/ch1.xhtml" and href "../notes.xhtml#n3", the joined path is
  // "OEBPS/text/../notes.xhtml". The loop drops "text" again, which gives "OEBPS/notes.xhtml" with
  // the fragment "n3".
  size_t slash = base.rfind('/');
  std::string path = (slash == std::string::npos ? "" : base.substr(0, slash + 1)) + decoded;
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    std::string part = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part == "..") {
      // A ".." with nothing left to remove is ignored, so the result cannot climb above the
      // archive's root.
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

// The text of elements, white space collapsed.
void Collect(std::string_view text, std::string *out) {
  // The parser may deliver one text in several pieces, so the state is read from the end of out:
  // "a " followed by " b" gives "a b". Leading blanks are not written; one may remain at the end,
  // which Trimmed removes.
  bool space = !out->empty() && out->back() == ' ';
  for (char c : text) {
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank) {
      if (!out->empty() && !space) out->push_back(' ');
      space = true;
    } else {
      out->push_back(c);
      space = false;
    }
  }
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The container: where the package is.
struct ContainerSink : MarkupSink {
  std::string package;
  void StartElement(const std::string &name, const Attributes &a) override {
    // The first rootfile with a path is taken; later ones are ignored.
    if (name == "rootfile" && package.empty()) package = a.Get("full-path");
  }
  void EndElement(const std::string &) override {}
  void Characters(std::string_view) override {}
};

// The package: title, manifest, spine.
struct PackageSink : MarkupSink {
  std::string title, ncxId, navHref;
  std::map<std::string, std::string> manifest;  // id -> href
  std::vector<std::string> spine;               // idrefs
  // inTitle counts open title elements; when the first one closes, titleDone keeps further titles
  // from being joined to it.
  int inTitle = 0;
  bool titleDone = false;
  void StartElement(const std::string &name, const Attributes &a) override {
    if (name == "title" && !titleDone) ++inTitle;
    if (name == "item") {
      manifest[a.Get("id")] = a.Get("href");
      // properties is a list of words. The added spaces make the test match whole words: "scripted
      // nav" matches, "navigation" does not.
      if ((" " + a.Get("properties") + " ").find(" nav ") != std::string::npos)
        navHref = a.Get("href");
    }
    if (name == "spine") ncxId = a.Get("toc");
    // Items marked linear="no" are outside the main reading order and are left out.
    if (name == "itemref" && a.Get("linear") != "no") spine.push_back(a.Get("idref"));
  }
  void EndElement(const std::string &name) override {
    if (name == "title" && inTitle > 0 && --inTitle == 0) titleDone = true;
  }
  void Characters(std::string_view text) override {
    if (inTitle > 0) Collect(text, &title);
  }
};

struct TocEntry {
  std::string document, fragment, label;
};

// The EPUB 3 navigation document's table of contents: each link in the
// <nav> whose type is toc.
struct NavSink : MarkupSink {
  // Must be set before parsing, since links are resolved against it as they arrive.
  std::string base;
  std::vector<TocEntry> toc;
  // Both are depths: inToc counts the open elements from the nav inward, inLink those from the a
  // inward. Each returns to 0 at the end tag of the element that set it to 1.
  int inToc = 0, inLink = 0;
  bool done = false;
  void StartElement(const std::string &name, const Attributes &a) override {
    if (done) return;
    if (inToc > 0) ++inToc;
    else if (name == "nav" &&
             (a.Get("epub:type") + " " + a.Get("type")).find("toc") != std::string::npos)
      inToc = 1;
    if (inToc > 0 && name == "a") {
      TocEntry e;
      e.document = Resolve(base, a.Get("href"), &e.fragment);
      toc.push_back(e);
      inLink = 1;
    } else if (inLink > 0) {
      ++inLink;
    }
  }
  void EndElement(const std::string &) override {
    if (inLink > 0) --inLink;
    // The end of the first table of contents sets done, so later nav elements are not read.
    if (inToc > 0 && --inToc == 0) done = true;
  }
  void Characters(std::string_view text) override {
    if (inLink > 0 && !toc.empty()) Collect(text, &toc.back().label);
  }
};

// The EPUB 2 NCX: each navPoint's label and target, in document order.
struct NcxSink : MarkupSink {
  std::string base;
  std::vector<TocEntry> toc;
  // Indexes and not pointers, because toc may move its entries as it grows. The innermost navPoint
  // is last, and its parent is current again once it closes.
  std::vector<size_t> points;  // the open navPoints' entries
  int inLabel = 0;
  void StartElement(const std::string &name, const Attributes &a) override {
    if (name == "navpoint") {
      points.push_back(toc.size());
      // The entry is added when the navPoint opens, so a parent comes before its children.
      toc.emplace_back();
    } else if (name == "navlabel" && !points.empty()) {
      ++inLabel;
    } else if (name == "content" && !points.empty()) {
      TocEntry &e = toc[points.back()];
      e.document = Resolve(base, a.Get("src"), &e.fragment);
    }
  }
  void EndElement(const std::string &name) override {
    if (name == "navpoint" && !points.empty()) points.pop_back();
    if (name == "navlabel" && inLabel > 0) --inLabel;
  }
  void Characters(std::string_view text) override {
    if (inLabel > 0 && !points.empty()) Collect(text, &toc[points.back()].label);
  }
};

bool ReadSmall(Archive &zip, const std::string &name, MarkupSink *sink) {
  if (!zip.Has(name)) return false;
  MarkupResult r = ParseMarkup(zip.Stream(name), MarkupKind::kXml, sink);
  // A part that is not well-formed XML is read again from its beginning with the more lenient HTML
  // parser.
  if (!r.wellFormed) r = ParseMarkup(zip.Stream(name), MarkupKind::kHtml, sink);
  // Only a failure to read the entry counts as an error; bad markup does not.
  return !r.readError;
}

// The package's documents in reading order, each once.
struct Book {
  std::string package;
  std::vector<std::string> documents;
  std::vector<TocEntry> toc;
};

bool ReadPackage(Archive &zip, StructuredInput *in, Book *book) {
  ContainerSink container;
  if (!zip.Has("META-INF/container.xml") || !ReadSmall(zip, "META-INF/container.xml", &container)) {
    in->error = "not an EPUB: it has no readable META-INF/container.xml";
    return false;
  }
  PackageSink package;
  book->package = container.package;
  if (book->package.empty() || !ReadSmall(zip, book->package, &package) ||
      (package.manifest.empty() && package.spine.empty())) {
    in->error = "not an EPUB: its package document cannot be read";
    return false;
  }
  if (in->title.empty()) in->title = Trimmed(package.title);
  std::set<std::string> seen;
  size_t repeated = 0;
  for (const std::string &id : package.spine) {
    auto item = package.manifest.find(id);
    // A spine entry whose id the manifest lacks is passed over without a warning.
    if (item == package.manifest.end()) continue;
    std::string doc = Resolve(book->package, item->second, nullptr);
    // Compared by resolved path and not by id, so two manifest items that lead to the same file
    // count as one document.
    if (seen.insert(doc).second) book->documents.push_back(doc);
    else ++repeated;
  }
  if (repeated > 0)
    in->warnings.push_back("the spine lists " + std::to_string(repeated) +
                           " of its documents again; each is read once");
  // The table of contents, flattened in order.
  std::string tocPath;
  // The navigation document goes first. The NCX is tried only when the manifest names no
  // navigation document, not when reading that one fails.
  if (!package.navHref.empty()) {
    NavSink nav;
    // The entries are relative to the table of contents' own place, which may be in another folder
    // than the package.
    nav.base = tocPath = Resolve(book->package, package.navHref, nullptr);
    if (ReadSmall(zip, tocPath, &nav)) book->toc = std::move(nav.toc);
  } else if (package.manifest.count(package.ncxId)) {
    NcxSink ncx;
    ncx.base = tocPath = Resolve(book->package, package.manifest[package.ncxId], nullptr);
    if (ReadSmall(zip, tocPath, &ncx)) book->toc = std::move(ncx.toc);
  }
  for (TocEntry &e : book->toc) e.label = Trimmed(e.label);
  return true;
}

}  // namespace

bool BuildFromEpub(const std::string &path, StructuredInput *in, DocumentBuilder *out) {
  Archive zip(path);
  if (!zip.ok()) {
    in->error = "not an EPUB: not a zip archive, or a damaged one";
    return false;
  }
  Book book;
  if (!ReadPackage(zip, in, &book)) return false;

  HtmlWalkSettings base;
  // With a table of contents its entries are the bookmarks; without one
  // the headings are.
  base.bookmarkLevel = book.toc.empty() ? in->bookmarkLevel : 0;
  base.images = in->images;

  // The first reading of every document, before any is told: notes may
  // live in a document of their own.
  struct Document {
    std::string path;
    PageParse parse;
    PageFacts facts;
  };
  std::vector<Document> documents;
  std::map<std::string, size_t> byPath;
  for (const std::string &doc : book.documents) {
    // One absent document fails the whole book; it is not skipped.
    if (!zip.Has(doc)) {
      in->error = doc + ": a document of the book cannot be read from the archive";
      return false;
    }
    Document d{doc, {}, {}};
    if (!ScanPage(zip.Bytes(doc), true, doc, base, in, &d.parse, &d.facts)) return false;
    // Stored before the push, so the size is the index that the document is about to get.
    byPath[doc] = documents.size();
    documents.push_back(std::move(d));
  }

  bool first = true;
  for (const Document &d : documents) {
    // A fresh copy for each document, so that the marks of one do not carry over to the next.
    HtmlWalkSettings settings = base;
    for (const TocEntry &e : book.toc)
      if (e.document == d.path) settings.marks.emplace(e.fragment, e.label);
    // Finds a note that lives in another document. The captures by reference hold because WalkPage
    // runs within this turn of the loop, and the pointers returned stay valid because documents no
    // longer grows.
    settings.otherNote = [&](const std::string &href) -> const NoteText * {
      std::string fragment;
      // The link is relative to the document being told. Its path selects the document by index,
      // and its fragment the note among the facts that ScanPage gathered.
      auto target = byPath.find(Resolve(d.path, href, &fragment));
      if (target == byPath.end()) return nullptr;
      const auto &notes = documents[target->second].facts.notes;
      auto found = notes.find(fragment);
      return found == notes.end() ? nullptr : &found->second;
    };
    if (!first) out->PageBreak();  // a chapter file begins a page
    first = false;
    if (!WalkPage(zip.Bytes(d.path), d.parse, d.path, d.facts, settings, in, out)) return false;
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
  // BuildFromEpub lies outside the unnamed namespace and does not test for "-" itself; that check
  // is made only here.
  return BuildFromEpub(path, in, out);
}

const ModuleFormat kEpubReader("epub", ReadEpubFile);

}  // namespace tool
