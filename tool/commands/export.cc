// palmdoc export IN.txt -o OUT: a text file through the filter's export,
// into a PalmDOC database or a platform's plain text. The options are in
// export_options.cc, the text's path in export_text.cc, a document's in
// export_document.cc, the filter's run and its messages in export_run.cc.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "palmdoc/format.h"
#include "tool/batch/batch.h"
#include "tool/cli.h"
#include "tool/commands/commands.h"
#include "tool/commands/export_internal.h"
#include "tool/commands/filter_host.h"
#include "tool/database/book_export.h"
#include "tool/database/kinds.h"
#include "tool/files/input.h"
#include "tool/files/output.h"
#include "tool/readers/readers.h"
#include "tool/text/detect.h"

namespace tool {
namespace exporting {
namespace {

// The sets the export goes through, from the options (ExportSets says
// why): all but a set chosen from the text, which ExportText and
// ExportStructured settle.
void PlanSets(const ExportOptions &o, ExportSets *sets) {
  std::string platformSet = PlatformSet(*o.platform);
  sets->chooseSet = (o.palm || o.win) && o.encoding.empty();
  sets->outputSet = o.encoding.empty() ? (o.palm ? "WINDOWS-1252" : platformSet) : o.encoding;
  sets->text.inputEncoding = o.inputEncoding;
  sets->text.paragraphs = o.paragraphs;
  sets->text.strict = o.strict;
  if (o.palm || (o.win && IsSingleByteAsciiSet(sets->outputSet))) {
    sets->text.feedSet = sets->outputSet;
  } else {
    sets->text.feedSet = "WINDOWS-1252";
    if (!o.win) sets->text.filterSet = platformSet;
    if (sets->outputSet != platformSet) {
      sets->afterFilter = std::make_unique<Converter>(platformSet, sets->outputSet);
      sets->filterOutputSet = platformSet;
    }
  }
}

// Why the file at path, a database, is no input of export: a PalmDOC
// database (the import's to read), or a kind the tool does not read. ""
// when it is no database or one of a kind the tool reads itself, which is
// then read as a book (*readable).
std::string DatabaseRefusal(const std::string &path, const ReaderFormat **readable) {
  // A Palm database's type and creator: four characters each.
  constexpr size_t kCodeSize = 4;
  std::string head;
  FileKind kind = SniffFileKind(path, &head);
  if (kind == FileKind::kPalmDoc)
    return "is a PalmDOC database; to read it: palmdoc import " + ShellWord(path);
  struct stat st;
  if (head.size() >= pd::doc::kHeaderSize && ::stat(path.c_str(), &st) == 0 &&
      LooksLikePalmDatabase(head.substr(0, pd::doc::kHeaderSize),
                            static_cast<unsigned long long>(st.st_size)))
    if (const DatabaseKind *other =
            FindDatabaseKind(head.substr(pd::doc::header::kType, kCodeSize),
                             head.substr(pd::doc::header::kCreator, kCodeSize))) {
      *readable = DatabaseInput(*other);
      if (!*readable)
        return std::string("is ") + other->name + ", not a text (" + other->readBy +
               "); export reads texts and documents";
    }
  return "";
}

// A database given to the wrong command: said so, rather than read as a
// text of garbage. kOk when the input is no database or one the tool reads
// (*readable), else the failure's status.
int RefuseDatabase(const ExportOptions &o, const ReaderFormat **readable) {
  if (std::string why = DatabaseRefusal(o.input, readable); !why.empty())
    return Fail(InputName(o), why);
  return kOk;
}

}  // namespace

std::string PlatformSet(const Platform &platform) {
  return *platform.set ? platform.set : "WINDOWS-1252";
}

std::string InputName(const ExportOptions &o) {
  return o.input == "-" ? "standard input" : o.input;
}
std::string OutputName(const ExportOptions &o) {
  return o.output == "-" ? "standard output" : o.output;
}

int TooLarge(const std::string &in, uint64_t size) {
  return Fail(in, (size > 0 ? "the file (" + std::to_string(size) + " bytes)"
                            : "the input (more than " + std::to_string(kLargestInput) + " bytes)") +
                      " holds more text than one PalmDOC database takes (" +
                      std::to_string(pd::doc::kMaxTextBytes) + " bytes fit)");
}

Input::~Input() {
  if (file_ && file_ != stdin) std::fclose(file_);
}

int Input::Open(const std::string &path) {
  path_ = path;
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

int Input::MakeRereadable(const std::string &shown, uint64_t limit) {
  if (regular_) return kOk;
  std::string error;
  if (!spooled_.Spool(fileno(file_), &error, limit)) {
    if (spooled_.exceeded()) return TooLarge(shown, 0);
    return Fail(shown, error);
  }
  if (file_ != stdin) std::fclose(file_);
  path_ = spooled_.path();
  file_ = std::fopen(path_.c_str(), "rb");
  if (!file_) return Fail(shown, std::strerror(errno));
  struct stat st;
  if (fstat(fileno(file_), &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  regular_ = true;
  return kOk;
}

int ExportOne(const ExportOptions &o) {
  if (SameFile(o.input, o.output)) return Fail(o.output, "is the input file; give another output");
  ExportSets sets;
  PlanSets(o, &sets);
  const ReaderFormat &format = o.from ? *o.from : ReaderForName(o.input);
  const ReaderFormat *database = nullptr;
  if (!o.from && o.input != "-")
    if (int status = RefuseDatabase(o, &database); status != kOk) return status;
  // A Palm e-book of a kind the tool reads: its book, as a document.
  if (database) return ExportStructured(o, *database, &sets);
  if (format.build) return ExportStructured(o, format, &sets);
  return ExportText(o, &sets);
}

}  // namespace exporting

int ExportCommand(int argc, char **argv) {
  using exporting::ExportOptions;
  if (HasHelp(argc, argv)) return Help(CommandHelp(ExportSpec()));
  ExportOptions o;
  if (int status = exporting::ParseOptions(argc, argv, &o); status != kOk) return status;
  if (!o.batch.batch()) {
    if (o.batch.noClobber && o.output != "-" && access(o.output.c_str(), F_OK) == 0) {
      Warn(o.output, "exists; skipped (--no-clobber)");
      return kOk;
    }
    return exporting::ExportOne(o);
  }
  // The Palm books the tool reads are taken with the texts; a PalmDOC
  // database, or a kind it does not read, is said and counted as not taken
  // (nothing of it is lost, and no output of it is planned).
  std::vector<std::string> taken = ReaderExtensions();
  taken.insert(taken.end(), {"pdb", "prc"});
  BatchPlan plan{o.batch.inputs, o.batch.folder,           o.batch.recursive,
                 taken,          o.palm ? ".pdb" : ".txt", nullptr};
  if (!o.from)
    plan.notTaken = [](const std::string &path) {
      const ReaderFormat *readable = nullptr;
      return exporting::DatabaseRefusal(path, &readable);
    };
  std::vector<BatchItem> items;
  std::string error;
  if (!PlanBatch(plan, &items, &error)) return Fail("export", error);
  return RunBatch(items, {"export", o.batch.jobs, o.batch.noClobber, !o.quiet, o.batch.verbose},
                  [&o](const BatchItem &item) {
                    ExportOptions one = o;
                    one.input = item.input;
                    one.output = item.output;
                    one.quiet = true;
                    return exporting::ExportOne(one);
                  });
}

}  // namespace tool
