// `palmdoc import -o book.epub`: the import's paragraphs as an EPUB 3 book
// (with an EPUB 2 table of contents for older readers), written into the
// archive as they come, a section file per bookmark: the book's bookmarks
// become its chapters and its table of contents. A book's notes (EPUB 3's
// noteref and footnote: a reference that links to its note, the note at the
// end of the section file that references it, linking back), its anchors
// and the links to them, in whichever file each anchor falls: a first,
// dry reading of the document (nothing written) finds them.
//
//   mimetype (stored, first) · META-INF/container.xml · OEBPS/css/book.css ·
//   OEBPS/text/part-NNNN.xhtml, as the text comes · OEBPS/nav.xhtml ·
//   OEBPS/toc.ncx · OEBPS/content.opf
#ifndef TOOL_WRITERS_EPUB_H_
#define TOOL_WRITERS_EPUB_H_

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tool/writers/paragraph_writer.h"
#include "tool/writers/zip_writer.h"

namespace tool {

struct EpubBook {
  std::string title;       // UTF-8
  std::string language;    // a BCP 47 tag
  std::string identifier;  // "urn:uuid:..."
  std::time_t modified = 0;
  std::string css;  // the stylesheet
};

// The stylesheet a book gets unless the user gives one.
extern const char kDefaultEpubCss[];

// The identifier of a book made from the database at path: a name-based
// UUID (version 5, SHA-1) of its bytes, so the same file always gives the
// same; "" with *error when it cannot be read (or the formats' module that
// computes it cannot be loaded).
std::string BookIdentifier(const std::string &path, std::string *error);
// The language a book's set suggests: "ru" for Cyrillic sets, "el" for
// Greek, "en" for the Western ones, "tr", "he", "ar", "ja", "zh", "zh-Hant"
// and "ko" for the sets of one language, "und" (undetermined) otherwise.
std::string LanguageOfSet(const std::string &set);

class EpubRenderer : public ParagraphRenderer {
 public:
  // Always shaped: paragraph rule line gives a paragraph a line.
  EpubRenderer(FILE *out, const std::string &encoding, EpubBook book, ParagraphMode mode);
  // A dry reading: nothing written (out may be null), the file of each
  // anchor gathered (places()). With places, a link leads to its anchor
  // in the file they give; without, links keep their text alone.
  EpubRenderer(const std::string &encoding, EpubBook book, ParagraphMode mode);
  void SetPlaces(const std::map<std::string, std::string> *places) { places_ = places; }
  const std::map<std::string, std::string> &places() const { return found_; }
  ~EpubRenderer() override;
  bool Finish() override;

 protected:
  void Text(const char *bytes, size_t n) override;
  void LineEnd() override {}
  void Bookmark(const std::string &name) override;
  void Inline(uint16_t kind, const std::string &record) override;
  void StartShapedParagraph() override { pendingP_ = true; }
  void EndShapedParagraph() override;

 private:
  struct Entry {
    std::string name, href;
  };
  void OpenSection();
  void CloseSection();
  void OpenPending();
  std::string CloseLink();
  void Emit(const std::string &xml);
  void AppendText(const std::string &utf8);
  void WriteNavigation();
  std::string Head(const std::string &title, const std::string &css) const;

  EpubBook book_;
  FILE *archive_;  // out_, or a scratch file when out_ cannot seek
  std::unique_ptr<ZipWriter> zip_;
  int sections_ = 0;
  bool sectionOpen_ = false, sectionText_ = false;
  size_t sectionBytes_ = 0;
  bool pendingP_ = false, openP_ = false;
  // The open or pending paragraph's element: "p", or a heading's ("h2").
  std::string element_ = "p";
  std::string pendingId_;
  bool dry_ = false, link_ = false;
  const std::map<std::string, std::string> *places_ = nullptr;  // anchor: "part-N.xhtml#id"
  std::map<std::string, std::string> found_;                    // the dry reading's
  std::string sectionNotes_;                                    // the open section's notes
  size_t noteCount_ = 0;
  std::vector<Entry> toc_;
  std::string buffer_, utf8_;
};

}  // namespace tool

#endif  // TOOL_WRITERS_EPUB_H_
