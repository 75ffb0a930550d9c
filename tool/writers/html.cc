#include "tool/writers/html.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tool/document/replay.h"
#include "tool/files/scratch.h"
#include "tool/writers/writers.h"

namespace tool {

std::string HtmlEscape(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

HtmlRenderer::HtmlRenderer(FILE *out, const std::string &encoding, const std::string &title,
                           const std::string &language, const std::string &css)
    : ParagraphRenderer(out, encoding),
      body_(ScratchFile()),
      title_(title),
      language_(language),
      css_(css) {
  if (!body_)
    throw std::runtime_error(std::string("cannot make a scratch file: ") + std::strerror(errno));
}

HtmlRenderer::~HtmlRenderer() {
  if (body_) std::fclose(body_);
}

void HtmlRenderer::WriteBody(const std::string &s) {
  if (startDue_) {  // before the line ends: they came after the paragraph's start
    startDue_ = false;
    std::string start = "<" + element_ + ">";
    if (std::fwrite(start.data(), 1, start.size(), body_) != start.size()) failed_ = true;
  }
  if (lineEnds_ > 0) {
    // Line ends inside a paragraph are breaks; the paragraph's own is not.
    std::string end = "</" + element_ + ">\n";
    bool closing = s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    for (int i = closing ? 1 : 0; i < lineEnds_; ++i) std::fputs("<br>\n", body_);
    lineEnds_ = 0;
  }
  if (std::fwrite(s.data(), 1, s.size(), body_) != s.size()) failed_ = true;
}

void HtmlRenderer::OpenPending() {
  if (!pendingP_) return;
  pendingP_ = false;
  openP_ = true;
  WriteBody("<" + element_ + ">");
}

void HtmlRenderer::EndShapedParagraph() {
  pendingP_ = false;
  if (openP_) WriteBody(CloseLink() + "</" + element_ + ">\n");
  openP_ = false;
  element_ = "p";
}

std::string HtmlRenderer::CloseLink() {
  if (!link_) return "";
  link_ = false;
  return "</a>";
}

std::string HtmlRenderer::IdOf(const std::string &anchor) {
  auto [at, added] = ids_.emplace(anchor, "");
  if (added) at->second = "anchor-" + std::to_string(ids_.size());
  return at->second;
}

void HtmlRenderer::Inline(uint16_t kind, const std::string &record) {
  if (kind == kExtHeading) {
    // At the paragraph's start: the element it opens with.
    if (!openP_ && !record.empty() && record[0] >= '1' && record[0] <= '4')
      element_ = std::string("h") + record[0];
    return;
  }
  OpenPending();
  if (kind == kExtAnchor) {
    // An anchor named twice is kept where it is first: ids are unique.
    if (placed_.insert(record).second) WriteBody("<span id=\"" + IdOf(record) + "\"></span>");
  } else if (kind == kExtLinkStart) {
    WriteBody(CloseLink() + "<a href=\"#" + IdOf(record) + "\">");
    link_ = true;
  } else if (kind == kExtLinkEnd) {
    WriteBody(CloseLink());
  } else if (kind == kExtNote) {
    std::string n = std::to_string(++noteCount_);
    WriteBody(CloseLink() + "<a class=\"noteref\" id=\"noteref-" + n + "\" href=\"#note-" + n +
              "\" role=\"doc-noteref\">[" + n + "]</a>");
    notes_ += "<li id=\"note-" + n + "\">";
    std::vector<std::string> paragraphs = NoteParagraphs(record, &decoder_);
    for (size_t k = 0; k < paragraphs.size(); ++k) {
      notes_ += "<p>" + HtmlEscape(paragraphs[k]);
      if (k + 1 == paragraphs.size())
        notes_ += " <a href=\"#noteref-" + n + "\" role=\"doc-backlink\">\u21a9</a>";
      notes_ += "</p>";
    }
    notes_ += "</li>\n";
  }
}

void HtmlRenderer::Text(const char *bytes, size_t n) {
  OpenPending();
  utf8_.clear();
  decoder_.Append(bytes, n, &utf8_);
  WriteBody(HtmlEscape(utf8_));
}

void HtmlRenderer::Bookmark(const std::string &name) {
  OpenPending();
  std::string utf8;
  decoder_.Append(name, &utf8);
  marks_.push_back(utf8);
  WriteBody("<a id=\"bookmark-" + std::to_string(marks_.size()) + "\"></a>");
}

bool HtmlRenderer::Finish() {
  ParagraphRenderer::Finish();
  Write("<!DOCTYPE html>\n<html" +
        (language_.empty() ? std::string() : " lang=\"" + HtmlEscape(language_) + "\"") +
        ">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        HtmlEscape(title_) + "</title>\n" +
        (css_.empty() ? std::string() : "<style>\n" + css_ + "</style>\n") + "</head>\n<body>\n");
  if (!marks_.empty()) {
    Write("<nav>\n<h2>Contents</h2>\n<ul>\n");
    for (size_t i = 0; i < marks_.size(); ++i)
      Write("<li><a href=\"#bookmark-" + std::to_string(i + 1) + "\">" + HtmlEscape(marks_[i]) +
            "</a></li>\n");
    Write("</ul>\n</nav>\n");
  }
  std::rewind(body_);
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, body_)) > 0) Write(std::string(buf, n));
  if (std::ferror(body_)) failed_ = true;
  if (!notes_.empty())
    Write("<section class=\"notes\" role=\"doc-endnotes\">\n<h2>Notes</h2>\n<ol>\n" + notes_ +
          "</ol>\n</section>\n");
  Write("</body>\n</html>\n");
  if (std::fflush(out_) != 0) failed_ = true;
  return !failed_;
}

std::vector<std::string> NoteParagraphs(const std::string &record, ByteDecoder *decoder) {
  std::vector<std::string> paragraphs;
  size_t at = 0;
  for (size_t end; (end = record.find('\r', at)) != std::string::npos; at = end + 1) {
    std::string utf8;
    decoder->Append(record.data() + at, end - at, &utf8);
    paragraphs.push_back(utf8);
  }
  if (at < record.size() || paragraphs.empty()) {
    std::string utf8;
    decoder->Append(record.data() + at, record.size() - at, &utf8);
    paragraphs.push_back(utf8);
  }
  return paragraphs;
}

Writer MakeHtmlWriter(const WriterSettings &settings) {
  const EpubBook &book = *settings.book;
  auto renderer = std::make_unique<HtmlRenderer>(settings.out, settings.encoding, book.title,
                                                 book.language, book.css);
  renderer->SetParagraphs(settings.paragraphs);
  ParagraphRenderer *paragraphs = renderer.get();
  return {std::move(renderer), paragraphs};
}

}  // namespace tool
