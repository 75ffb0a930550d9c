// palmdoc export IN.txt -o OUT: a text file through the filter's export,
// into a PalmDOC database or a platform's plain text.
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "palmdoc/format.h"
#include "tool/cli.h"
#include "tool/commands/commands.h"
#include "tool/files/output.h"
#include "tool/filter_host.h"
#include "tool/progress.h"
#include "tool/text_source.h"

namespace tool {
namespace {

const char kHelp[] =
    "usage: palmdoc export [OPTIONS] IN.txt -o OUT\n"
    "Converts a text file (one paragraph per line, a form feed for a page break)\n"
    "into a PalmDOC database or into plain text for another platform. IN may be -.\n"
    "  -o, --output OUT          the file to write (required)\n"
    "  -p, --platform NAME       palm (a PalmDOC database; the default when OUT ends\n"
    "                            in .pdb), unix (default otherwise), win, mac, dos\n"
    "  -w, --wrap                break long lines automatically\n"
    "  -b, --bookmark REGEX      a bookmark before every line matching REGEX (POSIX\n"
    "                            extended), named by the line\n"
    "  -T, --title TEXT          the database's name (default: OUT's file name)\n"
    "  -i, --input-encoding NAME character set of IN (default UTF-8)\n"
    "  -q, --quiet               no progress bar\n";

struct ExportOptions {
  std::string output, platform, bookmark, title, encoding = "UTF-8";
  bool wrap = false, quiet = false, haveBookmark = false;
  std::string input;
};

int ParseOptions(int argc, char **argv, ExportOptions *o) {
  static const option kOptions[] = {{"output", required_argument, nullptr, 'o'},
                                    {"platform", required_argument, nullptr, 'p'},
                                    {"wrap", no_argument, nullptr, 'w'},
                                    {"bookmark", required_argument, nullptr, 'b'},
                                    {"title", required_argument, nullptr, 'T'},
                                    {"input-encoding", required_argument, nullptr, 'i'},
                                    {"quiet", no_argument, nullptr, 'q'},
                                    {nullptr, 0, nullptr, 0}};
  int c;
  while ((c = getopt_long(argc, argv, "o:p:wb:T:i:q", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'o': o->output = optarg; break;
      case 'p': o->platform = optarg; break;
      case 'w': o->wrap = true; break;
      case 'b':
        o->bookmark = optarg;
        o->haveBookmark = true;
        break;
      case 'T': o->title = optarg; break;
      case 'i': o->encoding = optarg; break;
      case 'q': o->quiet = true; break;
      default: return Usage("export", "unknown option");
    }
  }
  if (optind + 1 != argc) return Usage("export", "give exactly one input file (or -)");
  if (o->output.empty()) return Usage("export", "-o OUT is required");
  if (o->platform.empty())
    o->platform = o->output == "-" || EndsWith(o->output, ".pdb") ? "palm" : "unix";
  if (o->platform != "palm" && o->platform != "win" && o->platform != "mac" &&
      o->platform != "dos" && o->platform != "unix")
    return Usage("export", "--platform takes palm, win, mac, dos or unix");
  if (o->title.find('/') != std::string::npos) return Usage("export", "a title cannot contain '/'");
  if (!o->title.empty() && o->platform != "palm")
    return Usage("export", "--title names a PalmDOC database");
  o->input = argv[optind];
  return kOk;
}

// The character set the filter writes for a platform, as iconv names it
// ("" for Windows-1252, the filter's standard set).
const char *TargetCharset(const std::string &platform) {
  if (platform == "mac") return "MACINTOSH";
  if (platform == "dos" || platform == "unix") return "ISO-8859-1";
  return "";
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
    if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode))
      size_ = static_cast<uint64_t>(st.st_size);
    return kOk;
  }
  FILE *file() const { return file_; }
  uint64_t size() const { return size_; }  // 0 when not known

 private:
  FILE *file_ = nullptr;
  uint64_t size_ = 0;
};

