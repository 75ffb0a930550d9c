// HTML and XHTML pages read as streams through libxml2's push parsers
// (markup.h), twice each (html_walker.h); the pages a page links to, with
// --follow-links.
#include <iconv.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tool/files/scratch.h"
#include "tool/formats/formats.h"
#include "tool/readers/page.h"
#include "tool/text/charset.h"
#include "tool/text/detect.h"
#include "tool/text/line_reader.h"
#include "tool/text/utf8.h"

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

// The set the start of a page declares, lower-cased: a meta element's
// charset (either form) or an XML declaration's encoding; "bom" for a
// byte-order mark (the parsers read it); "" for none.
std::string DeclaredSet(std::string head) {
  if (head.rfind("\xEF\xBB\xBF", 0) == 0 || head.rfind("\xFF\xFE", 0) == 0 ||
      head.rfind("\xFE\xFF", 0) == 0)
    return "bom";
  for (char &c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The name after `word`, past blanks, '=' and a quote.
  auto nameAfter = [&head](size_t at, size_t end, const char *word) -> std::string {
    size_t w = head.find(word, at);
    if (w == std::string::npos || w >= end) return "";
    size_t i = w + std::strlen(word);
    while (i < end && (head[i] == ' ' || head[i] == '=' || head[i] == '"' || head[i] == '\'')) ++i;
    size_t from = i;
    while (i < end && (std::isalnum(static_cast<unsigned char>(head[i])) || head[i] == '-' ||
                       head[i] == '_' || head[i] == '.' || head[i] == ':'))
      ++i;
    return i > from ? head.substr(from, i - from) : "charset";  // named, if oddly
  };
  if (head.rfind("<?xml", 0) == 0) {
    size_t end = head.find("?>");
    if (end != std::string::npos)
      if (std::string name = nameAfter(0, end, "encoding"); !name.empty()) return name;
  }
  for (size_t meta = head.find("<meta"); meta != std::string::npos;
       meta = head.find("<meta", meta + 5)) {
    size_t close = head.find('>', meta);
    if (std::string name =
            nameAfter(meta, close == std::string::npos ? head.size() : close, "charset");
        !name.empty())
      return name;
  }
  return "";
}

bool ReadFailed(std::string *error) {
  *error = std::string("read failed: ") + std::strerror(errno ? errno : EIO);
  return false;
}

// Whether every byte of the page is of the set it is to be read in (which:
// whose set it is, for the message). libxml2 stops reading a page at a byte
// its conversion cannot take, so a page with one such byte would lose the
// rest of its text.
bool SetHolds(const PageBytes &bytes, const std::string &set, const std::string &which,
              std::string *error) {
  iconv_t cd = OpenIconv("UTF-8", set);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *error = "unknown character set '" + set + "'";
    return false;
  }
  ByteSource source = bytes();
  std::string in;
  char chunk[1 << 16], out[1 << 14];
  uint64_t offset = 0;  // of in's first byte in the page
  bool ok = true, end = false;
  while (ok && !end) {
    long n = source(chunk, sizeof chunk);
    if (n < 0) {
      ok = ReadFailed(error);
      break;
    }
    end = n == 0;
    in.append(chunk, static_cast<size_t>(n));
    char *src = in.data();
    size_t left = in.size();
    while (left > 0) {
      char *dst = out;
      size_t room = sizeof out;
      if (iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) || errno == E2BIG)
        continue;
      if (errno == EINVAL && !end) break;  // a character the next chunk completes
      uint64_t at = offset + static_cast<uint64_t>(src - in.data());
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(*src));
      *error = std::string(errno == EINVAL ? "the page ends inside a character of "
                                           : "byte " + std::string(hex) + " at offset " +
                                                 std::to_string(at) + " is not valid ") +
               set + which + "; --input-encoding gives the page's character set";
      ok = false;
      break;
    }
    offset += static_cast<uint64_t>(src - in.data());
    in.erase(0, static_cast<size_t>(src - in.data()));
  }
  iconv_close(cd);
  return ok;
}

// What a page's bytes tell of its set, taken a piece at a time: the set its
// start declares, whether it is UTF-8 throughout, and a sample of the pieces
// that hold bytes past ASCII, for a guess. Browsers look for a declaration
// in the first 1024 bytes, and act on one in the head later on: the first
// 64 KB are looked at.
class SetEvidence {
 public:
  // True once the start is seen whole and declares a set other than
  // UTF-8: the rest of the page has nothing more to tell.
  bool Take(std::string_view piece) {
    if (head_.size() < kDeclarationRange) {
      head_.append(piece.substr(0, kDeclarationRange - head_.size()));
      if (head_.size() == kDeclarationRange && Look()) return true;
    }
    if (utf8::IsAscii(piece)) {
      utf8_ = utf8_ && carry_.empty();  // a character left open is cut short
      return false;
    }
    if (sample_.size() < kSample) sample_.append(piece.substr(0, kSample - sample_.size()));
    if (!utf8_) return false;
    // Checked in place; only a character cut at a chunk's end is carried.
    std::string joined;
    if (!carry_.empty()) {
      joined = carry_ + std::string(piece);
      piece = joined;
    }
    size_t valid = 0;
    utf8::Check check = utf8::Validate(piece.data(), piece.size(), &valid);
    utf8_ = check != utf8::Check::kInvalid;
    carry_ = check == utf8::Check::kIncomplete ? std::string(piece.substr(valid)) : "";
    return false;
  }

