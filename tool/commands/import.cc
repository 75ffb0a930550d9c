// palmdoc import FILE.pdb: the filter's import, rendered as UTF-8 text, an
// HTML page or the token stream (tool/writers/).
#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "palmdoc/format.h"
#include "tool/batch/batch.h"
#include "tool/cli.h"
#include "tool/commands/batch_options.h"
#include "tool/commands/commands.h"
#include "tool/commands/filter_host.h"
#include "tool/database/book_import.h"
#include "tool/database/dates.h"
#include "tool/database/kinds.h"
#include "tool/database/pdb.h"
#include "tool/files/input.h"
#include "tool/files/output.h"
#include "tool/files/scratch.h"
#include "tool/progress/progress_bar.h"
#include "tool/text/book_set.h"
#include "tool/text/byte_decoder.h"
#include "tool/text/detect.h"
#include "tool/text/utf8.h"
#include "tool/writers/writers.h"

namespace tool {
namespace {

// A BCP 47 tag in its plain form: letters, digits and hyphens, starting
// with two or three letters (en, ru, pt-BR, zh-Hant).
bool IsLanguageTag(const std::string &tag) {
  size_t letters = 0;
  while (letters < tag.size() && std::isalpha(static_cast<unsigned char>(tag[letters]))) ++letters;
  if (letters < 2 || letters > 3 || tag.size() > 35) return false;
  for (char ch : tag)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-') return false;
  return tag.back() != '-' && tag.find("--") == std::string::npos;
}

// The options' codes beyond their short forms.
enum { kSalvage = 256, kParagraphs, kLanguage, kCss, kImages };

}  // namespace

// Adding an option: a row here and a case for its code in ParseOptions.
const CommandSpec &ImportSpec() {
  static const CommandSpec kImport = [] {
    CommandSpec c{
        "import",
        {"[OPTIONS] FILE.pdb [-o OUT]", "[OPTIONS] FILE.pdb... -d OUTDIR"},
        "Writes the text of a PalmDOC database, or of a zTXT, eReader, Haodoo, TealDoc or "
        "Plucker book, as UTF-8 with LF line ends. FILE may be - (standard input).",
        "import FILE.pdb...",
        "PalmDOC databases and other Palm e-books (.pdb)",
        WriterNames() + " (--to)",
        {
            Value("output", 'o', "OUT", 'o', "write to OUT instead of standard output"),
            Value("to", 't', "FORMAT", 't',
                  WriterNames(true) + "; default: from OUT's extension (" + WriterExtensionList() +
                      "; .txt or none: text)"),
            Value("encoding", 'e', "SET", 'e',
                  "character set of the book's text (default auto: guessed from the text, "
                  "Windows-1252 when it cannot be told; Cyrillic books are often CP1251)"),
            Value("paragraphs", 0, "RULE", kParagraphs,
                  "line (default: as stored), blank, indent or auto: join the lines of a "
                  "hard-wrapped book into paragraphs"),
            Value("title", 'T', "TEXT", 'T',
                  "the book's title (html, epub; default: the database name)"),
            Value("language", 0, "TAG", kLanguage,
                  "the book's language (html, epub; default: from its set: en for Western "
                  "sets, ru Cyrillic, el Greek, else und)"),
            Value("css", 0, "FILE", kCss,
                  "the stylesheet (html, epub) instead of the built-in one"),
            Value("images", 0, "MODE", kImages,
                  "the images of an eReader, Plucker or TealDoc book: alt (default) or "
                  "placeholder (these books carry no alt text: both give the filter's "
                  "placeholder line), or none"),
            Flag("salvage", 0, kSalvage,
                 "import what can be read from a damaged file, and say what could not be"),
            Flag("quiet", 'q', 'q', "no progress bar"),
        },
        ImportCommand,
    };
    for (OptionSpec &o : BatchOptionSpecs(
             "write each database's output into OUTDIR (book.pdb gives OUTDIR/book.txt, .html, "
             ".epub or .tokens by --to)",
             "take the .pdb and .prc files of folders, keeping their layout",
             "skip a database whose output exists"))
      c.options.push_back(std::move(o));
    return c;
  }();
  return kImport;
}

namespace {

struct ImportOptions {
  std::string output, encoding = "auto", title, language, css;
  const WriterFormat *format = nullptr;  // --to, else by the output's name
  ParagraphMode paragraphs = ParagraphMode::kLine;
  ImageMode images = ImageMode::kAlt;
  bool salvage = false, quiet = false;
  std::string path;
  std::string shown;  // the input's name in messages
  BatchOptions batch;
};

// What to say of an output named .pdb: a book of another kind is made a
// PalmDOC database by export; a PalmDOC database already is one, and its
// import would only write text under that name.
std::string OutputHint(const std::string &input, const std::string &output) {
  if (input != "-" && SniffFileKind(input) == FileKind::kPalmDoc &&
      !DatabaseOutputHint(input, output).empty())
    return "; " + ShellWord(input) + " is already a PalmDOC database (-o " + ShellWord(output) +
           " with --to text would write its text under that name)";
  return DatabaseOutputHint(input, output);
}

int ParseOptions(int argc, char **argv, ImportOptions *o) {
  OptionParser parser(ImportSpec());
  int c;
  std::string error;
  while ((c = parser.Next(argc, argv)) != -1) {
    if (int taken = TakeBatchOption(c, optarg, &o->batch, &error); taken != 0) {
      if (taken < 0) return Usage("import", error);
      continue;
    }
    switch (c) {
      case 'o': o->output = optarg; break;
      case 't':
        o->format = FindWriter(optarg);
        if (!o->format) return Usage("import", NotTaken("--to", WriterNames(), optarg));
        break;
      case 'e': o->encoding = optarg; break;
      case kParagraphs:
        if (!ParseParagraphMode(optarg, &o->paragraphs))
          return Usage("import", NotTaken("--paragraphs", "line, blank, indent or auto", optarg));
        break;
      case kSalvage: o->salvage = true; break;
      case 'T': o->title = optarg; break;
      case kLanguage: o->language = optarg; break;
      case kCss: o->css = optarg; break;
      case kImages:
        if (!ParseImageMode(optarg, &o->images))
          return Usage("import", NotTaken("--images", "alt, placeholder or none", optarg));
        break;
      case 'q': o->quiet = true; break;
      default: return Usage("import", parser.Error(c, argv));
    }
  }
  o->batch.inputs.assign(argv + optind, argv + argc);
  if (std::string why = CheckBatch(o->batch, o->output); !why.empty()) return Usage("import", why);
  if (o->batch.batch() && !o->title.empty())
    return Usage("import", "--title names one book; a batch names each from its database");
  if (!o->format) {
    o->format = WriterForName(o->output);
    // An output that is the input is refused as such, whatever its name.
    if (!o->format && SameFile(o->batch.inputs.front(), o->output)) o->format = &TextWriter();
    if (!o->format)
      return Usage("import", o->output + ": its extension names no format import writes (" +
                                 WriterExtensionList() +
                                 "; .txt or none for text); --to gives the format" +
                                 OutputHint(o->batch.inputs.front(), o->output));
  }
  if (!o->language.empty() && !IsLanguageTag(o->language))
    return Usage("import", NotTaken("--language", "a language tag such as en, ru or pt-BR",
                                    o->language.c_str()));
  if (o->encoding != "auto" && !IconvKnows(o->encoding))
    return Usage("import", "--encoding: unknown character set '" + o->encoding + "'");
  if (o->encoding != "auto" && !IsBookSet(o->encoding) && !KeepsAscii(o->encoding))
    return Usage("import", "--encoding: a PalmDOC text keeps ASCII as it is; '" + o->encoding +
                               "' is not such a set (WINDOWS-1252, CP1251, UTF-8, SHIFT_JIS, ... "
                               "are)");
  o->path = o->batch.inputs.front();
  o->shown = o->path == "-" ? "standard input" : o->path;
  return kOk;
}

// The database may be imported: it can be read, is PalmDOC, and is whole
// as far as the character-set guess has read it (or --salvage was given);
// RemainingCheck does the rest. kOk, or the failure's status.
int CheckDatabase(const ImportOptions &o, const std::string &path, PdbInfo *info) {
  if (std::string why = CheckReadable(path); !why.empty()) return Fail(o.shown, why);
  if (o.path != "-" && SniffFileKind(path) == FileKind::kEpub) {
    // The command offered must work as typed: an EPUB named .pdb would be
    // its own output.
    std::string stem = BaseName(path).substr(0, BaseName(path).rfind('.'));
    std::string folder = path.substr(0, path.size() - BaseName(path).size());
    std::string epub = folder + stem + ".epub", pdb = folder + stem + ".pdb";
    bool named = path == pdb;
    return Fail(o.shown, "is an EPUB book, not a PalmDOC database; to make one of it: " +
                             (named ? "mv " + ShellWord(path) + " " + ShellWord(epub) + " && "
                                    : std::string()) +
                             "palmdoc export " + ShellWord(named ? epub : path) + " -o " +
                             ShellWord(named ? pdb : stem + ".pdb"));
  }
  if (!o.output.empty() && SameFile(path, o.output))
    return Fail(o.output, "is the input file; give another output");
  std::string error;
  if (!ReadPdbInfo(path, info, &error, RecordCheck::kSample)) return Fail(o.shown, error);
  if (std::string why = NotPalmDocReason(*info); !why.empty()) return Fail(o.shown, why);
  if (!info->problems.empty() && !o.salvage)
    return Fail(o.shown, "damaged PalmDOC database: " + info->problems.front() +
                             " (--salvage imports what can be read)");
  return kOk;
}

// The text records CheckDatabase did not decode: checked on a thread of
// their own while the filter converts when the output is a file that is
// named only once complete (so that a damaged database still leaves
// nothing), else at once, before anything is written.
class RemainingCheck {
 public:
  RemainingCheck(const std::string &path, PdbInfo *known, bool alongside) : alongside_(alongside) {
    // The sample (up to a megabyte of text) is not needed: copied without it.
    std::string sample = std::move(known->sample);
    known_ = *known;
    known->sample = std::move(sample);
#if defined(__EMSCRIPTEN__)
    alongside_ = false;  // no threads in the browser
#endif
    // The check of the database decoded every text record already (a small
    // book): nothing remains, and a thread would cost more than the whole
    // import of such a book.
    if (known_.recordsChecked >= known_.textRecords) return;
    if (alongside_) {
      thread_ = std::thread([this, path] { CheckRemainingRecords(path, known_, &rest_); });
    } else {
      CheckRemainingRecords(path, known_, &rest_);
    }
  }
  ~RemainingCheck() { Wait(); }
  RemainingCheck(const RemainingCheck &) = delete;
  RemainingCheck &operator=(const RemainingCheck &) = delete;

