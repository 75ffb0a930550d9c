// What the files of `palmdoc export` share: the options as parsed
// (export_options.cc), the sets an export goes through, the input, and the
// filter's run with its messages (export_run.cc), which the text path
// (export_text.cc) and the document path (export_document.cc) both end in.
// Private to the command: nothing outside tool/commands/export*.cc uses it.
#ifndef TOOL_COMMANDS_EXPORT_INTERNAL_H_
#define TOOL_COMMANDS_EXPORT_INTERNAL_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "palmdoc/format.h"
#include "tool/batch/batch.h"
#include "tool/commands/batch_options.h"
#include "tool/commands/filter_host.h"
#include "tool/files/input.h"
#include "tool/files/scratch.h"
#include "tool/readers/readers.h"
#include "tool/readers/text.h"

namespace tool::exporting {

struct ExportOptions {
  std::string output, title, inputEncoding = "auto", encoding;
  // --platform's row, or the one the output's name chooses; palm and win
  // say which of the rows that behave apart it is.
  const Platform *platform = nullptr;
  bool palm = false;  // a PalmDOC database
  bool win = false;   // win's text, which the filter copies as it is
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
  bool ztxt = false;  // --database ztxt
};

// The command line into *o: kOk, or the usage error's status after its
// message.
int ParseOptions(int argc, char **argv, ExportOptions *o);

// One input into one output: kOk, or the failure's status after its
// message.
int ExportOne(const ExportOptions &o);

// The sets an export goes through. The filter copies the text as it is
// for a database and for win, so those carry any set of a byte a
// character; the other platforms' sets come from its conversion of
// Windows-1252, and afterFilter converts its output to the set asked for.
struct ExportSets {
  TextSettings text;                       // its feedSet: what the filter is handed
  std::string outputSet;                   // what the output is written in
  std::unique_ptr<Converter> afterFilter;  // the filter's output into outputSet, or null
  std::string filterOutputSet;             // the set afterFilter converts from
  bool chooseSet = false;                  // feedSet and outputSet are chosen from the text
};

// The text path and the document (Markdown, HTML, EPUB) path of ExportOne.
int ExportText(const ExportOptions &o, ExportSets *sets);
int ExportStructured(const ExportOptions &o, const ReaderFormat &format, ExportSets *sets);

// The set each platform's plain text is written in by the filter.
std::string PlatformSet(const Platform &platform);

// The most a file can be and still make one database: every character of
// the text at least one byte of the book, a line end at most eight bytes of
// the input (CR LF in UTF-32). Anything larger is refused before it is read.
constexpr uint64_t kLargestInput = uint64_t{8} * pd::doc::kMaxTextBytes;

// The input file, open; standard input for "-".
class Input {
 public:
  ~Input();
  // kOk, or the failure's status.
  int Open(const std::string &path);
  // Makes the input one that can be read twice: a pipe or a device is
  // copied, no more than limit bytes of it, into an unnamed file first.
  // kOk, or the failure's status.
  int MakeRereadable(const std::string &shown, uint64_t limit);
  FILE *file() const { return file_; }
  // A path that reads the input: the copy's when one was made.
  const std::string &path() const { return path_; }
  uint64_t size() const { return size_; }  // 0 when not known

 private:
  FILE *file_ = nullptr;
  std::string path_;
  uint64_t size_ = 0;
  bool regular_ = false;
  SpooledInput spooled_;
};

// The input and the output as messages name them.
std::string InputName(const ExportOptions &o);
std::string OutputName(const ExportOptions &o);

// The set chosen from the text's characters: for a database the first
// book set that holds them all, else UTF-8; for a win text (which the
// filter copies as it is) the first Windows set, else Windows-1252.
// *why, when the choice falls back to UTF-8: the characters no single-byte
// set holds.
std::string ChosenSet(const ExportOptions &o, const BookSetChooser &chooser, std::string *why);
// Says which set the export chose for the book, unless it is the usual
// Windows-1252 that every reader assumes.
void AnnounceBookSet(const ExportOptions &o, const std::string &set, const std::string &why);
// The database's name for this export, its warnings said. kOk, or the
// failure's status.
int NameDatabase(const ExportOptions &o, const std::string &documentTitle,
                 const std::string &outputSet, std::string *name);

// An input refused for its size (0: a stream, found larger while it was
// copied), and a text found too long on the way.
int TooLarge(const std::string &in, uint64_t size);
int TooLong(const std::string &in, uint64_t textBytes, size_t bookmarks);

// What RunFilter runs, and what it found.
struct FilterRun {
  std::string name;                   // the database's (or the text file's) name
  TextSource *text = nullptr;         // a text, with the progress bar following it,
  uint64_t inputSize = 0;             // of this size (0: not known)
  sdm::TokenSource *built = nullptr;  // or a document built before
  const ExportSets *sets = nullptr;
  // The message for a result the source knows: its status, or -1 for the
  // others.
  std::function<int(int16_t)> explain;
  FileStamp inputStamp;  // the input as it was before it was read
  Losses outputLosses;   // what afterFilter could not convert
};

// The filter's half of an export: the output opened, the database staged
// under its name, the job run over the source, the bytes copied through
// afterFilter and committed. kOk, or the failure's status after its
// message.
int RunFilter(const ExportOptions &o, FilterRun *run);

// The warnings every kind of input shares: characters the book's set could
// not hold, a database without text, and characters the output's set
// could not hold.
void WarnCommon(const ExportOptions &o, const Losses &losses, const std::string &bookSet,
                uint64_t textBytes, const Losses &outputLosses, const std::string &outputSet);
// What to type when characters were lost.
std::string LossHint(const ExportOptions &o);

}  // namespace tool::exporting

#endif  // TOOL_COMMANDS_EXPORT_INTERNAL_H_