  // After the last piece: true when the start, looked at only now (a page
  // shorter than the range), declares a set other than UTF-8.
  bool End() { return !looked_ && Look(); }

  const std::string &declared() const { return declared_; }
  const std::string &head() const { return head_; }
  const std::string &sample() const { return sample_; }
  bool isUtf8() const { return utf8_ && carry_.empty(); }

 private:
  static constexpr size_t kDeclarationRange = 64 * 1024, kSample = 1 << 20;

  bool Look() {
    looked_ = true;
    declared_ = DeclaredSet(head_);
    return DeclaresOther();
  }
  bool DeclaresOther() const {
    return !declared_.empty() && declared_ != "utf-8" && declared_ != "utf8";
  }

  std::string head_, sample_, carry_, declared_;
  bool utf8_ = true, looked_ = false;
};

// The set of a page that declares none but UTF-8, from what its bytes
// tell: nothing to do for ASCII or UTF-8, UTF-16 or UTF-32 by their NULs,
// else a guess from the sample, said in *note and checked against the page.
bool SetOfBytes(const PageBytes &bytes, const SetEvidence &page, std::string *set,
                std::string *note, std::string *error) {
  bool declared = !page.declared().empty();
  if (declared) {
    if (page.isUtf8()) return true;  // UTF-8 as declared
  } else if (std::string wide = WideFormByNuls(page.head()); !wide.empty()) {
    // UTF-16 or UTF-32 without a mark: its NUL bytes tell it (in UTF-16LE,
    // Cyrillic gives no byte past ASCII at all).
    *set = wide;
    *note = ReadAsNote(wide, LineReader::Source::kDetected);
    return true;
  } else if (page.sample().empty()) {
    return true;  // ASCII reads alike in every set a page may be in
  } else if (page.isUtf8()) {
    *set = "UTF-8";
    return true;
  }
  SetGuess guess = GuessTextSet(page.sample());
  *set = guess.name;
  *note = ReadAsNote(guess.name, guess.how == SetGuess::kDetected ? LineReader::Source::kDetected
                                 : guess.how == SetGuess::kShort  ? LineReader::Source::kShort
                                                                  : LineReader::Source::kFallback);
  if (declared) *note = "declares UTF-8, but its bytes are not UTF-8; " + *note;
  return SetHolds(bytes, guess.name, " (the set guessed for the page)", error);
}

}  // namespace

bool UndeclaredSet(const PageBytes &bytes, const std::string &inputEncoding, std::string *set,
                   std::string *note, std::string *error) {
  set->clear();
  if (!inputEncoding.empty() && inputEncoding != "auto") {
    *set = inputEncoding;
    return SetHolds(bytes, inputEncoding, "", error);
  }
  // A declared set is the parser's to apply, but for UTF-8 that the bytes
  // are not (the parser would read such a page as ISO-8859-1 without a
  // word); the guess is made from the pieces that hold bytes past ASCII.
  SetEvidence page;
  ByteSource source = bytes();
  char chunk[1 << 16];
  bool declaresOther = false;
  while (!declaresOther) {
    long n = source(chunk, sizeof chunk);
    if (n < 0) return ReadFailed(error);
    if (n == 0) {
      declaresOther = page.End();
      break;
    }
    declaresOther = page.Take(std::string_view(chunk, static_cast<size_t>(n)));
  }
  if (declaresOther) {
    // A set declared other than UTF-8 is the parser's to apply, once it is
    // known to hold the page (a name iconv does not know is left to libxml2).
    const std::string &declared = page.declared();
    return declared == "bom" || !IconvKnows(declared) ||
           SetHolds(bytes, declared, " (the set the page declares)", error);
  }
  return SetOfBytes(bytes, page, set, note, error);
}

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
  std::string where = name.empty() ? "" : name + ": ";
  std::string note, error;
  if (!UndeclaredSet(bytes, in->inputEncoding, &parse->encoding, &note, &error)) {
    in->error = where + error;
    return false;
  }
  if (!note.empty()) in->warnings.push_back(where + note);
  for (;;) {
    PageScan scan(settings);
    MarkupResult r = ParseMarkup(bytes(), parse->kind, &scan, &parse->entities, parse->encoding);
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
    for (const std::string &entity : r.undeclared)
      in->warnings.push_back(where + "&" + entity +
                             "; is an entity neither the page nor HTML defines; kept as written");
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
  MarkupResult r = ParseMarkup(bytes(), parse.kind, &walk, &parse.entities, parse.encoding);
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

bool ReadHtmlFile(const std::string &path, const std::string &inputEncoding, StructuredInput *in,
                  DocumentBuilder *out) {
  in->inputEncoding = inputEncoding;
  return ReadPageFile(path, false, in, out);
}

bool ReadXhtmlFile(const std::string &path, const std::string &inputEncoding, StructuredInput *in,
                   DocumentBuilder *out) {
  in->inputEncoding = inputEncoding;
  return ReadPageFile(path, true, in, out);
}

const ModuleFormat kHtml("html", ReadHtmlFile);
const ModuleFormat kXhtml("xhtml", ReadXhtmlFile);

}  // namespace tool
