#include "tool/writers/epub.h"

#include <nettle/sha1.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tool/document/replay.h"
#include "tool/files/scratch.h"
#include "tool/formats/formats.h"
#include "tool/writers/html.h"
#include "tool/writers/writers.h"

namespace tool {
namespace {

constexpr size_t kSectionLimit = 256 * 1024;  // a section file's text, at most about
constexpr size_t kFlushAt = 64 * 1024;

// Text for XML: &, <, > and " escaped, the control characters XML
// cannot hold left out.
void AppendXml(const std::string &utf8, std::string *out) {
  for (char c : utf8) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out->push_back(c);
    }
  }
}

std::string Xml(const std::string &utf8) {
  std::string out;
  AppendXml(utf8, &out);
  return out;
}

std::string PartName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "text/part-%04d.xhtml", n);
  return name;
}

std::string Timestamp(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

}  // namespace

std::string HashBookIdentifier(const std::string &path) {
  FILE *in = std::fopen(path.c_str(), "rb");
  if (!in) return "";
  sha1_ctx ctx;
  sha1_init(&ctx);
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) sha1_update(&ctx, n, buf);
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) return "";
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  std::string out = "urn:uuid:";
  for (int i = 0; i < 16; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex;
  }
  return out;
}

EpubRenderer::EpubRenderer(FILE *out, const std::string &encoding, EpubBook book,
                           ParagraphMode mode)
    : ParagraphRenderer(out, encoding), book_(std::move(book)), archive_(out) {
  SetParagraphs(mode, true);
  // The archive's entries are completed by seeking back: through a scratch
  // file when the output is a pipe.
  if (fseeko(out, 0, SEEK_CUR) != 0) {
    archive_ = ScratchFile();
    if (!archive_)
      throw std::runtime_error(std::string("cannot make a scratch file: ") + std::strerror(errno));
  }
  zip_ = std::make_unique<ZipWriter>(archive_, book_.modified);
  zip_->Add("mimetype", "application/epub+zip", true);
  zip_->Add(
      "META-INF/container.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
      "  <rootfiles>\n"
      "    <rootfile full-path=\"OEBPS/content.opf\" "
      "media-type=\"application/oebps-package+xml\"/>\n"
      "  </rootfiles>\n"
      "</container>\n");
  zip_->Add("OEBPS/css/book.css", book_.css);
}

EpubRenderer::EpubRenderer(const std::string &encoding, EpubBook book, ParagraphMode mode)
    : ParagraphRenderer(nullptr, encoding), book_(std::move(book)), archive_(nullptr), dry_(true) {
  SetParagraphs(mode, true);
}

EpubRenderer::~EpubRenderer() {
  zip_.reset();
  if (archive_ && archive_ != out_) std::fclose(archive_);
}

std::string EpubRenderer::Head(const std::string &title, const std::string &css) const {
  std::string lang = Xml(book_.language);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
         "xml:lang=\"" +
         lang + "\" lang=\"" + lang + "\">\n<head>\n<title>" + Xml(title) +
         "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"" + css +
         "\"/>\n</head>\n<body>\n";
}

void EpubRenderer::Emit(const std::string &xml) {
  if (dry_) return;
  buffer_ += xml;
  if (buffer_.size() >= kFlushAt) {
    zip_->Write(buffer_);
    buffer_.clear();
  }
}

void EpubRenderer::OpenSection() {
  if (sectionOpen_) return;
  ++sections_;
  if (!dry_) zip_->Begin("OEBPS/" + PartName(sections_));
  sectionOpen_ = true;
  sectionText_ = false;
  sectionBytes_ = 0;
  Emit(Head(book_.title, "../css/book.css"));
}

void EpubRenderer::CloseSection() {
  if (!sectionOpen_) return;
  if (openP_) Emit(CloseLink() + "</" + element_ + ">\n");
  openP_ = false;
  Emit(sectionNotes_);
  sectionNotes_.clear();
  Emit("</body>\n</html>\n");
  sectionOpen_ = false;
  if (dry_) return;
  zip_->Write(buffer_);
  buffer_.clear();
  zip_->End();
}

void EpubRenderer::OpenPending() {
  if (openP_ || (!pendingP_ && pendingId_.empty())) return;
  OpenSection();
  Emit("<" + element_ + (pendingId_.empty() ? "" : " id=\"" + pendingId_ + "\"") + ">");
  pendingId_.clear();
  pendingP_ = false;
  openP_ = true;
  sectionText_ = true;
}

