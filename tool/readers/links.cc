// An HTML page and the local pages it links to (--follow-links): depth
// first in the order of the links, each page once, never outside the first
// page's folder (its real path, links and all) and never the network.
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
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

bool IsPage(const std::string &path) {
  for (const char *tail : {".html", ".htm", ".xhtml"}) {
    size_t n = std::strlen(tail);
    if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, tail) == 0) return true;
  }
  return false;
}

// The local file a link names, relative to the folder of its page; "" for
// a link elsewhere (a scheme, an absolute path, a page's own anchor).
std::string LinkedFile(const std::string &folder, std::string href) {
  size_t cut = href.find_first_of("#?");
  if (cut != std::string::npos) href.resize(cut);
  if (href.empty() || href[0] == '/' || href[0] == '\\') return "";
  size_t colon = href.find(':');
  if (colon != std::string::npos && colon < href.find('/')) return "";  // http:, mailto:, C:
  std::string decoded;
  for (size_t i = 0; i < href.size(); ++i) {
    if (href[i] == '%' && i + 2 < href.size() &&
        std::isxdigit(static_cast<unsigned char>(href[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(href[i + 2]))) {
      decoded.push_back(static_cast<char>(std::stoi(href.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      decoded.push_back(href[i]);
    }
  }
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
  std::set<std::string> seen;
  std::vector<std::pair<std::string, int>> pending{{first, 0}};  // real path, links away
  bool firstPage = true;
  while (!pending.empty()) {
    auto [page, depth] = pending.back();
    pending.pop_back();
    if (!seen.insert(page).second) continue;
    PageBytes bytes;
    std::string error;
    std::string name = firstPage ? "" : page.substr(inside.size());
    if (!FileBytes(page, &bytes, &error)) {
      in->warnings.push_back(name + ": " + error + "; left out");
      continue;
    }
    HtmlWalkSettings settings;
    settings.bookmarkLevel = in->bookmarkLevel;
    settings.images = in->images;
    settings.collectLinks = depth < in->linkDepth;
    // A linked page is a section: its title is its bookmark, and its
    // headings below the first level are bookmarks as usual.
    if (!firstPage) settings.minBookmarkLevel = 2;
    PageParse parse;
    PageFacts facts;
    bool pageXml =
        xml || (page.size() > 6 && strcasecmp(page.c_str() + page.size() - 6, ".xhtml") == 0);
    if (!ScanPage(bytes, pageXml, name, settings, in, &parse, &facts)) return false;
    if (firstPage) {
      if (in->title.empty()) in->title = facts.title;
    } else {
      out->PageBreak();
      out->Bookmark(facts.title.empty() ? name : facts.title);
    }
    if (!WalkPage(bytes, parse, name, facts, settings, in, out)) return false;
    firstPage = false;
    // Its links, the first on top.
    std::string folder = FolderOf(page);
    for (auto link = facts.links.rbegin(); link != facts.links.rend(); ++link) {
      std::string file = LinkedFile(folder, *link);
      if (file.empty() || !IsPage(file)) continue;
      std::string real = RealPath(file);
      struct stat st;
      if (real.empty() || real.compare(0, inside.size(), inside) != 0 || seen.count(real) ||
          stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        continue;
      pending.emplace_back(real, depth + 1);
    }
  }
  out->Finish();
  return true;
}

}  // namespace tool
