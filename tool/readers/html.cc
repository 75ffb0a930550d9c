// HTML and XHTML pages read as streams through libxml2's push parsers
// (markup.h), twice each (html_walker.h); the pages a page links to, with
// --follow-links.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tool/files/scratch.h"
#include "tool/readers/page.h"

namespace tool {
namespace {

struct FileClose {
  void operator()(FILE *f) const {
    if (f && f != stdin) std::fclose(f);
  }
};
using File = std::shared_ptr<FILE>;

// A source over an open file, read from its start.
ByteSource Rewound(const File &file) {
  std::rewind(file.get());
  return [file](char *buf, size_t size) -> long {
    size_t n = std::fread(buf, 1, size, file.get());
    if (n == 0 && std::ferror(file.get())) return -1;
    return static_cast<long>(n);
  };
}

}  // namespace

std::string DecodePercent(const std::string &href) {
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
  return decoded;
}

std::string TooMuchText(const DocumentBuilder &) {
  return "the document's text is longer than one PalmDOC database holds; not read further";
}

bool FileBytes(const std::string &path, PageBytes *bytes, std::string *error) {
  File file;
  FILE *in = stdin;
  if (path != "-") {
    file = File(std::fopen(path.c_str(), "rb"), FileClose());
    if (!file) {
      *error = std::strerror(errno);
      return false;
    }
    struct stat st;
    if (fstat(fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode)) {
      *bytes = [file] { return Rewound(file); };
      return true;
    }
    in = file.get();  // a pipe or a device: read once, like standard input
  }
  // Kept in a scratch file, to be read twice.
  File copy(ScratchFile(), FileClose());
  if (!copy) {
    *error = std::string("cannot make a scratch file: ") + std::strerror(errno);
    return false;
  }
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    if (std::fwrite(buf, 1, n, copy.get()) != n) {
      *error = std::string("cannot write a scratch file: ") + std::strerror(errno);
      return false;
    }
  if (std::ferror(in)) {
    *error = std::string("read failed: ") + std::strerror(errno);
    return false;
  }
  if (std::fflush(copy.get()) != 0) {
    *error = std::string("cannot write a scratch file: ") + std::strerror(errno);
    return false;
  }
  *bytes = [copy] { return Rewound(copy); };
  return true;
}

bool ScanPage(const PageBytes &bytes, bool xml, const std::string &name,
              const HtmlWalkSettings &settings, StructuredInput *in, PageParse *parse,
              PageFacts *facts) {
  parse->kind = xml ? MarkupKind::kXml : MarkupKind::kHtml;
  for (;;) {
    PageScan scan(settings);
    MarkupResult r = ParseMarkup(bytes(), parse->kind, &scan, &parse->entities);
    std::string where = name.empty() ? "" : name + ": ";
    if (r.readError) {
      in->error = where + "read failed: " + std::strerror(errno ? errno : EIO);
      return false;
    }
    if (parse->kind == MarkupKind::kXml && !r.wellFormed) {
      // Not XML after all (or beyond the XML parser's depth): the HTML
      // parser reads it, with the entities the page declares, and says so
      // unless the page is empty.
      parse->kind = MarkupKind::kHtml;
      parse->entities = std::move(r.entities);
      if (r.error.find("Document is empty") == std::string::npos)
        in->warnings.push_back(where + "not well-formed XML (" + r.error +
                               "); read with the HTML parser");
      continue;
    }
    if (!r.error.empty()) {
      in->error = where + r.error;
      return false;
    }
    for (const std::string &entity : r.refused)
      in->warnings.push_back(where + "&" + entity + "; is an external entity; it is not loaded");
    if (r.entitiesCut)
      in->warnings.push_back(
          where + "entity references past four times the page's size are left as written");
    *facts = scan.TakeFacts();
    if (facts->notesCut)
      in->warnings.push_back(where +
                             "the notes' text is longer than 8 MB; the rest of it is left out");
    return true;
  }
}

bool WalkPage(const PageBytes &bytes, const PageParse &parse, const std::string &name,
              const PageFacts &facts, const HtmlWalkSettings &settings, StructuredInput *in,
              DocumentBuilder *out) {
  PageWalk walk(facts, settings, out);
  MarkupResult r = ParseMarkup(bytes(), parse.kind, &walk, &parse.entities);
  std::string where = name.empty() ? "" : name + ": ";
  if (out->full()) {
    in->error = where + TooMuchText(*out);
    return false;
  }
  if (r.readError) {
    in->error = where + "read failed: " + std::strerror(errno ? errno : EIO);
    return false;
  }
  if (!r.error.empty()) {
    in->error = where + r.error;
    return false;
  }
  return true;
}

bool BuildFromHtml(const PageBytes &bytes, bool xml, StructuredInput *in, DocumentBuilder *out) {
  HtmlWalkSettings settings;
  settings.bookmarkLevel = in->bookmarkLevel;
  settings.images = in->images;
  PageParse parse;
  PageFacts facts;
  if (!ScanPage(bytes, xml, "", settings, in, &parse, &facts)) return false;
  if (in->title.empty()) in->title = facts.title;
  if (!WalkPage(bytes, parse, "", facts, settings, in, out)) return false;
  out->Finish();
  return true;
}

bool BuildFromHtml(const std::string &bytes, bool xml, StructuredInput *in, DocumentBuilder *out) {
  std::string_view view(bytes);
  return BuildFromHtml([view] { return MemorySource(view); }, xml, in, out);
}

namespace {

bool ReadPageFile(const std::string &path, bool xml, StructuredInput *in, DocumentBuilder *out) {
  if (in->linkDepth > 0) {
    if (path == "-") {
      in->error = "links are followed from a file, not from standard input";
      return false;
    }
    return BuildFromLinkedPages(path, xml, in, out);
  }
  PageBytes bytes;
  if (!FileBytes(path, &bytes, &in->error)) return false;
  return BuildFromHtml(bytes, xml, in, out);
}

}  // namespace

bool ReadHtmlFile(const std::string &path, const std::string & /*inputEncoding*/,
                  StructuredInput *in, DocumentBuilder *out) {
  return ReadPageFile(path, false, in, out);
}

bool ReadXhtmlFile(const std::string &path, const std::string & /*inputEncoding*/,
                   StructuredInput *in, DocumentBuilder *out) {
  return ReadPageFile(path, true, in, out);
}

}  // namespace tool