void EpubRenderer::AppendText(const std::string &utf8) {
  std::string xml;
  AppendXml(utf8, &xml);
  sectionBytes_ += xml.size();
  Emit(xml);
}

void EpubRenderer::Text(const char *bytes, size_t n) {
  // A form feed is a page break: the section ends there, the paragraph
  // goes on in the next.
  size_t at = 0;
  while (at <= n) {
    const void *ff = std::memchr(bytes + at, '\f', n - at);
    size_t end = ff ? static_cast<size_t>(static_cast<const char *>(ff) - bytes) : n;
    if (end > at) {
      if (!openP_) {
        pendingP_ = true;
        OpenPending();
      }
      utf8_.clear();
      decoder_.Append(bytes + at, end - at, &utf8_);
      AppendText(utf8_);
    }
    if (!ff) break;
    bool inParagraph = openP_;
    CloseSection();
    pendingP_ = inParagraph;
    at = end + 1;
  }
}

void EpubRenderer::EndShapedParagraph() {
  pendingP_ = false;
  if (openP_) Emit(CloseLink() + "</" + element_ + ">\n");
  openP_ = false;
  element_ = "p";
  if (sectionBytes_ >= kSectionLimit) CloseSection();
}

std::string EpubRenderer::CloseLink() {
  if (!link_) return "";
  link_ = false;
  return "</a>";
}

void EpubRenderer::Inline(uint16_t kind, const std::string &record) {
  if (kind == kExtHeading) {
    // At the paragraph's start: the element it opens with.
    if (!openP_ && !record.empty() && record[0] >= '1' && record[0] <= '4')
      element_ = std::string("h") + record[0];
    return;
  }
  if (kind == kExtLinkEnd) {
    if (openP_) Emit(CloseLink());
    return;
  }
  if (!openP_) pendingP_ = true;
  OpenPending();
  std::string part = PartName(sections_);
  if (kind == kExtAnchor) {
    std::string id = "a" + std::to_string(found_.size() + 1);
    if (!found_.emplace(record, part + "#" + id).second) return;  // named twice: the first
    Emit("<span id=\"" + id + "\"></span>");
  } else if (kind == kExtLinkStart) {
    Emit(CloseLink());
    auto at = places_ ? places_->find(record) : decltype(places_->end()){};
    if (!places_ || at == places_->end()) return;  // the dry reading, or no such anchor
    std::string href = at->second.substr(0, at->second.find('#')) == part
                           ? at->second.substr(at->second.find('#'))
                           : at->second.substr(std::strlen("text/"));
    Emit("<a href=\"" + Xml(href) + "\">");
    link_ = true;
  } else if (kind == kExtNote) {
    std::string n = std::to_string(++noteCount_);
    Emit(CloseLink() + "<a epub:type=\"noteref\" role=\"doc-noteref\" id=\"noteref-" + n +
         "\" href=\"#note-" + n + "\">[" + n + "]</a>");
    sectionNotes_ += "<aside epub:type=\"footnote\" role=\"doc-footnote\" id=\"note-" + n + "\">\n";
    std::vector<std::string> paragraphs = NoteParagraphs(record, &decoder_);
    for (size_t k = 0; k < paragraphs.size(); ++k) {
      sectionNotes_ += "<p>";
      if (k == 0)
        sectionNotes_ += "<a href=\"#noteref-" + n + "\" role=\"doc-backlink\">" + n + ".</a> ";
      AppendXml(paragraphs[k], &sectionNotes_);
      sectionNotes_ += "</p>\n";
    }
    sectionNotes_ += "</aside>\n";
  }
}

void EpubRenderer::Bookmark(const std::string &name) {
  // A bookmark starts a section of its own, unless it comes before any text
  // of the one open (a bookmark at the very start, or two at one place).
  if (sectionOpen_ && sectionText_ && !openP_) CloseSection();
  std::string utf8;
  decoder_.Append(name, &utf8);
  size_t start = utf8.find_first_not_of(" \t");
  utf8 = start == std::string::npos ? ""
                                    : utf8.substr(start, utf8.find_last_not_of(" \t") - start + 1);
  if (Xml(utf8).find_first_not_of(" \t") == std::string::npos)
    utf8 = "Bookmark " + std::to_string(toc_.size() + 1);
  std::string id = "m" + std::to_string(toc_.size() + 1);
  OpenSection();
  toc_.push_back({utf8, PartName(sections_) + "#" + id});
  if (openP_) {
    Emit("<span id=\"" + id + "\"></span>");  // inside a paragraph
  } else {
    if (!pendingId_.empty()) Emit("<div id=\"" + pendingId_ + "\"></div>\n");
    pendingId_ = id;
  }
}

