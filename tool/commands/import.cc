// palmdoc import FILE.pdb: the filter's import, rendered as UTF-8 text, an
// HTML page or the token stream (tool/renderers.h).
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "tool/cli.h"
#include "tool/commands/commands.h"
#include "tool/files/input.h"
#include "tool/files/output.h"
#include "tool/filter_host.h"
#include "tool/pdb_info.h"
#include "tool/progress.h"
#include "tool/renderers.h"

namespace tool {
namespace {

const char kHelp[] =
    "usage: palmdoc import [OPTIONS] FILE.pdb\n"
    "Writes the text of a PalmDOC database as UTF-8 with LF line ends.\n"
    "  -o, --output OUT     write to OUT instead of standard output\n"
    "  -t, --to FORMAT      text (default), html (a page with the bookmarks as a\n"
    "                       table of contents) or tokens (the filter's token stream)\n"
    "  -e, --encoding NAME  character set of the file's text (default WINDOWS-1252;\n"
    "                       Cyrillic books are often CP1251)\n"
    "      --salvage        import what can be read from a damaged file\n"
    "  -q, --quiet          no progress bar\n";

struct ImportOptions {
  std::string output, format = "text", encoding = "WINDOWS-1252";
  bool salvage = false, quiet = false;
  std::string path;
};

int ParseOptions(int argc, char **argv, ImportOptions *o) {
  static const option kOptions[] = {
      {"output", required_argument, nullptr, 'o'},   {"to", required_argument, nullptr, 't'},
      {"encoding", required_argument, nullptr, 'e'}, {"salvage", no_argument, nullptr, 's'},
      {"quiet", no_argument, nullptr, 'q'},          {nullptr, 0, nullptr, 0}};
  int c;
  while ((c = getopt_long(argc, argv, "o:t:e:q", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'o': o->output = optarg; break;
      case 't': o->format = optarg; break;
      case 'e': o->encoding = optarg; break;
      case 's': o->salvage = true; break;
      case 'q': o->quiet = true; break;
      default: return Usage("import", "unknown option");
    }
  }
  if (optind + 1 != argc) return Usage("import", "give exactly one PalmDOC file");
  if (o->format != "text" && o->format != "html" && o->format != "tokens")
    return Usage("import", "--to takes text, html or tokens");
  o->path = argv[optind];
  return kOk;
}

// The database may be imported: it can be read, is PalmDOC, and is whole
// (or --salvage was given). kOk, or the failure's status.
int CheckDatabase(const ImportOptions &o, PdbInfo *info) {
  if (std::string why = CheckReadable(o.path); !why.empty()) return Fail(o.path, why);
  if (!o.output.empty() && SameFile(o.path, o.output))
    return Fail(o.output, "is the input file; give another output");
  std::string error;
  if (!ReadPdbInfo(o.path, info, &error)) return Fail(o.path, error);
  if (std::string why = NotPalmDocReason(*info); !why.empty()) return Fail(o.path, why);
  if (!info->problems.empty() && !o.salvage)
    return Fail(o.path, "damaged PalmDOC database: " + info->problems.front() +
                            " (--salvage imports what can be read)");
  return kOk;
}

// The sink that writes the chosen format to out; *paragraphs is set for the
// formats that buffer text (they must be finished). Throws for an unknown
// encoding.
std::unique_ptr<sdm::TokenSink> MakeRenderer(const ImportOptions &o, const PdbInfo &info, FILE *out,
                                             ParagraphRenderer **paragraphs) {
  *paragraphs = nullptr;
  if (o.format == "tokens") return std::make_unique<TokenRenderer>(out);
  if (o.format == "html") {
    std::string title;
    ByteDecoder(o.encoding).Append(info.name, &title);
    auto html = std::make_unique<HtmlRenderer>(out, o.encoding, title);
    *paragraphs = html.get();
    return html;
  }
  auto text = std::make_unique<TextRenderer>(out, o.encoding);
  *paragraphs = text.get();
  return text;
}

}  // namespace

int ImportCommand(int argc, char **argv) {
  if (HasHelp(argc, argv)) return Help(kHelp);
  ImportOptions o;
  if (int status = ParseOptions(argc, argv, &o); status != kOk) return status;
  PdbInfo info;
  if (int status = CheckDatabase(o, &info); status != kOk) return status;

  if (int status = CheckTemporaryFolder(); status != kOk) return status;
  host::Filter filter;
  std::string error;
  if (!LoadFilter(&filter, &error)) return Fail("filter", error);

  Output output;
  if (!output.Open(o.output.empty() ? "-" : o.output, false, &error))
    return Fail(o.output.empty() ? "standard output" : o.output, error);
  FILE *out = output.file();
  static char outBuffer[1 << 16];  // fewer, larger writes
  std::setvbuf(out, outBuffer, _IOFBF, sizeof outBuffer);
  std::unique_ptr<sdm::TokenSink> sink;
  ParagraphRenderer *paragraphs = nullptr;
  try {
    sink = MakeRenderer(o, info, out, &paragraphs);
  } catch (const std::exception &e) {
    return Usage("import", e.what());
  }

  ProgressBar bar("palmdoc: importing", !o.quiet);
  FilterPath input(o.path);
  host::ImportJob job;
  job.path = input.path();
  job.sink = sink.get();
  job.progress = [&](int p) {
    bar.Update(p);
    return true;
  };
  int16_t result = host::RunImport(filter, job).Result();
  bar.Done();
  if (result != 0) return Fail(o.path, DescribeResult(result));
  bool written = paragraphs ? paragraphs->Finish() : std::fflush(out) == 0;
  if (!written || std::ferror(out) || !output.Commit(&error)) {
    // A reader that went away (a pager closed, `| head`) is no error worth
    // a message; the output is incomplete all the same.
    if (errno == EPIPE) return kFailed;
    return Fail(output.name(), error.empty() ? "write failed" : error);
  }
  return kOk;
}

}  // namespace tool
