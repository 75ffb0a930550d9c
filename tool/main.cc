// palmdoc: converts PalmDOC e-texts to text or HTML and back, through the
// filter library. This file parses the command line and prints; the work is
// done by the filter (loaded as a host loads it) and the helpers beside it.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "palmdoc/format.h"
#include "tool/filter_host.h"
#include "tool/pdb_info.h"
#include "tool/progress.h"
#include "tool/renderers.h"
#include "tool/text_source.h"

#ifndef PALMDOC_VERSION
#define PALMDOC_VERSION "0.0"
#endif

namespace tool {
namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

int Fail(const std::string &file, const std::string &message) {
  std::fprintf(stderr, "palmdoc: %s: %s\n", file.c_str(), message.c_str());
  return kFailed;
}

int Usage(const std::string &message) {
  std::fprintf(stderr, "palmdoc: %s\nTry 'palmdoc --help'.\n", message.c_str());
  return kUsage;
}

const char kMainHelp[] =
    "usage: palmdoc COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Converts PalmDOC e-texts (Palm OS databases of type TEXt, creator REAd).\n"
    "\n"
    "commands:\n"
    "  identify FILE...           say which files are PalmDOC databases\n"
    "  info FILE                  show a database's header, records and bookmarks\n"
    "  import FILE.pdb [-o OUT]   PalmDOC to UTF-8 text, HTML or tokens\n"
    "  export IN.txt -o OUT       text to PalmDOC (OUT ending in .pdb) or to plain text\n"
    "\n"
    "'palmdoc COMMAND --help' describes a command's options.\n"
    "  --version   print the version\n";

const char kIdentifyHelp[] =
    "usage: palmdoc identify FILE...\n"
    "Prints one line per file. Exit status 0 when every file is a PalmDOC database.\n";

const char kInfoHelp[] =
    "usage: palmdoc info [--json] [--encoding NAME] FILE\n"
    "Shows the database header, record 0, the bookmarks and any damage.\n"
    "  --json            print the same as one JSON object\n"
    "  --encoding NAME   character set of the names (default WINDOWS-1252)\n";

const char kImportHelp[] =
    "usage: palmdoc import [OPTIONS] FILE.pdb\n"
    "Writes the text of a PalmDOC database as UTF-8 with LF line ends.\n"
    "  -o, --output OUT     write to OUT instead of standard output\n"
    "  -t, --to FORMAT      text (default), html (a page with the bookmarks as a\n"
    "                       table of contents) or tokens (the filter's token stream)\n"
    "  -e, --encoding NAME  character set of the file's text (default WINDOWS-1252;\n"
    "                       Cyrillic books are often CP1251)\n"
    "      --salvage        import what can be read from a damaged file\n"
    "  -q, --quiet          no progress bar\n";

const char kExportHelp[] =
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

bool HasHelp(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
  return false;
}

std::string Folder(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why a file that exists is not something we can read, or "".
std::string CheckReadable(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return "";
}

// The reason a file is not a PalmDOC database, or "".
std::string NotPalmDoc(const PdbInfo &info) {
  if (info.fileSize == 0) return "not a PalmDOC database (the file is empty)";
  if (info.fileSize < pd::doc::kHeaderSize)
    return "not a PalmDOC database (too short for a database header)";
  if (info.type != "TEXt" || info.creator != "REAd")
    return "not a PalmDOC database (type '" + info.type + "', creator '" + info.creator +
           "'; PalmDOC has TEXt and REAd)";
  if (!info.palmDoc) return "not a PalmDOC database (it holds no text records)";
  return "";
}

std::string JsonString(const std::string &utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// ---- identify -----------------------------------------------------------------

int Identify(int argc, char **argv) {
  if (HasHelp(argc, argv)) return std::fputs(kIdentifyHelp, stdout), kOk;
  if (argc < 2) return Usage("identify: no file given");
  host::Filter filter;
  std::string error;
  if (!LoadFilter(&filter, &error)) return Fail("filter", error);
  int status = kOk;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    std::string unreadable = CheckReadable(path);
    int16_t answer = host::Identify(filter, path);
    if (answer == PALMDOC_RECOGNISED) {
      std::printf("%s: PalmDOC database\n", path.c_str());
    } else {
      status = kFailed;
      if (!unreadable.empty())
        std::printf("%s: not a PalmDOC database (%s)\n", path.c_str(), unreadable.c_str());
      else
        std::printf("%s: not a PalmDOC database\n", path.c_str());
    }
  }
  return status;
}

// ---- info ---------------------------------------------------------------------------

int Info(int argc, char **argv) {
  if (HasHelp(argc, argv)) return std::fputs(kInfoHelp, stdout), kOk;
  static const option kOptions[] = {{"json", no_argument, nullptr, 'j'},
                                    {"encoding", required_argument, nullptr, 'e'},
                                    {nullptr, 0, nullptr, 0}};
  bool json = false;
  std::string encoding = "WINDOWS-1252";
  int c;
  while ((c = getopt_long(argc, argv, "je:", kOptions, nullptr)) != -1) {
    if (c == 'j') json = true;
    else if (c == 'e') encoding = optarg;
    else return Usage("info: unknown option");
  }
  if (optind + 1 != argc) return Usage("info: give exactly one file");
  std::string path = argv[optind];
  if (std::string why = CheckReadable(path); !why.empty()) return Fail(path, why);
  std::unique_ptr<ByteDecoder> names;
  try {
    names = std::make_unique<ByteDecoder>(encoding);
  } catch (const std::exception &e) {
    return Usage(std::string("info: ") + e.what());
  }
  PdbInfo info;
  std::string error;
  if (!ReadPdbInfo(path, &info, &error)) return Fail(path, error);
  auto utf8 = [&](const std::string &raw) {
    std::string out;
    names->Append(raw, &out);
    return out;
  };
  std::string notPalm = NotPalmDoc(info);
  if (json) {
    std::string out = "{\"file\":" + JsonString(path) + ",\"size\":" + std::to_string(info.fileSize) +
                      ",\"palmdoc\":" + (notPalm.empty() ? "true" : "false") +
                      ",\"name\":" + JsonString(utf8(info.name)) + ",\"type\":" +
                      JsonString(utf8(info.type)) + ",\"creator\":" + JsonString(utf8(info.creator)) +
                      ",\"records\":" + std::to_string(info.records) +
                      ",\"compression\":" + std::to_string(info.compression) +
                      ",\"text_length\":" + std::to_string(info.textLength) +
                      ",\"text_records\":" + std::to_string(info.textRecords) +
                      ",\"record_size\":" + std::to_string(info.recordSize) +
                      ",\"decoded_length\":" + std::to_string(info.decodedLength) + ",\"bookmarks\":[";
    for (size_t i = 0; i < info.bookmarks.size(); ++i)
      out += (i ? "," : "") + std::string("{\"name\":") + JsonString(utf8(info.bookmarks[i].name)) +
             ",\"position\":" + std::to_string(info.bookmarks[i].position) + "}";
    out += "],\"problems\":[";
    std::vector<std::string> problems = info.problems;
    if (!notPalm.empty()) problems.insert(problems.begin(), notPalm);
    for (size_t i = 0; i < problems.size(); ++i) out += (i ? "," : "") + JsonString(problems[i]);
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
  } else {
    std::printf("file:          %s (%llu bytes)\n", path.c_str(),
                static_cast<unsigned long long>(info.fileSize));
    if (!notPalm.empty()) {
      std::printf("problem:       %s\n", notPalm.c_str());
      return kFailed;
    }
    std::printf("name:          %s\n", utf8(info.name).c_str());
    std::printf("type:          %s\n", info.type.c_str());
    std::printf("creator:       %s\n", info.creator.c_str());
    std::printf("records:       %u\n", info.records);
    std::printf("compression:   %u (%s)\n", info.compression,
                info.compression == pd::doc::kCompressionPalmDoc ? "PalmDOC"
                : info.compression == pd::doc::kCompressionNone  ? "none"
                                                                 : "unknown");
    std::printf("text length:   %u bytes (%llu in the records)\n", info.textLength,
                static_cast<unsigned long long>(info.decodedLength));
    std::printf("text records:  %u\n", info.textRecords);
    std::printf("record size:   %u\n", info.recordSize);
    std::printf("bookmarks:     %zu\n", info.bookmarks.size());
    for (const auto &b : info.bookmarks)
      std::printf("  %10u  %s\n", b.position, utf8(b.name).c_str());
    for (const auto &p : info.problems) std::printf("problem:       %s\n", p.c_str());
  }
  return notPalm.empty() && info.problems.empty() ? kOk : kFailed;
}

// ---- import ---------------------------------------------------------------------------

// An output file that appears under its name only when it is complete.
class AtomicOutput {
 public:
  bool Open(const std::string &path, std::string *error) {
    path_ = path;
    temp_ = Folder(path) + "/.palmdoc-XXXXXX";
    int fd = mkstemp(&temp_[0]);
    if (fd < 0) {
      *error = std::string("cannot write in its folder: ") + std::strerror(errno);
      return false;
    }
    fchmod(fd, 0644 & ~CurrentUmask());
    file_ = fdopen(fd, "wb");
    return file_ != nullptr;
  }
  FILE *file() const { return file_; }
  bool Commit(std::string *error) {
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (ok && std::rename(temp_.c_str(), path_.c_str()) == 0) {
      temp_.clear();
      return true;
    }
    *error = std::strerror(errno);
    return false;
  }
  ~AtomicOutput() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) std::remove(temp_.c_str());
  }