void EpubRenderer::WriteNavigation() {
  std::string title = Xml(book_.title);
  std::vector<Entry> toc = toc_;
  if (toc.empty()) toc.push_back({book_.title, PartName(1)});

  std::string nav = Head(book_.title, "css/book.css") +
                    "<nav epub:type=\"toc\" id=\"toc\">\n<h1>Contents</h1>\n<ol>\n";
  for (const Entry &e : toc) nav += "<li><a href=\"" + e.href + "\">" + Xml(e.name) + "</a></li>\n";
  nav += "</ol>\n</nav>\n</body>\n</html>\n";
  zip_->Add("OEBPS/nav.xhtml", nav);

  std::string ncx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"" +
      Xml(book_.language) + "\">\n<head>\n<meta name=\"dtb:uid\" content=\"" +
      Xml(book_.identifier) +
      "\"/>\n<meta name=\"dtb:depth\" content=\"1\"/>\n"
      "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
      "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n<docTitle><text>" +
      title + "</text></docTitle>\n<navMap>\n";
  for (size_t i = 0; i < toc.size(); ++i) {
    std::string n = std::to_string(i + 1);
    ncx += "<navPoint id=\"np-" + n + "\" playOrder=\"" + n + "\"><navLabel><text>" +
           Xml(toc[i].name) + "</text></navLabel><content src=\"" + toc[i].href +
           "\"/></navPoint>\n";
  }
  ncx += "</navMap>\n</ncx>\n";
  zip_->Add("OEBPS/toc.ncx", ncx);

  std::string opf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"book-id\" xml:lang=\"" +
      Xml(book_.language) +
      "\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "<dc:identifier id=\"book-id\">" +
      Xml(book_.identifier) + "</dc:identifier>\n<dc:title>" + title +
      "</dc:title>\n<dc:language>" + Xml(book_.language) +
      "</dc:language>\n<meta property=\"dcterms:modified\">" + Timestamp(book_.modified) +
      "</meta>\n</metadata>\n<manifest>\n"
      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
      "properties=\"nav\"/>\n"
      "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
      "<item id=\"css\" href=\"css/book.css\" media-type=\"text/css\"/>\n";
  for (int i = 1; i <= sections_; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "part-%04d", i);
    opf += std::string("<item id=\"") + id + "\" href=\"" + PartName(i) +
           "\" media-type=\"application/xhtml+xml\"/>\n";
  }
  opf += "</manifest>\n<spine toc=\"ncx\">\n";
  for (int i = 1; i <= sections_; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "part-%04d", i);
    opf += std::string("<itemref idref=\"") + id + "\"/>\n";
  }
  opf += "</spine>\n</package>\n";
  zip_->Add("OEBPS/content.opf", opf);
}

bool EpubRenderer::Finish() {
  if (dry_) {
    ParagraphRenderer::Finish();
    return true;
  }
  ParagraphRenderer::Finish();  // what the shaper still holds
  if (!pendingId_.empty()) {
    OpenSection();
    Emit("<div id=\"" + pendingId_ + "\"></div>\n");
    pendingId_.clear();
  }
  if (sections_ == 0) OpenSection();  // a book has at least one
  CloseSection();
  WriteNavigation();
  bool ok = zip_->Close();
  if (archive_ != out_) {
    std::rewind(archive_);
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, archive_)) > 0)
      if (std::fwrite(buf, 1, n, out_) != n) ok = false;
    if (std::ferror(archive_)) ok = false;
  }
  if (std::fflush(out_) != 0) ok = false;
  return ok && !failed_;
}

Writer MakeEpubWriter(const WriterSettings &settings) {
  auto renderer =
      settings.dry
          ? std::make_unique<EpubRenderer>(settings.encoding, *settings.book, settings.paragraphs)
          : std::make_unique<EpubRenderer>(settings.out, settings.encoding, *settings.book,
                                           settings.paragraphs);
  renderer->SetPlaces(settings.places);
  ParagraphRenderer *paragraphs = renderer.get();
  const std::map<std::string, std::string> *places = &renderer->places();
  return {std::move(renderer), paragraphs, places};
}

const ModuleFormat kEpubWriter("epub", MakeEpubWriter);

}  // namespace tool