  bool alongside() const { return alongside_; }
  const PdbInfo &Wait() {
    if (thread_.joinable()) thread_.join();
    return rest_;
  }

 private:
  PdbInfo known_, rest_;
  bool alongside_;
  std::thread thread_;
};

// Takes the remaining records' findings into info; a damaged database is
// refused as CheckDatabase refuses one.
int TakeRemaining(const ImportOptions &o, const PdbInfo &rest, PdbInfo *info) {
  size_t said = info->problems.size();
  AddRemainingRecords(rest, info);
  // Less text than record 0 promises is text lost, whatever the records
  // look like one by one.
  if (std::string shortText = ShortTextProblem(*info); !shortText.empty())
    info->problems.push_back(shortText);
  if (info->problems.size() > said && !o.salvage)
    return Fail(o.shown, "damaged PalmDOC database: " + info->problems[said] +
                             " (--salvage imports what can be read)");
  return kOk;
}

// What --salvage could not bring back, said after the import.
void ReportSalvage(const ImportOptions &o, const PdbInfo &info) {
  if (info.problems.empty()) return;
  std::string what;
  if (!info.damagedRecords.empty()) {
    what = std::to_string(info.damagedRecords.size()) +
           (info.damagedRecords.size() == 1 ? " damaged text record (" : " damaged text records (");
    for (size_t i = 0; i < info.damagedRecords.size() && i < 10; ++i)
      what += (i ? ", " : "") + std::to_string(info.damagedRecords[i]);
    what += info.damagedRecords.size() > 10 ? ", ...)" : ")";
  }
  if (info.missingRecords > 0) {
    if (!what.empty()) what += "; ";
    uint32_t first = info.records - info.missingRecords;
    what += info.missingRecords == 1 ? "record " + std::to_string(first) + " is missing"
                                     : "records " + std::to_string(first) + " to " +
                                           std::to_string(info.records - 1) + " are missing";
    what += " (the file is truncated)";
  }
  if (info.decodedLength < info.textLength) {
    if (!what.empty()) what += "; ";
    what += std::to_string(info.textLength - info.decodedLength) + " of the " +
            std::to_string(info.textLength) + " bytes of text could not be read";
  }
  if (what.empty()) what = info.problems.front();
  Warn(o.shown, "salvaged what could be read: " + what);
}

// What an HTML page or an EPUB book says of itself. False with *error when
// the stylesheet cannot be read.
bool Describe(const ImportOptions &o, const std::string &encoding, const std::string &path,
              const PdbInfo &info, EpubBook *book, std::string *error) {
  SetGuess text = o.encoding == "auto" && utf8::IsAscii(info.sample)
                      ? SetGuess{encoding, SetGuess::kAscii}
                      : SetGuess{encoding, SetGuess::kGiven};
  if (o.title.empty()) ByteDecoder(NameSet(text, info.name)).Append(info.name, &book->title);
  else book->title = o.title;
  book->language = o.language.empty() ? LanguageOfSet(encoding) : o.language;
  book->modified = BookTime(info.modificationDate, path);
  book->css = kDefaultEpubCss;
  if (!o.css.empty()) {
    std::ifstream css(o.css, std::ios::binary);
    std::ostringstream text;
    text << css.rdbuf();
    if (!css) {
      *error = o.css + ": " + std::strerror(errno);
      return false;
    }
    book->css = text.str();
  }
  if (o.format->options & kWritesIdentity) book->identifier = BookIdentifier(path, error);
  return true;
}

// The book's set: given, or guessed from its text (and said so).
std::string BookSet(const ImportOptions &o, const PdbInfo &info) {
  if (o.encoding != "auto") return o.encoding;
  SetGuess guess = GuessTextSet(info.sample);
  if (guess.how == SetGuess::kDetected || guess.how == SetGuess::kUtf8)
    Warn(o.shown,
         "text read as " + guess.name + " (detected; --encoding gives the set if that is wrong)");
  else if (guess.how == SetGuess::kShort)
    Warn(o.shown, "text read as " + guess.name + " (too short to tell; --encoding names the set)");
  else if (guess.how == SetGuess::kFallback)
    Warn(o.shown, "text read as WINDOWS-1252 (its set could not be told; --encoding gives it)");
  return guess.name;
}

int ImportOne(const ImportOptions &o);

// Why the file at path is no input of import: a Palm database of a kind
// that neither the filter nor the tool reads (a Mobipocket book named .prc),
// said as a single import says it; else "". A damaged database or one
// that is no database at all is the import's to fail.
std::string NotImported(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(pd::doc::kHeaderSize, '\0');
  if (!in.read(&head[0], static_cast<std::streamsize>(head.size()))) return "";
  in.seekg(0, std::ios::end);
  const DatabaseKind *kind =
      FindDatabaseKindOfHeader(head, static_cast<unsigned long long>(in.tellg()));
  if (!kind || kind->reader || SniffFileKind(path) == FileKind::kPalmDoc) return "";
  return "not a PalmDOC database (type '" + head.substr(pd::doc::header::kType, 4) +
         "', creator '" + head.substr(pd::doc::header::kCreator, 4) + "': " + kind->name + "; " +
         kind->readBy + ")";
}

}  // namespace

int ImportCommand(int argc, char **argv) {
  if (HasHelp(argc, argv)) return Help(CommandHelp(ImportSpec()));
  ImportOptions o;
  if (int status = ParseOptions(argc, argv, &o); status != kOk) return status;
  if (!o.batch.batch()) {
    if (o.batch.noClobber && !o.output.empty() && o.output != "-" &&
        access(o.output.c_str(), F_OK) == 0) {
      Warn(o.output, "exists; skipped (--no-clobber)");
      return kOk;
    }
    return ImportOne(o);
  }
  BatchPlan plan{o.batch.inputs,
                 o.batch.folder,
                 o.batch.recursive,
                 {"pdb", "prc"},
                 "." + o.format->extensions.front(),
                 NotImported};
  std::vector<BatchItem> items;
  std::string error;
  if (!PlanBatch(plan, &items, &error)) return Fail("import", error);
  return RunBatch(items, {"import", o.batch.jobs, o.batch.noClobber, !o.quiet, o.batch.verbose},
                  [&o](const BatchItem &item) {
                    ImportOptions one = o;
                    one.path = item.input;
                    one.shown = item.input;
                    one.output = item.output;
                    one.quiet = true;
                    return ImportOne(one);
                  });
}

namespace {

// Hands every token on to the writer's sink and counts the characters, one
// for each byte of the database's text.
class CountingSink : public sdm::TokenSink {
 public:
  explicit CountingSink(sdm::TokenSink *to) : to_(to) {}
  void Put(int32_t code, const uint8_t *data, size_t dataLength, const uint8_t *record,
           size_t recordLength) override {
    if (code == SDM_PUT_CHAR) ++chars_;
    if (to_) to_->Put(code, data, dataLength, record, recordLength);
  }
  void PutChars(const int32_t *words, size_t count) override {
    chars_ += count;
    if (to_) to_->PutChars(words, count);
  }
  void PutBatch(const int32_t *words, size_t charCount, const sdm::ValueToken *values,
                size_t valueCount) override {
    chars_ += charCount;
    if (to_) to_->PutBatch(words, charCount, values, valueCount);
  }
  uint64_t chars() const { return chars_; }

