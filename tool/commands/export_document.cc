// palmdoc export of a document (Markdown, HTML, EPUB): read by its reader
// into a builder (tool/document/), and the document built exported.
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "palmdoc/format.h"
#include "tool/cli.h"
#include "tool/commands/export_internal.h"
#include "tool/document/records.h"
#include "tool/readers/readers.h"
#include "tool/text/book_set.h"

namespace tool::exporting {
namespace {

// --bookmark or --paragraphs given for a document, whose headings and
// paragraphs are its own: the usage error's message, else "".
std::string TextOptionGiven(const ExportOptions &o, const ReaderFormat &format) {
  if ((!o.bookmarks.empty() && !(format.options & kReadsBookmarkPatterns)) ||
      (o.paragraphs != ParagraphMode::kLine && !(format.options & kReadsParagraphRule)))
    return "--bookmark and --paragraphs are for text; a document's headings and "
           "paragraphs are its own (--bookmark-level chooses the headings)";
  return "";
}

// --follow-links given where there are no links to follow: the usage
// error's message, else "".
std::string LinksOptionMisplaced(const ExportOptions &o, const ReaderFormat &format) {
  if (o.followLinks && !(format.options & kReadsLinks))
    return "--follow-links is for an HTML input";
  if (o.followLinks && o.input == "-")
    return "--follow-links follows links from a file, not from standard input";
  return "";
}

// Reads the document into a builder, as often as choosing its set takes;
// its warnings are told once, for the document exported.
class DocumentReader {
 public:
  DocumentReader(const ExportOptions &o, const ReaderFormat &format, std::string source)
      : o_(o), format_(format), source_(std::move(source)) {}
  // False when the reader failed (its message in input().error); the
  // warnings are told when last or failed.
  bool Read(DocumentBuilder *builder, bool last) {
    input_ = StructuredInput{};
    input_.bookmarkLevel = o_.bookmarkLevel;
    input_.images = o_.images;
    input_.linkDepth = o_.followLinks ? o_.linkDepth : 0;
    builder->SetSpacing(o_.spacing);
    // However the input repeats itself, no more text than a database holds.
    builder->SetTextLimit(pd::doc::kMaxTextBytes);
    bool ok = format_.build(source_, o_.inputEncoding, &input_, builder);
    if (last || !ok) TellWarnings();
    return ok;
  }
  void TellWarnings() const {
    for (const std::string &warning : input_.warnings) Warn(InputName(o_), warning);
  }
  const StructuredInput &input() const { return input_; }

 private:
  const ExportOptions &o_;
  const ReaderFormat &format_;
  std::string source_;  // the path the reader reads
  StructuredInput input_;
};

// The document built, into *built, in the set it is exported in: the one
// given, or one chosen from its characters (built once in UTF-8, which
// holds everything, to see them all; again when a set of one byte a
// character holds them all), which then becomes the sets' own. False after
// the reader's failure's message.
bool BuildDocument(const ExportOptions &o, DocumentReader *reader, ExportSets *sets,
                   std::unique_ptr<DocumentBuilder> *built) {
  auto read = [&](const std::string &set, bool last) {
    *built = std::make_unique<DocumentBuilder>(set);
    if (reader->Read(built->get(), last)) return true;
    Fail(InputName(o), reader->input().error);
    return false;
  };
  if (!sets->chooseSet) return read(sets->text.feedSet, true);
  BookSetChooser chooser;
  *built = std::make_unique<DocumentBuilder>("UTF-8");
  (*built)->Survey(&chooser);
  if (!reader->Read(built->get(), false)) {
    Fail(InputName(o), reader->input().error);
    return false;
  }
  (*built)->Survey(nullptr);
  std::string why;
  sets->text.feedSet = sets->outputSet = ChosenSet(o, chooser, &why);
  AnnounceBookSet(o, sets->text.feedSet, why);
  if (sets->text.feedSet != "UTF-8") return read(sets->text.feedSet, true);
  reader->TellWarnings();
  return true;
}

// What a finished export of a document tells the user (beside
// WarnCommon's): the headings past the bookmarks a database keeps.
void ReportDocument(const ExportOptions &o, const DocumentBuilder &builder) {
  if (size_t dropped = builder.droppedBookmarks(); dropped > 0)
    Warn(InputName(o), std::to_string(builder.bookmarks() + dropped) +
                           " headings would be bookmarks; a PalmDOC database keeps " +
                           std::to_string(kMaxBookmarks) + ", so the last " +
                           std::to_string(dropped) +
                           " were dropped (--bookmark-level chooses fewer)");
}

}  // namespace

int ExportStructured(const ExportOptions &o, const ReaderFormat &format, ExportSets *sets) {
  const std::string in = InputName(o);
  if (std::string why = TextOptionGiven(o, format); !why.empty()) return Usage("export", why);
  FilterRun run;
  run.inputStamp = StampOf(o.input);
  if (o.input != "-")
    if (std::string why = CheckReadable(o.input); !why.empty()) return Fail(in, why);
  if (std::string why = LinksOptionMisplaced(o, format); !why.empty()) return Usage("export", why);
  // Read twice when the set is chosen: a pipe or a device is copied first.
  Input input;
  std::string source = o.input;
  if (sets->chooseSet) {
    if (int status = input.Open(o.input); status != kOk) return status;
    if (int status = input.MakeRereadable(in, kLargestInput); status != kOk) return status;
    source = input.path();
  }
  DocumentReader reader(o, format, source);
  std::unique_ptr<DocumentBuilder> built;
  if (!BuildDocument(o, &reader, sets, &built)) return kFailed;
  DocumentBuilder &builder = *built;
  if (builder.failed())
    return Fail(in, std::string("cannot keep the document in a scratch file: ") +
                        std::strerror(errno ? errno : EIO));
  if (const std::string &invalid = reader.input().invalid; !invalid.empty()) {
    if (o.strict) return Fail(in, invalid + " (--strict refuses them)");
    NoteCharactersReplaced();
  }
  if (o.strict && builder.losses().total() > 0)
    return Fail(in, "'" + builder.losses().firstCharacter + "' has no form in " +
                        sets->text.feedSet + " (without --strict it is transliterated)");
  if (int status = NameDatabase(o, reader.input().title, sets->outputSet, &run.name); status != kOk)
    return status;
  run.built = builder.source();
  run.sets = sets;
  run.explain = [&](int16_t result) {
    if (o.palm && result == PALMDOC_ERR_PARAM)
      return TooLong(in, builder.textBytes(), builder.bookmarks());
    if (result == TokenSpool::kSpoolFailed)
      return Fail(in, "the document's scratch file could not be read back");
    return -1;
  };
  if (int status = RunFilter(o, &run); status != kOk) return status;
  ReportDocument(o, builder);
  WarnCommon(o, builder.losses(), sets->text.feedSet, builder.textBytes(), run.outputLosses,
             sets->outputSet);
  return kOk;
}

}  // namespace tool::exporting
