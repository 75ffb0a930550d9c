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

bool BuildFromLinkedPages(const std::string &path, bool xml, StructuredInput *in,
                          DocumentBuilder *out) {
  std::string first = RealPath(path);
  if (first.empty()) {
    in->error = std::strerror(errno);
    return false;
  }
  const std::string root = FolderOf(first);
  const std::string inside = root == "/" ? "/" : root + "/";
  HtmlWalkSettings settings;
  settings.bookmarkLevel = in->bookmarkLevel;
  settings.images = in->images;

  // First every page is found, breadth first: a page's depth is the
  // fewest links from the first page, and its parent the page whose link
  // found it. Then they are told depth first over that tree: a site whose
  // first page lists every chapter comes in that order, one whose pages
  // only link to the next in the order of the chain.
  struct Page {
    std::string path, name;
    int depth;
    PageBytes bytes;
    PageParse parse;
    PageFacts facts;
    std::vector<size_t> children;
  };
  std::vector<Page> pages;
  std::set<std::string> seen{first};
  pages.push_back({first, "", 0, {}, {}, {}, {}});
  for (size_t i = 0; i < pages.size(); ++i) {
    Page &page = pages[i];
    std::string error;
    if (!FileBytes(page.path, &page.bytes, &error)) {
      if (i == 0) {
        in->error = error;
        return false;
      }
      in->warnings.push_back(page.name + ": " + error + "; left out");
      continue;
    }
    settings.collectLinks = page.depth < in->linkDepth;
    bool pageXml = xml || IsXmlPage(page.path);
    if (!ScanPage(page.bytes, pageXml, page.name, settings, in, &page.parse, &page.facts))
      return false;
    std::vector<std::string> links = std::move(page.facts.links);
    std::string folder = FolderOf(page.path);
    int depth = page.depth;
    const std::string from = i == 0 ? first.substr(first.rfind('/') + 1) : pages[i].name;
    // A page the book is short of, said once however many links name it.
    auto leftOut = [&](const std::string &key, const std::string &shown, const std::string &why) {
      if (seen.insert(key).second)
        in->warnings.push_back(shown + ": linked from " + from + " but " + why + "; left out");
    };
    for (const std::string &link : links) {
      std::string file = LinkedFile(folder, link);
      if (file.empty() || !IsPage(file)) continue;
      std::string real = RealPath(file);
      if (real.empty()) {
        int error = errno;
        std::string why = error == ENOENT
                              ? "not found"  // a broken link
                              : std::string("cannot be reached (") + std::strerror(error) + ")";
        std::string folderReal = RealPath(FolderOf(file));
        std::string named = folderReal + file.substr(FolderOf(file).size());
        if (folderReal.empty())  // its folder is not there either
          leftOut(file, DecodePercent(link), why);
        else if (named.compare(0, inside.size(), inside) != 0)
          leftOut(named, DecodePercent(link), "outside the first page's folder");
        else leftOut(named, named.substr(inside.size()), why);
        continue;
      }
      if (real.compare(0, inside.size(), inside) != 0) {
        // Out of the first page's folder, by its path or by a link.
        leftOut(real, DecodePercent(link), "outside the first page's folder");
        continue;
      }
      if (seen.count(real)) continue;
      struct stat st;
      if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        leftOut(real, real.substr(inside.size()), "not a file (a folder, a FIFO or a device)");
        continue;
      }
      seen.insert(real);
      pages[i].children.push_back(pages.size());
      pages.push_back({real, real.substr(inside.size()), depth + 1, {}, {}, {}, {}});
    }
  }
  std::vector<size_t> pending{0};
  while (!pending.empty()) {
    const Page &page = pages[pending.back()];
    pending.pop_back();
    pending.insert(pending.end(), page.children.rbegin(), page.children.rend());
    if (!page.bytes) continue;  // not readable: left out, with a warning
    // A linked page is a section: its title is its bookmark, and its
    // headings below the first level are bookmarks as usual.
    settings.minBookmarkLevel = page.depth == 0 ? 1 : 2;
    if (page.depth == 0) {
      if (in->title.empty()) in->title = page.facts.title;
    } else {
      out->PageBreak();
      out->Bookmark(page.facts.title.empty() ? page.name : page.facts.title);
    }
    if (!WalkPage(page.bytes, page.parse, page.name, page.facts, settings, in, out)) return false;
  }
  out->Finish();
  return true;
}

}  // namespace tool
