// palmdoc export IN.txt -o OUT: a text file through the filter's export,
// into a PalmDOC database or a platform's plain text.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "palmdoc/format.h"
#include "tool/batch/batch.h"
#include "tool/cli.h"
#include "tool/commands/batch_options.h"
#include "tool/commands/commands.h"
#include "tool/commands/filter_host.h"
#include "tool/database/kinds.h"
#include "tool/database/pdb.h"
#include "tool/document/records.h"
#include "tool/files/input.h"
#include "tool/files/output.h"
#include "tool/files/scratch.h"
#include "tool/progress/export_progress.h"
#include "tool/readers/readers.h"
#include "tool/readers/text.h"
#include "tool/text/book_set.h"
#include "tool/text/detect.h"

namespace tool {
namespace {

// The options' codes beyond their short forms.
enum { kStrict = 256, kParagraphs, kBookmarkLevel, kImages, kNoSpacing, kFollowLinks, kLinkDepth };

// "the .txt, .text, .md, ... and .epub files": what -r takes.
std::string WalkedFiles() {
  std::vector<std::string> all;
  for (const std::string &e : ReaderExtensions()) all.push_back("." + e);
  return "the " + ListOf(all, " and ") + " files";
}

}  // namespace

// Adding an option: a row here and a case for its code in ParseOptions.
const CommandSpec &ExportSpec() {
  static const CommandSpec kExport = [] {
    CommandSpec c{
        "export",
        {"[OPTIONS] IN.txt -o OUT", "[OPTIONS] IN.txt... -d OUTDIR"},
        "Converts a text file into a PalmDOC database (a paragraph a line, or joined again with "
        "--paragraphs; a form feed for a page break) or into plain text for another platform; "
        "Markdown, HTML and EPUB are read by --from. IN may be -.",
        "export IN... -o OUT",
        ReaderNames() + " (--from)",
        "a PalmDOC database (.pdb) or plain text (--platform)",
        {
            Value("output", 'o', "OUT", 'o', "the file to write (required)"),
            Value("platform", 'p', "NAME", 'p',
                  "palm (a PalmDOC database; the default when OUT ends in .pdb or is -), unix "
                  "(the default when OUT ends in .txt or has no extension), win, mac, dos"),
            Value("input-encoding", 'i', "SET", 'i',
                  "character set of IN (default auto: a byte-order mark, else UTF-8 if the "
                  "text is UTF-8, else a guess, reported)"),
            Value("encoding", 'e', "SET", 'e',
                  "palm: the book's character set (default auto: the first of WINDOWS-1252, "
                  "-1250, -1251, -1253, -1254, -1257, -1255, -1256, KOI8-R, ISO-8859-3, -4, "
                  "-10, -13, -14, -16 that holds every character, else UTF-8; or one named: "
                  "CP1251, UTF-8, SHIFT_JIS, GBK, GB18030, BIG5, EUC-KR, ...); plain text: "
                  "the output's set (default: win the first of WINDOWS-1252, -1250, -1251, "
                  "-1253, -1254, -1257, -1255, -1256 that holds every character, else "
                  "WINDOWS-1252; the platform's own for unix and dos, ISO-8859-1, and mac, "
                  "MACINTOSH; UTF-8 converts that to UTF-8)"),
            Flag("strict", 0, kStrict,
                 "fail on a character the set cannot hold, instead of transliterating it (the "
                 "count is always reported)"),
            Value("paragraphs", 0, "RULE", kParagraphs,
                  "line (default: every line a paragraph), blank (blank lines separate "
                  "paragraphs), indent (an indented line starts one) or auto (chosen from the "
                  "text, reported); lines of a paragraph are joined"),
            Value("bookmark", 'b', "REGEX", 'b',
                  "a bookmark before every line matching REGEX (POSIX extended, on the UTF-8 "
                  "text; may be repeated), named by the line or by the pattern's first group"),
            Value("title", 'T', "TEXT", 'T',
                  "the database's name (default: OUT's file name without its extension; at "
                  "most 30 bytes are kept)"),
            Flag("wrap", 'w', 'w', "break long lines automatically (plain text)"),
            Value("from", 'f', "FORMAT", 'f',
                  ReaderNames() + " (default: from IN's extension: " + ReaderExtensionList() +
                      "; else text). Headings become bookmarks, footnotes notes, tables rows "
                      "and cells, images their alt text"),
            Value("bookmark-level", 0, "N", kBookmarkLevel,
                  "headings down to level N get bookmarks (default 2)"),
            Value("images", 0, "MODE", kImages,
                  "alt (default: an image gives its alt text, a figure its caption), "
                  "placeholder (the filter's graphic placeholder, then the alt text) or none"),
            Flag("no-spacing", 0, kNoSpacing,
                 "no blank line between the paragraphs of a database and around its headings"),
            Flag("follow-links", 0, kFollowLinks,
                 "HTML: the local pages it links to as well, in the order of their links, each "
                 "once (inside IN's folder only)"),
            Value("link-depth", 0, "N", kLinkDepth,
                  "how many links away --follow-links goes (default 5)"),
            Flag("quiet", 'q', 'q', "no progress bar"),
        },
        ExportCommand,
    };
    for (OptionSpec &o : BatchOptionSpecs(
             "write each input's output into OUTDIR (book.txt gives OUTDIR/book.pdb, or "
             "book.txt for plain text)",
             "take " + WalkedFiles() + " of folders, keeping their layout",
             "skip an input whose output exists"))
      c.options.push_back(std::move(o));
    return c;
  }();
  return kExport;
}

namespace {

struct ExportOptions {
  std::string output, platform, title, inputEncoding = "auto", encoding;
  std::vector<std::string> bookmarks;
  ParagraphMode paragraphs = ParagraphMode::kLine;
  bool wrap = false, quiet = false, strict = false;
  std::string input;
  BatchOptions batch;
  const ReaderFormat *from = nullptr;  // --from; null: by the input's name
  int bookmarkLevel = 2;
  ImageMode images = ImageMode::kAlt;
  bool spacing = true, followLinks = false;
  int linkDepth = 5;
};

// The set each platform's plain text is written in by the filter.
std::string PlatformSet(const std::string &platform) {
  const Platform *p = FindPlatform(platform);
  return p && *p->set ? p->set : "WINDOWS-1252";
}

int ParseOptions(int argc, char **argv, ExportOptions *o) {
  OptionParser parser(ExportSpec());
  int c;
  std::string error;
  while ((c = parser.Next(argc, argv)) != -1) {
    if (int taken = TakeBatchOption(c, optarg, &o->batch, &error); taken != 0) {
      if (taken < 0) return Usage("export", error);
      continue;
    }
    switch (c) {
      case 'o': o->output = optarg; break;
      case 'p': o->platform = optarg; break;
      case 'w': o->wrap = true; break;
      case 'b': o->bookmarks.push_back(optarg); break;
      case 'T': o->title = optarg; break;
      case 'i': o->inputEncoding = optarg; break;
      case 'e': o->encoding = optarg; break;
      case kStrict: o->strict = true; break;
      case kParagraphs:
        if (!ParseParagraphMode(optarg, &o->paragraphs))
          return Usage("export", "--paragraphs takes line, blank, indent or auto");
        break;
      case 'q': o->quiet = true; break;
      case 'f':
        o->from = FindReader(optarg);
        if (!o->from) return Usage("export", "--from takes " + ReaderNames());
        break;
      case kBookmarkLevel: {
        char *end = nullptr;
        long level = std::strtol(optarg, &end, 10);
        if (end == optarg || *end != '\0' || level < 0 || level > 6)
          return Usage("export", "--bookmark-level takes 0 (none) to 6");
        o->bookmarkLevel = static_cast<int>(level);
        break;
      }
      case kImages:
        if (std::strcmp(optarg, "alt") == 0) o->images = ImageMode::kAlt;
        else if (std::strcmp(optarg, "placeholder") == 0) o->images = ImageMode::kPlaceholder;
        else if (std::strcmp(optarg, "none") == 0) o->images = ImageMode::kNone;
        else return Usage("export", "--images takes alt, placeholder or none");
        break;
      case kNoSpacing: o->spacing = false; break;
      case kFollowLinks: o->followLinks = true; break;
      case kLinkDepth: {
        char *end = nullptr;
        long depth = std::strtol(optarg, &end, 10);
        if (end == optarg || *end != '\0' || depth < 1 || depth > 100)
          return Usage("export", "--link-depth takes 1 to 100");
        o->linkDepth = static_cast<int>(depth);
        break;
      }
      default: return Usage("export", parser.Error(c, argv));
    }
  }
  o->batch.inputs.assign(argv + optind, argv + argc);
  if (std::string why = CheckBatch(o->batch, o->output); !why.empty()) return Usage("export", why);
  if (o->output.empty() && !o->batch.batch()) return Usage("export", "-o OUT is required");
  if (o->batch.batch() && !o->title.empty())
    return Usage("export", "--title names one database; a batch names each after its file");
  if (o->platform.empty()) {
    // By the output's name: .pdb a database, .txt (or no extension) plain
    // text; another extension is likely a mistake (-o book.docx).
    std::string base = BaseName(o->output);
    size_t dot = base.rfind('.');
    if (o->batch.batch() || o->output == "-" || EndsWith(o->output, ".pdb")) o->platform = "palm";
    else if (dot == std::string::npos || dot == 0 || EndsWith(base, ".txt") ||
             EndsWith(base, ".text"))
      o->platform = "unix";
    else
      return Usage("export", o->output +
                                 ": its extension names no format export writes (.pdb for "
                                 "PalmDOC, .txt or none for plain text); --platform gives it");
  }
  if (!FindPlatform(o->platform)) return Usage("export", "--platform takes " + PlatformNames());
  if (o->platform != "palm" && !IconvKnows(PlatformSet(o->platform)))
    return Usage("export", "--platform " + o->platform + ": this build cannot convert text to " +
                               PlatformSet(o->platform) + ", the platform's set");
  if (!o->title.empty() && o->platform != "palm")
    return Usage("export", "--title names a PalmDOC database");
  if (o->inputEncoding != "auto" && !IconvKnows(o->inputEncoding))
    return Usage("export", "--input-encoding: unknown character set '" + o->inputEncoding + "'");
  if (o->encoding == "auto") o->encoding.clear();
  if (!o->encoding.empty() && !IconvKnows(o->encoding))
    return Usage("export", "--encoding: unknown character set '" + o->encoding + "'");
  if (o->platform == "palm" && !o->encoding.empty() && !IsBookSet(o->encoding))
    return Usage("export",
                 "--encoding: a PalmDOC text keeps ASCII as it is and a line end as "
                 "one byte; '" +
                     o->encoding +
                     "' is not such a set (WINDOWS-1252, CP1251, ISO-8859-2, UTF-8, "
                     "SHIFT_JIS, GBK, BIG5, EUC-KR, ... are)");
  // A pattern that does not compile is a usage error before any input is
  // read (and before the book set is chosen and announced).
  for (const std::string &pattern : o->bookmarks) {
    BookmarkPatterns check;
    std::string error;
    if (!check.Add(pattern, &error))
      return Usage("export", "--bookmark '" + pattern + "': " + error);
  }
  o->input = o->batch.inputs.front();
  return kOk;
}

// The most a file can be and still make one database: every character of
// the text at least one byte of the book, a line end at most eight bytes of
// the input (CR LF in UTF-32). Anything larger is refused before it is read.
constexpr uint64_t kLargestInput =
    uint64_t{8} * (pd::doc::kMaxRecords - 1) * pd::doc::kTextRecordSize;

// An input refused unread for its size (0: a stream, found larger while it
// was copied).
int TooLarge(const std::string &in, uint64_t size) {
  return Fail(in,
              (size > 0 ? "the file (" + std::to_string(size) + " bytes)"
                        : "the input (more than " + std::to_string(kLargestInput) + " bytes)") +
                  " holds more text than one PalmDOC database takes (" +
                  std::to_string(uint64_t{pd::doc::kMaxRecords - 1} * pd::doc::kTextRecordSize) +
                  " bytes fit)");
}

// The input file, open; standard input for "-".
class Input {
 public:
  ~Input() {
    if (file_ && file_ != stdin) std::fclose(file_);
  }
  // kOk, or the failure's status.
  int Open(const std::string &path) {
    if (path == "-") {
      file_ = stdin;
      return kOk;
    }
    if (std::string why = CheckReadable(path); !why.empty()) return Fail(path, why);
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return Fail(path, std::strerror(errno));
    struct stat st;
    if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<uint64_t>(st.st_size);
      regular_ = true;
    }
    return kOk;
  }
  // Makes the input one that can be read twice: a pipe or a device is
  // copied into an unnamed file first. kOk, or the failure's status.
  int MakeRereadable(const std::string &shown, uint64_t limit) {
    if (regular_) return kOk;
    std::string error;
    if (!spooled_.Spool(fileno(file_), &error, limit)) {
      if (spooled_.exceeded()) return TooLarge(shown, 0);
      return Fail(shown, error);
    }
    if (file_ != stdin) std::fclose(file_);
    file_ = std::fopen(spooled_.path().c_str(), "rb");
    if (!file_) return Fail(shown, std::strerror(errno));
    struct stat st;
    if (fstat(fileno(file_), &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
    regular_ = true;
    return kOk;
  }
  FILE *file() const { return file_; }
  uint64_t size() const { return size_; }  // 0 when not known
  bool regular() const { return regular_; }

 private:
  FILE *file_ = nullptr;
  uint64_t size_ = 0;
  bool regular_ = false;
  SpooledInput spooled_;
};

// The set chosen from the text's characters: for a database the first
// book set that holds them all, else UTF-8; for a win text (which the
// filter copies as it is) the first Windows set, else Windows-1252.
std::string ChosenSet(const ExportOptions &o, const BookSetChooser &chooser) {
  return o.platform == "palm" ? chooser.Choose()
                              : chooser.ChooseFrom(WindowsTextSets(), "WINDOWS-1252");
}

// The text read once through, for the book's set: every character is seen
// before the set is chosen. The input's own set is settled on the way
// (*inputSet, *how, as the line reader found them); the file is then at its
// start again. Problems in the text are left for the export to find and
// report. False with errno when reading or going back failed.
bool ChooseBookSet(FILE *in, const ExportOptions &o, std::string *bookSet, std::string *inputSet,
                   LineReader::Source *how) {
  const std::string &inputEncoding = o.inputEncoding;
  BookSetChooser chooser;
  {
    LineReader reader(in, inputEncoding);
    if (!reader.Start()) return reader.readError() == 0;  // an unknown set: the export says so
    LineReader::Piece piece;
    while (reader.Next(&piece) == LineReader::Status::kPiece) chooser.Feed(piece.text);
    if (reader.readError() != 0) {
      errno = reader.readError();
      return false;
    }
    *inputSet = reader.encoding();
    *how = reader.source();
  }
  *bookSet = ChosenSet(o, chooser);
  std::clearerr(in);
  return std::fseek(in, 0, SEEK_SET) == 0;
}

// The database's name, in the book's set: the title, else the output's file
// name without its extension (the input's when writing to standard
// output). The header holds 30 bytes: a longer name keeps its beginning.
// False with *error when it cannot be a file's name, as the filter needs.
bool DatabaseName(const ExportOptions &o, const std::string &documentTitle, Converter *toBook,
                  std::string *name, Losses *losses, bool *cut, std::string *error) {
  std::string title = o.title.empty() ? documentTitle : o.title;
  for (char &ch : title)
    if (ch == '/' || ch == '\\')
      ch = o.title.empty() ? '-' : ch;  // a document's title may have them
  if (title.empty()) {
    std::string file = o.output != "-"  ? BaseName(o.output)
                       : o.input != "-" ? BaseName(o.input)
                                        : "";
    size_t dot = file.rfind('.');
    title = dot != std::string::npos && dot > 0 ? file.substr(0, dot) : file;
    if (title.empty()) title = "Untitled";
  }
  if (title.find_first_of("/\\") != std::string::npos || title == "." || title == "..") {
    *error = "a title cannot contain '/' or '\\' nor be '.' or '..'";
    return false;
  }
  *name = toBook->Convert(title, losses);
  *cut = name->size() > pd::doc::kNameMaxChars;
  if (*cut) {
    name->resize(pd::doc::kNameMaxChars);
    size_t end = name->find_last_not_of(' ');
    name->resize(end == std::string::npos ? 0 : end + 1);
  }
  if (name->empty() || *name == "." || *name == "..") *name = "Untitled";
  return true;
}

// The input and the output as messages name them.
std::string InputName(const ExportOptions &o) {
  return o.input == "-" ? "standard input" : o.input;
}
std::string OutputName(const ExportOptions &o) {
  return o.output == "-" ? "standard output" : o.output;
}

// What to type when characters were lost: a book's set is chosen by
// --encoding; the filter makes the plain text of unix, dos and mac from
// Windows-1252, so only win (a copy of any set of a byte a character) or a
// database keeps other scripts.
std::string LossHint(const ExportOptions &o) {
  if (o.platform == "palm") return "; --encoding chooses the book's character set";
  if (o.platform == "win") return "; --encoding chooses the output's character set";
  return "; --platform win --encoding SET writes a text in any set of a byte a character, and "
         "a database (--platform palm) any text";
}

// The warnings every kind of input shares: characters the book's set could
// not hold, a database without text, and characters the output's set
// could not hold.
void WarnCommon(const ExportOptions &o, const Losses &losses, const std::string &bookSet,
                uint64_t textBytes, const Losses &outputLosses, const std::string &outputSet) {
  bool palm = o.platform == "palm";
  if (losses.total() > 0 || outputLosses.total() > 0) NoteCharactersReplaced();
  if (losses.total() > 0)
    Warn(InputName(o), DescribeLosses(losses, palm || o.platform == "win"
                                                  ? bookSet
                                                  : bookSet + " (the " + o.platform +
                                                        " platform's text is made from it)") +
                           LossHint(o));
  if (palm && textBytes == 0)
    Warn(OutputName(o),
         "the text is empty: the database holds no text, and some readers refuse such a file");
  if (outputLosses.total() > 0) Warn(OutputName(o), DescribeLosses(outputLosses, outputSet));
}

// What a finished export of a text file tells the user about what it read
// (beside WarnCommon's).
void ReportText(const ExportOptions &o, const TextSource &source) {
  const std::string in = InputName(o);
  if (size_t n = source.reader().controlsRemoved(); n > 0)
    Warn(in, std::to_string(n) + " control " + (n == 1 ? "character" : "characters") +
                 " (bytes 00 to 08) removed" +
                 // So many NULs are a wide form whose pattern was not clear.
                 (n * 20 > source.bytesRead() && source.reader().encoding().rfind("UTF-", 0) != 0
                      ? "; a text of UTF-16 or UTF-32 without a byte-order mark is read with "
                        "--input-encoding UTF-16LE (or UTF-16BE, UTF-32LE, UTF-32BE)"
                      : ""));
  if (source.filterLosses().total() > 0) NoteCharactersReplaced();
  if (source.filterLosses().total() > 0)
    Warn(in, DescribeLosses(source.filterLosses(),
                            PlatformSet(o.platform) + " (the " + o.platform + " platform's set)") +
                 LossHint(o));
  if (o.platform == "palm") {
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
    if (source.reader().lastLineUnended())
      Warn(in,
           "the last line has no line end; the book's has one (every PalmDOC paragraph "
           "ends with one)");
  }
  for (const std::string &p : source.patterns().Unmatched())
    Warn(in, "--bookmark '" + p + "' matched no line");
  if (size_t dropped = source.droppedBookmarks(); dropped > 0)
    Warn(in, std::to_string(source.bookmarks() + dropped) +
                 " lines matched --bookmark; a PalmDOC database keeps " +
                 std::to_string(kMaxBookmarks) + " bookmarks, so the last " +
                 std::to_string(dropped) + " were dropped");
}

int ExportOne(const ExportOptions &o);

}  // namespace

int ExportCommand(int argc, char **argv) {
  if (HasHelp(argc, argv)) return Help(CommandHelp(ExportSpec()));
  ExportOptions o;
  if (int status = ParseOptions(argc, argv, &o); status != kOk) return status;
  if (!o.batch.batch()) {
    if (o.batch.noClobber && o.output != "-" && access(o.output.c_str(), F_OK) == 0) {
      Warn(o.output, "exists; skipped (--no-clobber)");
      return kOk;
    }
    return ExportOne(o);
  }
  BatchPlan plan{o.batch.inputs, o.batch.folder, o.batch.recursive, ReaderExtensions(),
                 o.platform == "palm" ? ".pdb" : ".txt"};
  std::vector<BatchItem> items;
  std::string error;
  if (!PlanBatch(plan, &items, &error)) return Fail("export", error);
  return RunBatch(items, {"export", o.batch.jobs, o.batch.noClobber, !o.quiet},
                  [&o](const BatchItem &item) {
                    ExportOptions one = o;
                    one.input = item.input;
                    one.output = item.output;
                    one.quiet = true;
                    return ExportOne(one);
                  });
}

namespace {

// The database's name for this export, its warnings said. kOk, or the
// failure's status.
int NameDatabase(const ExportOptions &o, const std::string &documentTitle,
                 const std::string &outputSet, std::string *name) {
  if (o.platform != "palm") {
    *name = o.output != "-" ? BaseName(o.output) : "stdout";
    return kOk;
  }
  Converter toBook("UTF-8", outputSet);
  Losses titleLosses;
  bool cut = false;
  std::string error;
  if (!DatabaseName(o, documentTitle, &toBook, name, &titleLosses, &cut, &error))
    return Usage("export", error);
  if (o.strict && titleLosses.total() > 0)
    return Fail(o.output,
                "the title's '" + titleLosses.firstCharacter + "' has no form in " + outputSet);
  if (titleLosses.total() > 0) {
    NoteCharactersReplaced();
    Warn(o.output, "title: " + DescribeLosses(titleLosses, outputSet));
  }
  if (cut)
    Warn(o.output, "the title is cut to the " + std::to_string(pd::doc::kNameMaxChars) +
                       " bytes a database name holds: '" +
                       Converter(outputSet, "UTF-8").Convert(*name) + "'");
  return kOk;
}

// Says which set the export chose for the book, unless it is the usual
// Windows-1252 that every reader assumes.
void AnnounceBookSet(const ExportOptions &o, const std::string &set) {
  if (set != AutoBookSets().front())
    Warn(InputName(o), std::string(o.platform == "palm" ? "book set " : "output set ") + set +
                           ", chosen from the text (--encoding names another)");
}

// Reads the database the filter wrote back as a reader would, before it is
// given its name: "" when it holds, else what is wrong with it.
std::string CheckWritten(const StagedFile &staged, bool wrap) {
  int fd = staged.OpenForReading();
  if (fd < 0) return std::string("cannot read it back: ") + std::strerror(errno);
  struct stat st;
  std::string error;
  tool::PdbInfo info;
  bool read =
      ::fstat(fd, &st) == 0 && ReadPdbInfoAt(fd, static_cast<uint64_t>(st.st_size), &info, &error);
  if (error.empty() && !read) error = std::strerror(errno);
  ::close(fd);
  if (!read) return "cannot read it back: " + error;
  return WrittenDatabaseProblem(info, !wrap);
}

int TooLong(const std::string &in, uint64_t textBytes, size_t bookmarks) {
  return Fail(in,
              "the text is too long for one PalmDOC database (" + std::to_string(textBytes) +
                  " bytes or more, with " + std::to_string(bookmarks) + " bookmarks; " +
                  std::to_string(uint64_t{pd::doc::kMaxRecords - 1} * pd::doc::kTextRecordSize) +
                  " bytes fit)");
}

// The filter's half of an export: the output opened, the database staged
// under its name, the job run over the document (a text source, with the
// progress bar following it, or a built one), the bytes copied through
// afterFilter and committed. kOk, or the failure's status after its
// message; explain gives the message for a result the document knows
// (answering -1 for the others).
int RunFilter(const ExportOptions &o, const std::string &name, TextSource *text, uint64_t inputSize,
              sdm::TokenSource *built, Converter *afterFilter, const std::string &outputSet,
              const std::function<int(int16_t)> &explain, Losses *outputLosses,
              const FileStamp &inputStamp) {
  bool palm = o.platform == "palm";
  std::string error;
  if (int status = CheckTemporaryFolder(); status != kOk) return status;
  driver::Filter filter;
  if (!LoadFilter(&filter, &error)) return Fail("filter", error);

  Output output;
  if (!output.Open(o.output, palm, &error)) return Fail(OutputName(o), error);
  // The filter names the database after the file it writes, so it writes
  // under that name in a private folder; once it holds the file open the
  // name goes, and the bytes are copied to the output when complete.
  StagedFile staged;
  if (!staged.Make(name, &error)) return Fail(o.output, error);
  FilterTemporaries temporaries;

  // No bar over text that goes to the same terminal.
  bool barAllowed = text && !o.quiet && !(o.output == "-" && isatty(STDOUT_FILENO));
  ProgressBar bar("palmdoc: exporting", barAllowed);
  std::unique_ptr<ProgressSource> progress;
  if (text)
    progress = std::make_unique<ProgressSource>(text, &bar, inputSize, palm ? 70 : 100, &staged);
  driver::ExportJob job;
  job.path = staged.path();
  job.source = progress ? static_cast<sdm::TokenSource *>(progress.get()) : built;
  job.options = ExportOptionsFor({o.platform, o.wrap});
  job.opened = [&] { staged.Detach(); };
  int16_t result = driver::RunExport(filter, job).Result();
  if (progress) progress->Stop();
  if (result != 0) {
    bar.Done();
    if (int status = explain(result); status >= 0) return status;
    return Fail(output.name(), DescribeResult(result));
  }
  if (palm) {
    if (std::string problem = CheckWritten(staged, o.wrap); !problem.empty()) {
      bar.Done();
      return Fail(output.name(), "the database written does not read back whole (" + problem +
                                     "); nothing was written");
    }
  }
  if (std::string change = ChangeBetween(inputStamp, StampOf(o.input)); !change.empty()) {
    bar.Done();
    return Fail(InputName(o), change + "; nothing was written");
  }
  bool copied = staged.CopyTo(output.file(), &error, afterFilter, outputLosses);
  const std::string in = InputName(o);
  if (copied && o.strict && outputLosses->total() > 0) {
    bar.Done();
    return Fail(in, "'" + outputLosses->firstCharacter + "' has no form in " + outputSet);
  }
  if (!copied || !output.Commit(&error)) {
    bar.Done();
    if (errno == EPIPE) return kFailed;
    return Fail(output.name(), error);
  }
  bar.Update(100);
  bar.Done();
  return kOk;
}

// A Markdown, HTML or EPUB input: read by its reader into a builder,
// and that document exported.
int ExportStructured(const ExportOptions &o, const ReaderFormat &format, std::string feedSet,
                     Converter *afterFilter, std::string outputSet, bool chooseSet) {
  const std::string in = InputName(o);
  if ((!o.bookmarks.empty() && !(format.options & kReadsBookmarkPatterns)) ||
      (o.paragraphs != ParagraphMode::kLine && !(format.options & kReadsParagraphRule)))
    return Usage("export",
                 "--bookmark and --paragraphs are for text; a document's headings and "
                 "paragraphs are its own (--bookmark-level chooses the headings)");
  FileStamp stamp = StampOf(o.input);
  if (o.input != "-")
    if (std::string why = CheckReadable(o.input); !why.empty()) return Fail(in, why);
  if (o.followLinks && !(format.options & kReadsLinks))
    return Usage("export", "--follow-links is for an HTML input");
  if (o.followLinks && o.input == "-")
    return Usage("export", "--follow-links follows links from a file, not from standard input");
  // Read twice when the set is chosen: a pipe or a device is copied into an
  // unnamed file first.
  std::string source = o.input;
  SpooledInput spooled;
  if (chooseSet) {
    struct stat st;
    bool regular = o.input != "-" && stat(o.input.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
      int fd = o.input == "-" ? STDIN_FILENO : ::open(o.input.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return Fail(in, std::strerror(errno));
      std::string error;
      bool ok = spooled.Spool(fd, &error, kLargestInput);
      if (fd != STDIN_FILENO) ::close(fd);
      if (!ok) return spooled.exceeded() ? TooLarge(in, 0) : Fail(in, error);
      source = spooled.path();
    }
  }
  StructuredInput input;
  // The input described to a builder; its warnings told once, for the
  // document exported.
  auto build = [&](DocumentBuilder *builder, bool last) {
    input = StructuredInput{};
    input.bookmarkLevel = o.bookmarkLevel;
    input.images = o.images;
    input.linkDepth = o.followLinks ? o.linkDepth : 0;
    builder->SetSpacing(o.spacing);
    // However the input repeats itself, no more text than a database holds.
    builder->SetTextLimit(uint64_t{pd::doc::kMaxRecords - 1} * pd::doc::kTextRecordSize);
    bool ok = format.build(source, o.inputEncoding, &input, builder);
    if (last || !ok)
      for (const std::string &warning : input.warnings) Warn(in, warning);
    return ok;
  };
  std::unique_ptr<DocumentBuilder> built;
  if (chooseSet) {
    // Built once in UTF-8, which holds everything, to see every character;
    // again when a set of one byte a character holds them all.
    built = std::make_unique<DocumentBuilder>("UTF-8");
    BookSetChooser chooser;
    built->Survey(&chooser);
    if (!build(built.get(), false)) return Fail(in, input.error);
    built->Survey(nullptr);
    feedSet = outputSet = ChosenSet(o, chooser);
    AnnounceBookSet(o, feedSet);
    if (feedSet != "UTF-8") {
      built = std::make_unique<DocumentBuilder>(feedSet);
      if (!build(built.get(), true)) return Fail(in, input.error);
    } else {
      for (const std::string &warning : input.warnings) Warn(in, warning);
    }
  } else {
    built = std::make_unique<DocumentBuilder>(feedSet);
    if (!build(built.get(), true)) return Fail(in, input.error);
  }
  DocumentBuilder &builder = *built;
  if (builder.failed())
    return Fail(in, std::string("cannot keep the document in a scratch file: ") +
                        std::strerror(errno ? errno : EIO));
  if (o.strict && builder.losses().total() > 0)
    return Fail(in, "'" + builder.losses().firstCharacter + "' has no form in " + feedSet +
                        " (without --strict it is transliterated)");
  bool palm = o.platform == "palm";
  std::string name;
  if (int status = NameDatabase(o, input.title, outputSet, &name); status != kOk) return status;
  Losses outputLosses;
  auto explain = [&](int16_t result) {
    if (palm && result == PALMDOC_ERR_PARAM)
      return TooLong(in, builder.textBytes(), builder.bookmarks());
    if (result == TokenSpool::kSpoolFailed)
      return Fail(in, "the document's scratch file could not be read back");
    return -1;
  };
  if (int status = RunFilter(o, name, nullptr, 0, builder.source(), afterFilter, outputSet, explain,
                             &outputLosses, stamp);
      status != kOk)
    return status;
  if (size_t dropped = builder.droppedBookmarks(); dropped > 0)
    Warn(in, std::to_string(builder.bookmarks() + dropped) +
                 " headings would be bookmarks; a PalmDOC database keeps " +
                 std::to_string(kMaxBookmarks) + ", so the last " + std::to_string(dropped) +
                 " were dropped (--bookmark-level chooses fewer)");
  WarnCommon(o, builder.losses(), feedSet, builder.textBytes(), outputLosses, outputSet);
  return kOk;
}

int ExportOne(const ExportOptions &o) {
  if (SameFile(o.input, o.output)) return Fail(o.output, "is the input file; give another output");
  bool palm = o.platform == "palm";
  bool chooseSet = (palm || o.platform == "win") && o.encoding.empty();
  std::string platformSet = PlatformSet(o.platform);
  std::string outputSet = o.encoding.empty() ? (palm ? "WINDOWS-1252" : platformSet) : o.encoding;

  // What the filter is handed and writes. It copies the text as it is for
  // a database and for win, so those carry any set of a byte a character;
  // the other platforms' sets come from its conversion of Windows-1252,
  // and the tool converts its output to the set asked for.
  TextSettings settings;
  settings.inputEncoding = o.inputEncoding;
  settings.paragraphs = o.paragraphs;
  settings.strict = o.strict;
  std::unique_ptr<Converter> afterFilter;
  if (palm || (o.platform == "win" && IsSingleByteAsciiSet(outputSet))) {
    settings.feedSet = outputSet;
  } else {
    settings.feedSet = "WINDOWS-1252";
    if (o.platform != "win") settings.filterSet = platformSet;
    if (outputSet != platformSet) afterFilter = std::make_unique<Converter>(platformSet, outputSet);
  }

  const ReaderFormat &format = o.from ? *o.from : ReaderForName(o.input);
  if (!o.from && o.input != "-") {
    // A database given to the wrong command: said so, rather than read as
    // a text of garbage.
    std::string head;
    FileKind kind = SniffFileKind(o.input, &head);
    if (kind == FileKind::kPalmDoc)
      return Fail(InputName(o),
                  "is a PalmDOC database; to read it: palmdoc import " + ShellWord(o.input));
    struct stat st;
    if (head.size() >= 78 && ::stat(o.input.c_str(), &st) == 0 &&
        LooksLikePalmDatabase(head.substr(0, 78), static_cast<unsigned long long>(st.st_size)))
      if (const DatabaseKind *other = FindDatabaseKind(head.substr(60, 4), head.substr(64, 4)))
        return Fail(InputName(o), std::string("is ") + other->name + ", not a text (" +
                                      other->readBy + "); export reads texts and documents");
  }
  if (format.build)
    return ExportStructured(o, format, settings.feedSet, afterFilter.get(), outputSet, chooseSet);

  FileStamp stamp = StampOf(o.input);
  Input input;
  if (int status = input.Open(o.input); status != kOk) return status;
  const std::string in = InputName(o);
  // The set the input was read as, and how it was found, for the message.
  LineReader::Source readHow = LineReader::Source::kGiven;
  std::string readAs;
  if (chooseSet) {
    // A plain text has no database's limit.
    uint64_t largest = palm ? kLargestInput : std::numeric_limits<uint64_t>::max();
    if (int status = input.MakeRereadable(in, largest); status != kOk) return status;
    if (input.size() > largest) return TooLarge(in, input.size());
    if (!ChooseBookSet(input.file(), o, &outputSet, &readAs, &readHow))
      return Fail(in, std::string("read failed: ") + std::strerror(errno));
    AnnounceBookSet(o, outputSet);
    settings.feedSet = outputSet;
    if (!readAs.empty()) settings.inputEncoding = readAs;  // found once
  } else if (palm && input.size() > kLargestInput) {
    return TooLarge(in, input.size());
  }
  TextSource source(input.file(), settings);
  std::string error;
  for (const std::string &pattern : o.bookmarks)
    if (!source.patterns().Add(pattern, &error))
      return Usage("export", "--bookmark '" + pattern + "': " + error);
  if (!source.Start(&error)) {
    if (source.readError() != 0)
      return Fail(in, std::string("read failed: ") + std::strerror(source.readError()));
    return Usage("export", error);
  }
  if (palm) source.LimitToOneDatabase();
  if (readAs.empty()) {
    readAs = source.reader().encoding();
    readHow = source.reader().source();
  }
  if (std::string note = ReadAsNote(readAs, readHow); !note.empty()) Warn(in, note);

  std::string name;
  if (int status = NameDatabase(o, "", outputSet, &name); status != kOk) return status;
  Losses outputLosses;
  auto explain = [&](int16_t result) {
    if (result == TextSource::kReadFailed)
      return Fail(in, std::string("read failed: ") + std::strerror(source.readError()));
    if (result == TextSource::kBadText)
      return Fail(in, source.problem() + "; --input-encoding gives the text's character set");
    if (result == TextSource::kInexact) return Fail(in, source.problem());
    // Too long: found while reading, or by the filter when the bookmarks'
    // records or the text's 32-bit fields no longer fit.
    if (result == TextSource::kTooLong || (palm && result == PALMDOC_ERR_PARAM))
      return TooLong(in, source.textBytes(), source.bookmarks());
    return -1;
  };
  if (int status = RunFilter(o, name, &source, input.size(), nullptr, afterFilter.get(), outputSet,
                             explain, &outputLosses, stamp);
      status != kOk)
    return status;
  if (o.paragraphs == ParagraphMode::kAuto) {
    const ParagraphShaper &shaper = source.shaper();
    std::string why = shaper.wrapWidth() == 0 ? "the lines are not hard-wrapped"
                                              : "hard-wrapped at about " +
                                                    std::to_string(shaper.wrapWidth()) + " columns";
    Warn(in, std::string("--paragraphs auto chose ") + ParagraphModeName(shaper.mode()) + " (" +
                 why + ")");
  }
  ReportText(o, source);
  WarnCommon(o, source.losses(), settings.feedSet, source.textBytes(), outputLosses, outputSet);
  return kOk;
}

}  // namespace
}  // namespace tool
