// palmdoc export's last steps, the same for a text and a document: the
// database's name, the filter's run over the source with its output
// checked and committed, and what the export then tells the user.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "palmdoc/format.h"
#include "support/fault.h"
#include "tool/batch/batch.h"
#include "tool/cli.h"
#include "tool/commands/export_internal.h"
#include "tool/commands/filter_host.h"
#include "tool/database/book_export.h"
#include "tool/database/pdb.h"
#include "tool/files/output.h"
#include "tool/files/scratch.h"
#include "tool/progress/export_progress.h"
#include "tool/text/book_set.h"

namespace tool::exporting {
namespace {

// The database's name, in the book's set: the title, else the output's file
// name without its extension (the input's when writing to standard
// output). The header holds 30 bytes: a longer name keeps its beginning.
// False with *error when it cannot be a file's name, as the filter needs.
bool DatabaseName(const ExportOptions &o, const std::string &documentTitle, Converter *toBook,
                  const std::string &set, std::string *name, Losses *losses, bool *cut,
                  std::string *error) {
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
  *cut = false;
  if (name->size() > pd::doc::kNameMaxChars) {
    // Between two characters of the set, never inside one; a cut that
    // drops only spaces loses nothing worth a word.
    std::string_view whole = *name;
    size_t keep = WholeCharacters(set, whole.substr(0, pd::doc::kNameMaxChars));
    *cut = name->find_first_not_of(' ', keep) != std::string::npos;
    name->resize(keep);
    size_t end = name->find_last_not_of(' ');
    name->resize(end == std::string::npos ? 0 : end + 1);
  }
  if (name->empty() || *name == "." || *name == "..") *name = "Untitled";
  return true;
}

// Reads the database the filter wrote back as a reader would, before it is
// given its name: "" when it holds, else what is wrong with it. *info is
// what was read, its text's beginning among it.
std::string CheckWritten(const StagedFile &staged, bool wrap, PdbInfo *info) {
  int fd = PALMDOC_FAULT(kReadBack) ? -1 : staged.OpenForReading();
  if (fd < 0) return std::string("cannot read it back: ") + std::strerror(errno);
  struct stat st;
  std::string error;
  bool read =
      ::fstat(fd, &st) == 0 && ReadPdbInfoAt(fd, static_cast<uint64_t>(st.st_size), info, &error);
  if (error.empty() && !read) error = std::strerror(errno);
  ::close(fd);
  if (!read) return "cannot read it back: " + error;
  return WrittenDatabaseProblem(*info, !wrap);
}

// The job run over the run's source into the staged file, the bar
// following a text. The filter's result; 0 when it succeeded.
int16_t RunJob(const ExportOptions &o, const driver::Filter &filter, FilterRun *run,
               StagedFile *staged, ProgressBar *bar) {
  std::unique_ptr<ProgressSource> progress;
  if (run->text)
    progress =
        std::make_unique<ProgressSource>(run->text, bar, run->inputSize, o.palm ? 70 : 100, staged);
  driver::ExportJob job;
  job.path = staged->path();
  job.source = progress ? static_cast<sdm::TokenSource *>(progress.get()) : run->built;
  job.options = ExportOptionsFor({o.platform->name, o.wrap});
  if (staged->inPlace()) {
    // The filter writes the output's own file, opened here.
    job.file = staged->HandOver();
    job.openCommand = PALMDOC_CMD_OPEN_NO_CREATE;
  } else {
    job.opened = [staged] { staged->Detach(); };
  }
  driver::ExportOutcome outcome = driver::RunExport(filter, job);
  if (outcome.fileLeft) ::close(job.file);
  if (progress) progress->Stop();
  return outcome.Result();
}

// After a job that succeeded: the database read back, the input as it
// was, the bytes copied through afterFilter and the output committed. The
// bar ends before any message, full when all went well. kOk, or the
// failure's status after its message.
int Deliver(const ExportOptions &o, FilterRun *run, StagedFile *staged, Output *output,
            ProgressBar *bar) {
  auto fail = [bar](const std::string &file, const std::string &message) {
    bar->Done();
    return Fail(file, message);
  };
  // The import guesses a book's set from its text (a database does not
  // record it): how it will read this one is said once the book is named.
  std::string readBack;
  if (o.palm) {
    PdbInfo info;
    if (std::string problem = CheckWritten(*staged, o.wrap, &info); !problem.empty())
      return fail(output->name(), "the database written does not read back whole (" + problem +
                                      "); nothing was written");
    readBack = ReadBackWarning(info.sample, info.decodedLength <= info.sample.size(),
                               run->sets->text.feedSet);
  }
  if (std::string change = ChangeBetween(run->inputStamp, StampOf(o.input)); !change.empty())
    return fail(InputName(o), change + "; nothing was written");
  std::string error;
  // A zTXT is made of the PalmDOC database the filter wrote; a file written
  // in place has nothing to copy.
  bool copied = staged->inPlace() ||
                (o.ztxt ? CopyAsZtxt(staged->OpenForReading(), output->file(), &error)
                        : staged->CopyTo(output->file(), &error, run->sets->afterFilter.get(),
                                         &run->outputLosses));
  if (copied && o.strict && run->outputLosses.total() > 0)
    // The character is in the filter's set: said as the user wrote it.
    return fail(InputName(o), "'" +
                                  Converter(run->sets->filterOutputSet, "UTF-8")
                                      .Convert(run->outputLosses.firstCharacter) +
                                  "' has no form in " + run->sets->outputSet);
  if (!copied || !output->Commit(&error)) {
    bar->Done();
    if (errno == EPIPE) return kFailed;
    return Fail(output->name(), error);
  }
  bar->Update(100);
  bar->Done();
  if (!readBack.empty()) {
    Warn(output->name(), readBack);
    NoteCharactersReplaced();
  }
  return kOk;
}

// Where a full disk stopped the filter. Its scratch files are in the
// temporary folder; the output it writes there too when staged, else in
// the output's folder, and a disk shared by both is named by the latter.
std::string FullFolder(const ExportOptions &o, const Output &output, const StagedFile &staged,
                       const std::string &temporaryFolder) {
  std::string holds =
      std::string(", which holds the ") + (o.palm ? "database" : "text") + " while it is written";
  if (!staged.inPlace()) return " (in the temporary folder " + temporaryFolder + holds + ")";
  std::string folder = output.folder();
  char real[PATH_MAX];
  if (::realpath(folder.c_str(), real)) folder = real;  // "." says little
  struct stat a, b;
  bool shared = ::stat(folder.c_str(), &a) == 0 && ::stat(temporaryFolder.c_str(), &b) == 0 &&
                a.st_dev == b.st_dev;
  return " (in the output's folder " + folder + holds +
         (shared ? "" : ", or in the temporary folder " + temporaryFolder) + ")";
}

}  // namespace

int RunFilter(const ExportOptions &o, FilterRun *run) {
  std::string error;
  if (int status = CheckTemporaryFolder(); status != kOk) return status;
  driver::Filter filter;
  if (!LoadFilter(&filter, &error)) return Fail("filter", error);

  Output output;
  const char *binary = !o.palm ? "" : o.ztxt ? "a zTXT database" : "a PalmDOC database";
  if (!output.Open(o.output, binary, &error)) return Fail(OutputName(o), error);
  // The filter names the database after the file it writes. A file output
  // it writes in place, handed to it open under a path of that name; else
  // it writes under that name in a private folder, the name goes once it
  // holds the file open, and the bytes are copied to the output when
  // complete (through afterFilter, or made into a zTXT).
  StagedFile staged;
  bool inPlace = !o.ztxt && !run->sets->afterFilter && staged.MakeInPlace(output, run->name);
  if (!inPlace && !staged.Make(run->name, &error)) return Fail(o.output, error);
  const std::string temporaryFolder = TemporaryFolder();  // before the filter's own
  FilterTemporaries temporaries;

  // No bar over text that goes to the same terminal.
  bool barAllowed = run->text && !o.quiet && !(o.output == "-" && isatty(STDOUT_FILENO));
  ProgressBar bar("palmdoc: exporting", barAllowed);
  int16_t result = RunJob(o, filter, run, &staged, &bar);
  if (result != 0) {
    bar.Done();
    if (int status = run->explain(result); status >= 0) return status;
    bool full =
        result == PALMDOC_ERR_DISK_FULL || result == ENOSPC || result == EDQUOT || result == EFBIG;
    return Fail(output.name(), DescribeResult(result) +
                                   (full ? FullFolder(o, output, staged, temporaryFolder) : ""));
  }
  return Deliver(o, run, &staged, &output, &bar);
}

std::string ChosenSet(const ExportOptions &o, const BookSetChooser &chooser, std::string *why) {
  if (!o.palm) return chooser.ChooseFrom(WindowsTextSets(), "WINDOWS-1252");
  std::string set = chooser.Choose();
  // Many Palm-era readers show only sets of one byte a character: what
  // kept the book from one is worth naming.
  if (set == "UTF-8") *why = chooser.WhyNoneHolds(AutoBookSets());
  return set;
}

void AnnounceBookSet(const ExportOptions &o, const std::string &set, const std::string &why) {
  if (set != AutoBookSets().front())
    Warn(InputName(o), std::string(o.palm ? "book set " : "output set ") + set +
                           ", chosen from the text" + (why.empty() ? "" : ": " + why) +
                           " (--encoding names another)");
}

int NameDatabase(const ExportOptions &o, const std::string &documentTitle,
                 const std::string &outputSet, std::string *name) {
  if (!o.palm) {
    *name = o.output != "-" ? BaseName(o.output) : "stdout";
    return kOk;
  }
  Converter toBook("UTF-8", outputSet);
  Losses titleLosses;
  bool cut = false;
  std::string error;
  if (!DatabaseName(o, documentTitle, &toBook, outputSet, name, &titleLosses, &cut, &error))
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

int TooLong(const std::string &in, uint64_t textBytes, size_t bookmarks) {
  return Fail(in, "the text is too long for one PalmDOC database (" + std::to_string(textBytes) +
                      " bytes or more, with " + std::to_string(bookmarks) + " bookmarks; " +
                      std::to_string(pd::doc::kMaxTextBytes) + " bytes fit)");
}

// A book's set is chosen by --encoding; the filter makes the plain text of
// unix, dos and mac from Windows-1252, so only win (a copy of any set of a
// byte a character) or a database keeps other scripts.
std::string LossHint(const ExportOptions &o) {
  if (o.palm) return "; --encoding chooses the book's character set";
  if (o.win) return "; --encoding chooses the output's character set";
  return "; --platform win --encoding SET writes a text in any set of a byte a character, and "
         "a database (--platform palm) any text";
}

void WarnCommon(const ExportOptions &o, const Losses &losses, const std::string &bookSet,
                uint64_t textBytes, const Losses &outputLosses, const std::string &outputSet) {
  if (losses.total() > 0 || outputLosses.total() > 0) NoteCharactersReplaced();
  // A plain text of unix, dos or mac is made from Windows-1252 and then
  // written in the platform's set: one count for both steps.
  if (losses.total() > 0)
    Warn(InputName(o),
         DescribeLosses(losses, o.palm || o.win ? bookSet
                                                : PlatformSet(*o.platform) + " (the " +
                                                      o.platform->name + " platform's set; its " +
                                                      "text is made from " + bookSet + ")") +
             LossHint(o));
  if (o.palm && textBytes == 0)
    Warn(OutputName(o),
         "the text is empty: the database holds no text, and some readers refuse such a file");
  if (outputLosses.total() > 0) Warn(OutputName(o), DescribeLosses(outputLosses, outputSet));
}

}  // namespace tool::exporting