 private:
  static mode_t CurrentUmask() {
    mode_t m = umask(0);
    umask(m);
    return m;
  }
  std::string path_, temp_;
  FILE *file_ = nullptr;
};

int Import(int argc, char **argv) {
  if (HasHelp(argc, argv)) return std::fputs(kImportHelp, stdout), kOk;
  static const option kOptions[] = {{"output", required_argument, nullptr, 'o'},
                                    {"to", required_argument, nullptr, 't'},
                                    {"encoding", required_argument, nullptr, 'e'},
                                    {"salvage", no_argument, nullptr, 's'},
                                    {"quiet", no_argument, nullptr, 'q'},
                                    {nullptr, 0, nullptr, 0}};
  std::string output, format = "text", encoding = "WINDOWS-1252";
  bool salvage = false, quiet = false;
  int c;
  while ((c = getopt_long(argc, argv, "o:t:e:q", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'o': output = optarg; break;
      case 't': format = optarg; break;
      case 'e': encoding = optarg; break;
      case 's': salvage = true; break;
      case 'q': quiet = true; break;
      default: return Usage("import: unknown option");
    }
  }
  if (optind + 1 != argc) return Usage("import: give exactly one PalmDOC file");
  if (format != "text" && format != "html" && format != "tokens")
    return Usage("import: --to takes text, html or tokens");
  std::string path = argv[optind];
  if (std::string why = CheckReadable(path); !why.empty()) return Fail(path, why);

  PdbInfo info;
  std::string error;
  if (!ReadPdbInfo(path, &info, &error)) return Fail(path, error);
  if (std::string why = NotPalmDoc(info); !why.empty()) return Fail(path, why);
  if (!info.problems.empty() && !salvage)
    return Fail(path, "damaged PalmDOC database: " + info.problems.front() +
                          " (--salvage imports what can be read)");

  host::Filter filter;
  if (!LoadFilter(&filter, &error)) return Fail("filter", error);

  AtomicOutput atomic;
  FILE *out = stdout;
  if (!output.empty() && output != "-") {
    if (!atomic.Open(output, &error)) return Fail(output, error);
    out = atomic.file();
  }
  static char outBuffer[1 << 16];  // fewer, larger writes
  std::setvbuf(out, outBuffer, _IOFBF, sizeof outBuffer);
  std::unique_ptr<sdm::TokenSink> sink;
  ParagraphRenderer *paragraphs = nullptr;
  try {
    if (format == "tokens") {
      sink = std::make_unique<TokenRenderer>(out);
    } else if (format == "html") {
      std::string title;
      ByteDecoder(encoding).Append(info.name, &title);
      auto html = std::make_unique<HtmlRenderer>(out, encoding, title);
      paragraphs = html.get();
      sink = std::move(html);
    } else {
      auto text = std::make_unique<TextRenderer>(out, encoding);
      paragraphs = text.get();
      sink = std::move(text);
    }
  } catch (const std::exception &e) {
    return Usage(std::string("import: ") + e.what());
  }

  ProgressBar bar("palmdoc: importing", !quiet);
  host::ImportJob job;
  job.path = path;
  job.sink = sink.get();
  job.progress = [&](int p) {
    bar.Update(p);
    return true;
  };
  int16_t result = host::RunImport(filter, job).Result();
  bar.Done();
  if (result != 0) return Fail(path, DescribeResult(result));
  bool written = paragraphs ? paragraphs->Finish() : std::fflush(out) == 0;
  if (!written || std::ferror(out))
    return Fail(output.empty() ? "standard output" : output, "write failed");
  if (out != stdout && !atomic.Commit(&error)) return Fail(output, error);
  return kOk;
}

// ---- export ---------------------------------------------------------------------------

bool EndsWith(const std::string &s, const std::string &tail) {
  if (s.size() < tail.size()) return false;
  return strcasecmp(s.c_str() + s.size() - tail.size(), tail.c_str()) == 0;
}

int Export(int argc, char **argv) {
  if (HasHelp(argc, argv)) return std::fputs(kExportHelp, stdout), kOk;
  static const option kOptions[] = {{"output", required_argument, nullptr, 'o'},
                                    {"platform", required_argument, nullptr, 'p'},
                                    {"wrap", no_argument, nullptr, 'w'},
                                    {"bookmark", required_argument, nullptr, 'b'},
                                    {"title", required_argument, nullptr, 'T'},
                                    {"input-encoding", required_argument, nullptr, 'i'},
                                    {"quiet", no_argument, nullptr, 'q'},
                                    {nullptr, 0, nullptr, 0}};
  std::string output, platform, bookmark, title, encoding = "UTF-8";
  bool wrap = false, quiet = false, haveBookmark = false;
  int c;
  while ((c = getopt_long(argc, argv, "o:p:wb:T:i:q", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'o': output = optarg; break;
      case 'p': platform = optarg; break;
      case 'w': wrap = true; break;
      case 'b': bookmark = optarg; haveBookmark = true; break;
      case 'T': title = optarg; break;
      case 'i': encoding = optarg; break;
      case 'q': quiet = true; break;
      default: return Usage("export: unknown option");
    }
  }
  if (optind + 1 != argc) return Usage("export: give exactly one input file (or -)");
  if (output.empty()) return Usage("export: -o OUT is required");
  if (platform.empty()) platform = EndsWith(output, ".pdb") ? "palm" : "unix";
  if (platform != "palm" && platform != "win" && platform != "mac" && platform != "dos" &&
      platform != "unix")
    return Usage("export: --platform takes palm, win, mac, dos or unix");
  if (title.find('/') != std::string::npos) return Usage("export: a title cannot contain '/'");
  if (!title.empty() && platform != "palm") return Usage("export: --title names a PalmDOC database");
  std::string input = argv[optind];

  FILE *in = stdin;
  uint64_t inputSize = 0;
  if (input != "-") {
    if (std::string why = CheckReadable(input); !why.empty()) return Fail(input, why);
    in = std::fopen(input.c_str(), "rb");
    if (!in) return Fail(input, std::strerror(errno));
    struct stat st;
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) inputSize = static_cast<uint64_t>(st.st_size);
  }
  struct Closer {
    FILE *f;
    ~Closer() {
      if (f && f != stdin) std::fclose(f);
    }
  } closer{in};

  std::unique_ptr<TextSource> source;
  try {
    source = std::make_unique<TextSource>(in, encoding);
  } catch (const std::exception &e) {
    return Usage(std::string("export: ") + e.what());
  }
  // The filter converts to the platform's set: count what that loses too.
  source->SetTargetCharset(platform == "mac" ? "MACINTOSH"
                           : platform == "dos" || platform == "unix" ? "ISO-8859-1"
                                                                      : "");
  std::string error;
  if (haveBookmark && !source->SetBookmarkPattern(bookmark, &error))
    return Usage("export: --bookmark: " + error);

  host::Filter filter;
  if (!LoadFilter(&filter, &error)) return Fail("filter", error);

  // The filter names the database after the file it writes, so the file is
  // written under its final name (or the title) in a private folder next to
  // OUT, then moved into place: OUT appears only when complete.
  std::string folder = Folder(output) + "/.palmdoc-XXXXXX";
  if (!mkdtemp(&folder[0]))
    return Fail(output, std::string("cannot write in its folder: ") + std::strerror(errno));
  std::string staged = folder + "/" + (title.empty() ? BaseName(output) : title);

  // Progress follows the input read so far.
  class Counting : public sdm::TokenSource {
   public:
    Counting(TextSource *s, ProgressBar *b, uint64_t size) : s_(s), b_(b), size_(size) {}
    int16_t Next(uint16_t *code, const uint8_t **data, size_t *length) override {
      if (size_ && (++calls_ & 1023) == 0) b_->Update(static_cast<int>(s_->bytesRead() * 100 / size_));
      return s_->Next(code, data, length);
    }

   private:
    TextSource *s_;
    ProgressBar *b_;
    uint64_t size_;
    uint64_t calls_ = 0;
  };
  ProgressBar bar("palmdoc: exporting", !quiet);
  Counting counting(source.get(), &bar, inputSize);
  host::ExportJob job;
  job.path = staged;
  job.source = &counting;
  job.options = ExportOptionsFor({platform, wrap});
  int16_t result = host::RunExport(filter, job).Result();
  bar.Done();
  int status = kOk;
  if (result == TextSource::kReadFailed) {
    status = Fail(input, "read failed");
  } else if (result != 0) {
    status = Fail(output, DescribeResult(result));
  } else if (std::rename(staged.c_str(), output.c_str()) != 0) {
    status = Fail(output, std::strerror(errno));
  }
  std::remove(staged.c_str());
  rmdir(folder.c_str());
  if (status == kOk && source->lostCharacters() > 0)
    std::fprintf(stderr, "palmdoc: %s: %zu characters have no form in the target character set "
                 "and became '?'\n", input.c_str(), source->lostCharacters());
  return status;
}

}  // namespace
}  // namespace tool

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs(tool::kMainHelp, stderr);
    return tool::kUsage;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(tool::kMainHelp, stdout);
    return tool::kOk;
  }
  if (command == "--version") {
    std::printf("palmdoc %s\n", PALMDOC_VERSION);
    return tool::kOk;
  }
  if (command == "identify") return tool::Identify(argc - 1, argv + 1);
  if (command == "info") return tool::Info(argc - 1, argv + 1);
  if (command == "import") return tool::Import(argc - 1, argv + 1);
  if (command == "export") return tool::Export(argc - 1, argv + 1);
  return tool::Usage("unknown command '" + command + "'");
}