// The document as the filter reads it, with the progress bar following the
// input read so far.
class ProgressSource : public sdm::TokenSource {
 public:
  ProgressSource(TextSource *source, ProgressBar *bar, uint64_t size)
      : source_(source), bar_(bar), size_(size) {}
  int16_t Next(uint16_t *code, const uint8_t **data, size_t *length) override {
    if (size_ && (++calls_ & 1023) == 0)
      bar_->Update(static_cast<int>(source_->bytesRead() * 100 / size_));
    return source_->Next(code, data, length);
  }

 private:
  TextSource *source_;
  ProgressBar *bar_;
  uint64_t size_;
  uint64_t calls_ = 0;
};

// The name the filter gives the database: the title, else the output's
// file name (the input's when writing to standard output).
std::string StagedName(const ExportOptions &o) {
  if (!o.title.empty()) return o.title;
  if (o.output != "-") return BaseName(o.output);
  if (o.input != "-") return BaseName(o.input);
  return "stdin";
}

}  // namespace

int ExportCommand(int argc, char **argv) {
  if (HasHelp(argc, argv)) return Help(kHelp);
  ExportOptions o;
  if (int status = ParseOptions(argc, argv, &o); status != kOk) return status;
  if (SameFile(o.input, o.output)) return Fail(o.output, "is the input file; give another output");
  Input input;
  if (int status = input.Open(o.input); status != kOk) return status;

  std::unique_ptr<TextSource> source;
  try {
    source = std::make_unique<TextSource>(input.file(), o.encoding);
  } catch (const std::exception &e) {
    return Usage("export", e.what());
  }
  // The filter converts to the platform's set: count what that loses too.
  source->SetTargetCharset(TargetCharset(o.platform));
  bool palm = o.platform == "palm";
  if (palm) source->LimitToOneDatabase();
  std::string error;
  if (o.haveBookmark && !source->SetBookmarkPattern(o.bookmark, &error))
    return Usage("export", "--bookmark: " + error);

  if (int status = CheckTemporaryFolder(); status != kOk) return status;
  host::Filter filter;
  if (!LoadFilter(&filter, &error)) return Fail("filter", error);

  Output output;
  if (!output.Open(o.output, o.platform == "palm", &error))
    return Fail(o.output == "-" ? "standard output" : o.output, error);
  // The filter names the database after the file it writes, so it writes
  // under that name in a private folder; once it holds the file open the
  // name goes, and the bytes are copied to the output when complete.
  StagedFile staged;
  if (!staged.Make(StagedName(o), &error)) return Fail(o.output, error);

  ProgressBar bar("palmdoc: exporting", !o.quiet);
  ProgressSource document(source.get(), &bar, input.size());
  host::ExportJob job;
  job.path = staged.path();
  job.source = &document;
  job.options = ExportOptionsFor({o.platform, o.wrap});
  job.opened = [&] { staged.Detach(); };
  int16_t result = host::RunExport(filter, job).Result();
  bar.Done();
  if (result == TextSource::kReadFailed) {
    return Fail(o.input, std::string("read failed: ") + std::strerror(source->readError()));
  }
  // Too long: found while reading, or by the filter when the bookmarks'
  // records or the text's 32-bit fields no longer fit.
  if (result == TextSource::kTooLong || (palm && result == PALMDOC_ERR_PARAM))
    return Fail(o.input,
                "the text is too long for one PalmDOC database (" +
                    std::to_string(source->textBytes()) + " bytes or more, with " +
                    std::to_string(source->bookmarks()) + " bookmarks; " +
                    std::to_string(uint64_t{pd::doc::kMaxRecords - 1} * pd::doc::kTextRecordSize) +
                    " bytes fit)");
  if (result != 0) return Fail(output.name(), DescribeResult(result));
  if (!staged.CopyTo(output.file(), &error) || !output.Commit(&error)) {
    if (errno == EPIPE) return kFailed;
    return Fail(output.name(), error);
  }
  if (source->lostCharacters() > 0)
    std::fprintf(stderr,
                 "palmdoc: %s: %zu characters have no form in the target character set "
                 "and became '?'\n",
                 o.input.c_str(), source->lostCharacters());
  return kOk;
}

}  // namespace tool
