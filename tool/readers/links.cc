// An HTML page and the local pages it links to (--follow-links), each page
// once, never outside the first page's folder (its real path, links and
// all) and never the network.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tool/readers/page.h"

namespace tool {
namespace {

std::string RealPath(const std::string &path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// A page links are followed to: a file of a format that follows links
// (HTML, XHTML), by its extension.
bool IsPage(const std::string &path) { return ReaderForName(path).options & kReadsLinks; }

// A page read as XML first.
bool IsXmlPage(const std::string &path) {
  return std::strcmp(ReaderForName(path).name, "xhtml") == 0;
}

// The local file a link names, relative to the folder of its page; "" for
// a link elsewhere (a scheme, an absolute path, a page's own anchor).
std::string LinkedFile(const std::string &folder, std::string href) {
  size_t cut = href.find_first_of("#?");
  if (cut != std::string::npos) href.resize(cut);
  if (href.empty() || href[0] == '/' || href[0] == '\\') return "";
  size_t colon = href.find(':');
  if (colon != std::string::npos && colon < href.find('/')) return "";  // http:, mailto:, C:
  std::string decoded = DecodePercent(href);
  if (decoded.find('\0') != std::string::npos) return "";
  return folder + "/" + decoded;
}

std::string FolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace {

// The pages of a site as --follow-links finds them: every page once,
// breadth first, so that a page's depth is the fewest links from the
// first page and its parent the page whose link found it; then told depth
// first over that tree, so that a site whose first page lists every
// chapter comes in that order, one whose pages only link to the next in
// the order of the chain.
class Site {
 public:
  Site(const std::string &first, StructuredInput *in)
      : first_(first), root_(FolderOf(first)), inside_(root_ == "/" ? "/" : root_ + "/"), in_(in) {
    settings_.bookmarkLevel = in->bookmarkLevel;
    settings_.images = in->images;
    seen_.insert(first);
    pages_.push_back({first, "", 0, {}, {}, {}, {}});
  }
  // Reads and scans every page; false when the first cannot be read or a
  // page stops the export.
  bool Find(bool xml);
  // Walks the pages into out.
  bool Tell(DocumentBuilder *out);

 private:
  struct Page {
    std::string path, name;
    int depth;
    PageBytes bytes;
    PageParse parse;
    PageFacts facts;
    std::vector<size_t> children;
  };
  // Page i's link: a page to read later, or one left out, said once.
  void Follow(size_t i, const std::string &from, const std::string &link);
  void LeaveOut(const std::string &key, const std::string &shown, const std::string &from,
                const std::string &why) {
    if (seen_.insert(key).second)
      in_->warnings.push_back(shown + ": linked from " + from + " but " + why + "; left out");
  }

  const std::string first_, root_, inside_;
  StructuredInput *in_;
  HtmlWalkSettings settings_;
  std::vector<Page> pages_;
  std::set<std::string> seen_;
};

bool Site::Find(bool xml) {
  for (size_t i = 0; i < pages_.size(); ++i) {
    Page &page = pages_[i];
    std::string error;
    if (!FileBytes(page.path, &page.bytes, &error)) {
      if (i == 0) {
        in_->error = error;
        return false;
      }
      in_->warnings.push_back(page.name + ": " + error + "; left out");
      continue;
    }
    settings_.collectLinks = page.depth < in_->linkDepth;
    bool pageXml = xml || IsXmlPage(page.path);
    if (!ScanPage(page.bytes, pageXml, page.name, settings_, in_, &page.parse, &page.facts))
      return false;
    std::vector<std::string> links = std::move(page.facts.links);
    const std::string from = i == 0 ? first_.substr(first_.rfind('/') + 1) : page.name;
    for (const std::string &link : links) Follow(i, from, link);
  }
  return true;
}

void Site::Follow(size_t i, const std::string &from, const std::string &link) {
  std::string file = LinkedFile(FolderOf(pages_[i].path), link);
  if (file.empty() || !IsPage(file)) return;
  std::string real = RealPath(file);
  if (real.empty()) {
    int error = errno;
    std::string why = error == ENOENT
                          ? "not found"  // a broken link
                          : std::string("cannot be reached (") + std::strerror(error) + ")";
    std::string folderReal = RealPath(FolderOf(file));
    std::string named = folderReal + file.substr(FolderOf(file).size());
    if (folderReal.empty())  // its folder is not there either
      LeaveOut(file, DecodePercent(link), from, why);
    else if (named.compare(0, inside_.size(), inside_) != 0)
      LeaveOut(named, DecodePercent(link), from, "outside the first page's folder");
    else LeaveOut(named, named.substr(inside_.size()), from, why);
    return;
  }
  if (real.compare(0, inside_.size(), inside_) != 0) {
    // Out of the first page's folder, by its path or by a link.
    LeaveOut(real, DecodePercent(link), from, "outside the first page's folder");
    return;
  }
  if (seen_.count(real)) return;
  struct stat st;
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LeaveOut(real, real.substr(inside_.size()), from, "not a file (a folder, a FIFO or a device)");
    return;
  }
  seen_.insert(real);
  int depth = pages_[i].depth + 1;
  pages_[i].children.push_back(pages_.size());
  pages_.push_back({real, real.substr(inside_.size()), depth, {}, {}, {}, {}});
}

bool Site::Tell(DocumentBuilder *out) {
  std::vector<size_t> pending{0};
  while (!pending.empty()) {
    const Page &page = pages_[pending.back()];
    pending.pop_back();
    pending.insert(pending.end(), page.children.rbegin(), page.children.rend());
    if (!page.bytes) continue;  // not readable: left out, with a warning
    // A linked page is a section: its title is its bookmark, and its
    // headings below the first level are bookmarks as usual.
    settings_.minBookmarkLevel = page.depth == 0 ? 1 : 2;
    if (page.depth == 0) {
      if (in_->title.empty()) in_->title = page.facts.title;
    } else {
      out->PageBreak();
      out->Bookmark(page.facts.title.empty() ? page.name : page.facts.title);
    }
    if (!WalkPage(page.bytes, page.parse, page.name, page.facts, settings_, in_, out)) return false;
  }
  out->Finish();
  return true;
}

}  // namespace

bool BuildFromLinkedPages(const std::string &path, bool xml, StructuredInput *in,
                          DocumentBuilder *out) {
  std::string first = RealPath(path);
  if (first.empty()) {
    in->error = std::strerror(errno);
    return false;
  }
  Site site(first, in);
  return site.Find(xml) && site.Tell(out);
}

}  // namespace tool
