#include "tool/database/book_import.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "palmdoc/format.h"
#include "tool/batch/batch.h"
#include "tool/cli.h"
#include "tool/database/book_reader.h"
#include "tool/database/dates.h"
#include "tool/document/replay.h"
#include "tool/files/input.h"
#include "tool/files/output.h"

namespace tool {
namespace {

// What --salvage could not bring back, said after the import.
std::string Lost(const BookRead &read) {
  std::string what = read.damage.front();
  if (read.damagedRecords > 0)
    what = std::to_string(read.damagedRecords) +
           (read.damagedRecords == 1 ? " record" : " records") + " could not be read (" + what +
           ")";
  if (read.damage.size() > 1)
    what += "; " + std::to_string(read.damage.size() - 1) + " more " +
            (read.damage.size() == 2 ? "problem" : "problems") +
            " ('palmdoc import' without "
            "--salvage names the first)";
  return what;
}

// A kind's name without its article: "zTXT book (...)".
std::string Bare(const std::string &name) {
  for (const char *article : {"a ", "an "})
    if (name.rfind(article, 0) == 0) return name.substr(std::strlen(article));
  return name;
}

// The book read into *builder and what its reader found into *read, the
// reader's notes said. kOk, else the exit status, the problem said.
int ReadBook(const BookImport &o, const DatabaseKind &kind, const PalmFile &db,
             DocumentBuilder *builder, BookRead *read) {
  builder->KeepWholeBookmarks();
  builder->KeepLinks();
  BookSettings settings;
  settings.encoding = o.encoding;
  settings.images = o.images;
  if (!kind.reader->read(db, settings, builder, read))
    return Fail(o.shown, std::string("cannot read ") + kind.name + ": " + read->error);
  builder->Finish();
  if (builder->failed())
    return Fail(o.shown, std::string("cannot keep the document in a scratch file: ") +
                             std::strerror(errno ? errno : EIO));
  if (!read->damage.empty() && !o.salvage)
    return Fail(o.shown, "damaged " + Bare(kind.name) + ": " + read->damage.front() +
                             " (--salvage imports what can be read)");
  for (const std::string &note : read->notes) Warn(o.shown, note);
  if (std::string invalid = InvalidBytesWarning(*read, settings); !invalid.empty()) {
    NoteCharactersReplaced();
    Warn(o.shown, invalid);
  }
  return kOk;
}

// What the writers say of the book besides its text: its title, language,
// date, style sheet and, when the format needs it, identifier. kOk, else
// the exit status, the problem said.
int DescribeBook(const BookImport &o, const PalmFile &db, const BookRead &read, EpubBook *book) {
  std::string set = read.set.empty() ? "UTF-8" : read.set;
  book->title = !o.title.empty()      ? o.title
                : !read.title.empty() ? read.title
                                      : ToUtf8(set, db.name());
  book->language = !o.language.empty()      ? o.language
                   : !read.language.empty() ? read.language
                                            : LanguageOfSet(set);
  book->modified = BookTime(db.modificationDate(), o.path);
  book->css = kDefaultEpubCss;
  if (!o.css.empty()) {
    std::ifstream css(o.css, std::ios::binary);
    std::ostringstream text;
    text << css.rdbuf();
    if (!css) return Fail("--css", o.css + ": " + std::strerror(errno));
    book->css = text.str();
  }
  if (o.format->options & kWritesIdentity) {
    std::string error;
    book->identifier = BookIdentifier(o.path, &error);
    if (book->identifier.empty()) return Fail(o.shown, error);
  }
  return kOk;
}

// The document written to the output in o's format, then the warnings of
// what was salvaged and of the paragraphs' rule chosen. The exit status,
// its messages said.
int WriteBook(const BookImport &o, DocumentBuilder *builder, const BookRead &read,
              const EpubBook &book) {
  Output output;
  std::string error;
  if (!output.Open(o.output.empty() ? "-" : o.output, BinaryKind(*o.format), &error))
    return Fail(o.output.empty() || o.output == "-" ? "standard output" : o.output, error);
  FILE *out = output.file();
  Writer writer, dry;
  ReplayOptions replay;
  replay.structured = (o.format->options & kWritesNotes) != 0;
  try {
    if (o.format->options & kWritesPlaces) {
      // Where each anchor falls, for the links to it.
      WriterSettings settings{nullptr, "UTF-8", &book, o.paragraphs};
      settings.dry = true;
      dry = o.format->make(settings);
      if (ReplayDocument(builder->source(), dry.sink.get(), replay) != 0)
        return Fail(o.shown, "the document's scratch file could not be read back");
      if (dry.paragraphs) dry.paragraphs->Finish();
      builder->Reread();
    }
    WriterSettings settings{out, "UTF-8", &book, o.paragraphs};
    settings.places = dry.places;
    writer = o.format->make(settings);
  } catch (const std::exception &e) {
    return Usage("import", e.what());
  }
  if (int16_t r = ReplayDocument(builder->source(), writer.sink.get(), replay); r != 0)
    return Fail(o.shown, "the document's scratch file could not be read back");
  bool written = writer.paragraphs ? writer.paragraphs->Finish() : std::fflush(out) == 0;
  if (!written || std::ferror(out) || !output.Commit(&error)) {
    if (errno == EPIPE) return kFailed;
    int why = errno != 0 ? errno : EIO;
    return Fail(output.name(),
                error.empty() ? std::string("write failed: ") + std::strerror(why) : error);
  }
  if (!read.damage.empty()) Warn(o.shown, "salvaged what could be read: " + Lost(read));
  if (writer.paragraphs && writer.paragraphs->shaper() && o.paragraphs == ParagraphMode::kAuto)
    Warn(o.shown, std::string("--paragraphs auto chose ") +
                      ParagraphModeName(writer.paragraphs->shaper()->mode()));
  return kOk;
}

}  // namespace

const DatabaseKind *ReadableKind(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(pd::doc::kHeaderSize, '\0');
  if (!in.read(&head[0], static_cast<std::streamsize>(head.size()))) return nullptr;
  in.seekg(0, std::ios::end);
  const DatabaseKind *kind =
      FindDatabaseKindOfHeader(head, static_cast<unsigned long long>(in.tellg()));
  return kind && kind->reader ? kind : nullptr;
}

std::string DatabaseOutputHint(const std::string &input, const std::string &output) {
  if (!EndsWith(output, ".pdb") && !EndsWith(output, ".PDB")) return "";
  return "; a PalmDOC database of a book of another kind is made by: palmdoc export " +
         ShellWord(input) + " -o " + ShellWord(output);
}

int ImportBook(const BookImport &o, const DatabaseKind &kind) {
  if (!o.output.empty() && o.output != "-" && SameFile(o.path, o.output))
    return Fail(o.output, "is the input file; give another output");
  PalmFile db;
  std::string error;
  if (!db.Open(o.path, &error)) return Fail(o.shown, error);
  DocumentBuilder builder("UTF-8");
  BookRead read;
  if (int status = ReadBook(o, kind, db, &builder, &read); status != kOk) return status;
  EpubBook book;
  if (int status = DescribeBook(o, db, read, &book); status != kOk) return status;
  return WriteBook(o, &builder, read, book);
}

}  // namespace tool
