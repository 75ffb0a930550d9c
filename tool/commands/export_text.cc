// palmdoc export of a text file: read line by line (tool/readers/text.h)
// as the filter asks for its tokens, once before when the book's set is
// chosen from the text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tool/batch/batch.h"
#include "tool/cli.h"
#include "tool/commands/export_internal.h"
#include "tool/document/records.h"
#include "tool/readers/text.h"
#include "tool/text/book_set.h"

namespace tool::exporting {
namespace {

// The text read once through, for the book's set: every character is seen
// before the set is chosen. The input's own set is settled on the way
// (*inputSet, *how, as the line reader found them); the file is then at its
// start again. Problems in the text are left for the export to find and
// report. False with errno when reading or going back failed.
bool ChooseBookSet(FILE *in, const ExportOptions &o, std::string *bookSet, std::string *why,
                   std::string *inputSet, LineReader::Source *how) {
  const std::string &inputEncoding = o.inputEncoding;
  BookSetChooser chooser;
  {
    LineReader reader(in, inputEncoding);
    // A text found to be UTF-8 by reading all of it has been seen whole
    // then: its characters beyond ASCII, all the chooser takes, in the
    // same order as the lines would give them.
    reader.WatchUtf8([&chooser](std::string_view text) { chooser.Feed(text); });
    if (!reader.Start()) return reader.readError() == 0;  // an unknown set: the export says so
    LineReader::Piece piece;
    if (!reader.wholeTextSeen()) {
      chooser = BookSetChooser();
      while (reader.Next(&piece) == LineReader::Status::kPiece) chooser.Feed(piece.text);
    }
    if (reader.readError() != 0) {
      errno = reader.readError();
      return false;
    }
    // A file that is no text is found again, and refused, by the export's
    // own reading.
    if (!reader.notText()) {
      *inputSet = reader.encoding();
      *how = reader.source();
    }
  }
  *bookSet = ChosenSet(o, chooser, why);
  std::clearerr(in);
  return std::fseek(in, 0, SEEK_SET) == 0;
}

// How the input's set was found, for the message that says it.
struct ReadAs {
  std::string set;  // "" until found
  LineReader::Source how = LineReader::Source::kGiven;
};

// The input opened, refused when a database could not hold it, and the
// sets chosen from it when they are to be: kOk, or the failure's status.
int OpenText(const ExportOptions &o, Input *input, ExportSets *sets, ReadAs *readAs) {
  if (int status = input->Open(o.input); status != kOk) return status;
  const std::string in = InputName(o);
  if (!sets->chooseSet) {
    if (o.palm && input->size() > kLargestInput) return TooLarge(in, input->size());
    return kOk;
  }
  // A plain text has no database's limit.
  uint64_t largest = o.palm ? kLargestInput : std::numeric_limits<uint64_t>::max();
  if (int status = input->MakeRereadable(in, largest); status != kOk) return status;
  if (input->size() > largest) return TooLarge(in, input->size());
  std::string why;
  if (!ChooseBookSet(input->file(), o, &sets->outputSet, &why, &readAs->set, &readAs->how))
    return Fail(in, std::string("read failed: ") + std::strerror(errno));
  AnnounceBookSet(o, sets->outputSet, why);
  sets->text.feedSet = sets->outputSet;
  if (!readAs->set.empty()) sets->text.inputEncoding = readAs->set;  // found once
  return kOk;
}

// The source's patterns taken and its first line read, and the input's set
// said when it was guessed. kOk, or the failure's status.
int StartText(const ExportOptions &o, TextSource *source, ReadAs *readAs) {
  const std::string in = InputName(o);
  std::string error;
  for (const std::string &pattern : o.bookmarks)
    if (!source->patterns().Add(pattern, &error))
      return Usage("export", "--bookmark '" + pattern + "': " + error);
  if (!source->Start(&error)) {
    if (source->readError() != 0)
      return Fail(in, std::string("read failed: ") + std::strerror(source->readError()));
    return Usage("export", error);
  }
  if (o.palm) source->LimitToOneDatabase();
  if (readAs->set.empty()) {
    readAs->set = source->reader().encoding();
    readAs->how = source->reader().source();
  }
  if (std::string note = ReadAsNote(readAs->set, readAs->how); !note.empty()) Warn(in, note);
  return kOk;
}

// The message for a result the text source gave the filter, or -1.
int ExplainText(const ExportOptions &o, const TextSource &source, int16_t result) {
  const std::string in = InputName(o);
  if (result == TextSource::kReadFailed)
    return Fail(in, std::string("read failed: ") + std::strerror(source.readError()));
  if (result == TextSource::kBadText)
    return Fail(in, source.problem() + "; --input-encoding gives the text's character set");
  if (result == TextSource::kInexact) return Fail(in, source.problem());
  // Too long: found while reading, or by the filter when the bookmarks'
  // records or the text's 32-bit fields no longer fit.
  if (result == TextSource::kTooLong || (o.palm && result == PALMDOC_ERR_PARAM))
    return TooLong(in, source.textBytes(), source.bookmarks());
  return -1;
}

// What a finished export of a text file tells the user about what it read
// (beside WarnCommon's).
void ReportText(const ExportOptions &o, const TextSource &source) {
  const std::string in = InputName(o);
  if (o.paragraphs == ParagraphMode::kAuto) {
    const ParagraphShaper &shaper = source.shaper();
    std::string why = shaper.wrapWidth() == 0 ? "the lines are not hard-wrapped"
                                              : "hard-wrapped at about " +
                                                    std::to_string(shaper.wrapWidth()) + " columns";
    Warn(in, std::string("--paragraphs auto chose ") + ParagraphModeName(shaper.mode()) + " (" +
                 why + ")");
  }
  if (size_t n = source.reader().controlsRemoved(); n > 0)
    Warn(in, std::to_string(n) + " control " + (n == 1 ? "character" : "characters") +
                 " (bytes 00 to 08) removed" +
                 // So many NULs are a wide form whose pattern was not clear.
                 (n * 20 > source.bytesRead() && source.reader().encoding().rfind("UTF-", 0) != 0
                      ? "; a text of UTF-16 or UTF-32 without a byte-order mark is read with "
                        "--input-encoding UTF-16LE (or UTF-16BE, UTF-32LE, UTF-32BE)"
                      : ""));
}

// ReportText's part for a database: the blank lines and spaces it dropped
// and the line end it added.
void ReportDatabaseText(const ExportOptions &o, const TextSource &source) {
  if (!o.palm) return;
  const std::string in = InputName(o);
  size_t leading = source.leadingBlankLines(), extra = source.extraBlankLines();
  std::vector<std::string> parts;
  if (leading > 0)
    parts.push_back(std::to_string(leading) + " blank " + (leading == 1 ? "line" : "lines") +
                    " before the text");
  if (extra > 0)
    parts.push_back(std::to_string(extra) + " blank " + (extra == 1 ? "line" : "lines") +
                    " past two in a row");
  if (!parts.empty() && source.textBytes() > 0)
    Warn(in, parts[0] + (parts.size() > 1 ? " and " + parts[1] : "") +
                 " dropped: a PalmDOC text keeps at most two blank lines in a row, none "
                 "before its first text");
  if (size_t spaces = source.leadingSpaces(); spaces > 0 && source.textBytes() > 0)
    Warn(in, std::to_string(spaces) + (spaces == 1 ? " blank" : " blanks") +
                 " before the first text dropped: a PalmDOC text begins with its first "
                 "visible character (a centred title is not centred)");
  if (source.reader().lastLineUnended())
    Warn(in,
         "the last line has no line end; the book's has one (every PalmDOC paragraph "
         "ends with one)");
}

// ReportText's part for the bookmarks: patterns that matched nothing, and
// those past what a database keeps.
void ReportBookmarks(const ExportOptions &o, const TextSource &source) {
  const std::string in = InputName(o);
  for (const std::string &p : source.patterns().Unmatched())
    Warn(in, "--bookmark '" + p + "' matched no line");
  if (size_t dropped = source.droppedBookmarks(); dropped > 0)
    Warn(in, std::to_string(source.bookmarks() + dropped) +
                 " lines matched --bookmark; a PalmDOC database keeps " +
                 std::to_string(kMaxBookmarks) + " bookmarks, so the last " +
                 std::to_string(dropped) + " were dropped");
}

}  // namespace

int ExportText(const ExportOptions &o, ExportSets *sets) {
  FilterRun run;
  run.inputStamp = StampOf(o.input);
  Input input;
  ReadAs readAs;
  if (int status = OpenText(o, &input, sets, &readAs); status != kOk) return status;
  TextSource source(input.file(), sets->text);
  if (int status = StartText(o, &source, &readAs); status != kOk) return status;

  if (int status = NameDatabase(o, "", sets->outputSet, &run.name); status != kOk) return status;
  run.text = &source;
  run.inputSize = input.size();
  run.sets = sets;
  run.explain = [&o, &source](int16_t result) { return ExplainText(o, source, result); };
  if (int status = RunFilter(o, &run); status != kOk) return status;
  ReportText(o, source);
  ReportDatabaseText(o, source);
  ReportBookmarks(o, source);
  // What the filter could not carry into the platform's set counts with
  // what the book's set could not hold.
  Losses losses = source.losses();
  losses.Add(source.filterLosses());
  WarnCommon(o, losses, sets->text.feedSet, source.textBytes(), run.outputLosses, sets->outputSet);
  return kOk;
}

}  // namespace tool::exporting