 private:
  sdm::TokenSink *to_;
  uint64_t chars_ = 0;
};

// The output opened and its writer made. kOk, or the failure's status. A
// writer that cannot be made (its scratch file, the formats' module) is a
// failure to do the work, not a wrong request: every option a writer takes
// was checked with the command line.
int OpenWriter(const ImportOptions &o, const std::string &encoding, const EpubBook &book,
               Output *output, Writer *writer) {
  std::string error;
  if (!output->Open(o.output.empty() ? "-" : o.output, BinaryKind(*o.format), &error))
    return Fail(o.output.empty() ? "standard output" : o.output, error);
  static char outBuffer[1 << 16];  // fewer, larger writes
  std::setvbuf(output->file(), outBuffer, _IOFBF, sizeof outBuffer);
  try {
    *writer = o.format->make({output->file(), encoding, &book, o.paragraphs});
  } catch (const std::exception &e) {
    return Fail(output->name(), e.what());
  }
  return kOk;
}

// The filter's import of the database's text records into the writer,
// with the records CheckDatabase left checked before or alongside. kOk, or
// the failure's status; the output is then not to be named.
int ImportRecords(const ImportOptions &o, const driver::Filter &filter, const std::string &path,
                  const Output &output, const Writer &writer, PdbInfo *info) {
  RemainingCheck remaining(path, info, output.kind() == Output::Kind::kFile);
  if (!remaining.alongside()) {
    if (int status = TakeRemaining(o, remaining.Wait(), info); status != kOk) return status;
  }

  // No bar over text that goes to the same terminal.
  bool toTerminal = output.kind() == Output::Kind::kStandardOutput && isatty(STDOUT_FILENO);
  ProgressBar bar("palmdoc: importing", !o.quiet && !toTerminal);
  FilterPath input(path);
  const std::string temporaryFolder = TemporaryFolder();
  FilterTemporaries temporaries;
  driver::ImportJob job;
  job.path = input.path();
  CountingSink counted(writer.sink.get());
  job.sink = &counted;
  // Without a bar the filter is not asked to report (it would call back
  // once a paragraph, for nothing).
  if (bar.enabled()) {
    job.progress = [&](int p) {
      bar.Update(p);
      return true;
    };
  }
  int16_t result = driver::RunImport(filter, job).Result();
  bar.Done();
  // Damage found alongside is the cause of anything else that went wrong;
  // the output, not yet named, is then left out.
  if (remaining.alongside()) {
    if (int status = TakeRemaining(o, remaining.Wait(), info); status != kOk) return status;
  }
  if (result != 0) {
    // The filter writes nothing but the text it decodes, into the
    // temporary folder: a full disk is that folder's.
    bool full = result == ENOSPC || result == EDQUOT || result == EFBIG;
    return Fail(o.shown,
                DescribeResult(result) + (full ? " (in the temporary folder " + temporaryFolder +
                                                     ", which holds the text while it is imported)"
                                               : ""));
  }
  // A sound database gives one character for every byte its records hold:
  // a count that differs means text was lost on the way (or the database
  // changed under the import), and the output is left out.
  if (info->problems.empty() && counted.chars() != info->decodedLength)
    return Fail(o.shown, "the import gave " + std::to_string(counted.chars()) +
                             " characters where the text records hold " +
                             std::to_string(info->decodedLength) + " bytes; nothing was written");
  return kOk;
}

// The output completed and named, when the database did not change while
// it was read. kOk, or the failure's status.
int FinishOutput(const ImportOptions &o, const FileStamp &stamp, const std::string &path,
                 const Writer &writer, Output *output) {
  if (std::string change = ChangeBetween(stamp, StampOf(path)); !change.empty())
    return Fail(o.shown, change + "; nothing was written");
  FILE *out = output->file();
  std::string error;
  bool written = writer.paragraphs ? writer.paragraphs->Finish() : std::fflush(out) == 0;
  if (!written || std::ferror(out) || !output->Commit(&error)) {
    // A reader that went away (a pager closed, `| head`) is no error worth
    // a message; the output is incomplete all the same.
    if (errno == EPIPE) return kFailed;
    int why = errno != 0 ? errno : EIO;
    return Fail(output->name(),
                error.empty() ? std::string("write failed: ") + std::strerror(why) : error);
  }
  return kOk;
}

// What a finished import tells the user about the database.
void ReportImport(const ImportOptions &o, const std::string &encoding, const PdbInfo &info,
                  const Writer &writer) {
  if (o.salvage) ReportSalvage(o, info);
  if (info.records > 1 && info.decodedLength == 0)
    Warn(o.shown, "the text records hold no text (record 0 gives " +
                      std::to_string(info.textLength) + " bytes): imported as an empty book");
  if (info.decodedLength > info.textLength)
    // A record that decodes to more than it should (damage the codes
    // cannot show) or a writer that counted wrong: what the records hold
    // is imported, and said.
    Warn(o.shown, "record 0 gives a text length of " + std::to_string(info.textLength) +
                      " bytes; the records hold " + std::to_string(info.decodedLength) +
                      ", all imported ('palmdoc info' lists the records)");
  const ParagraphRenderer *paragraphs = writer.paragraphs;
  if (paragraphs && paragraphs->invalid().count > 0) {
    NoteCharactersReplaced();
    Warn(o.shown, DescribeInvalid(paragraphs->invalid(), encoding, "--encoding"));
  }
  if (paragraphs && paragraphs->shaper() && o.paragraphs == ParagraphMode::kAuto)
    Warn(o.shown,
         std::string("--paragraphs auto chose ") + ParagraphModeName(paragraphs->shaper()->mode()));
}

int ImportOne(const ImportOptions &o) {
  std::string error;
  SpooledInput spooled;
  std::string path = o.path;
  FileStamp stamp = StampOf(path);
  if (path == "-") {
    if (!spooled.Spool(STDIN_FILENO, &error)) return Fail(o.shown, error);
    path = spooled.path();
  }
  // A kind the tool reads itself: its reader, then the same writers.
  if (const DatabaseKind *kind = ReadableKind(path))
    return ImportBook({path, o.shown, o.output, o.format, o.encoding, o.paragraphs, o.title,
                       o.language, o.css, o.salvage, o.images},
                      *kind);
  PdbInfo info;
  if (int status = CheckDatabase(o, path, &info); status != kOk) return status;
  std::string encoding = BookSet(o, info);

  if (int status = CheckTemporaryFolder(); status != kOk) return status;
  driver::Filter filter;
  if (!LoadFilter(&filter, &error)) return Fail("filter", error);

  EpubBook book;
  if ((o.format->options & kWritesBook) && !Describe(o, encoding, path, info, &book, &error))
    return Fail("--css", error);
  if ((o.format->options & kWritesIdentity) && book.identifier.empty()) return Fail(o.shown, error);

  Output output;
  Writer writer;
  if (int status = OpenWriter(o, encoding, book, &output, &writer); status != kOk) return status;
  if (info.records == 1) {
    // Record 0 alone (an export of an empty text): the filter wants a text
    // record, so the tool writes the empty book itself, with no tokens.
    Warn(o.shown, "the database holds no text records (record 0 only): imported as an empty book");
  } else if (int status = ImportRecords(o, filter, path, output, writer, &info); status != kOk) {
    return status;
  }
  if (int status = FinishOutput(o, stamp, path, writer, &output); status != kOk) return status;
  ReportImport(o, encoding, info, writer);
  return kOk;
}

}  // namespace
}  // namespace tool
