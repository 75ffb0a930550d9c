// palmdoc export's options: their table (the help is made from it) and
// their checks, all made before any input is read.
#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tool/batch/batch.h"
#include "tool/cli.h"
#include "tool/commands/commands.h"
#include "tool/commands/export_internal.h"
#include "tool/commands/filter_host.h"
#include "tool/readers/readers.h"
#include "tool/text/book_set.h"
#include "tool/text/detect.h"

namespace tool {
namespace {

// The options' codes beyond their short forms.
enum {
  kStrict = 256,
  kParagraphs,
  kBookmarkLevel,
  kImages,
  kNoSpacing,
  kFollowLinks,
  kLinkDepth,
  kDatabase
};

// The Palm books export reads by their header, whatever --from says.
constexpr const char *kPalmBooks =
    "the Palm books (.pdb, .prc: zTXT, eReader, Haodoo, TealDoc, Plucker; a PalmDOC database "
    "is import's)";

// "the .txt, .text, .md, ..., .epub files and the Palm books (.pdb, .prc)":
// what -r takes.
std::string WalkedFiles() {
  std::vector<std::string> all;
  for (const std::string &e : ReaderExtensions()) all.push_back("." + e);
  return "the " + ListOf(all, ", ") + " files and " + kPalmBooks;
}

}  // namespace

// Adding an option: a row here and a case for its code in TakeOption.
const CommandSpec &ExportSpec() {
  // The table and its help texts: long for the options it lists, not for
  // anything it does.
  static const CommandSpec kExport = [] {
    CommandSpec c{
        "export",
        {"[OPTIONS] IN.txt -o OUT", "[OPTIONS] IN.txt... -d OUTDIR"},
        "Converts a text file into a PalmDOC database (a paragraph a line, or joined again with "
        "--paragraphs; a form feed for a page break) or into plain text for another platform; "
        "Markdown, HTML and EPUB are read by --from, " +
            std::string(kPalmBooks) + " by their header. IN may be -.",
        "export IN... -o OUT",
        ReaderNames() + " (--from), Palm books (.pdb, .prc)",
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
            Value("database", 0, "KIND", kDatabase,
                  "palm: the kind of database written, palmdoc (default) or ztxt (zTXT 1.44, "
                  "zlib-compressed, its records read at random, with the bookmarks)"),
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

namespace exporting {
namespace {

// A whole number from lowest to highest, or false.
bool ParseNumber(const char *arg, long lowest, long highest, int *number) {
  char *end = nullptr;
  long n = std::strtol(arg, &end, 10);
  if (end == arg || *end != '\0' || n < lowest || n > highest) return false;
  *number = static_cast<int>(n);
  return true;
}

// The option c (of the table's, not a batch's) with its value arg into *o,
// --platform's word into *platform (checked with the others, in their
// order): kOk, or the usage error's status.
int TakeOption(int c, const char *arg, const OptionParser &parser, char **argv, ExportOptions *o,
               std::string *platform) {
  switch (c) {
    case 'o': o->output = arg; break;
    case 'p': *platform = arg; break;
    case 'w': o->wrap = true; break;
    case 'b': o->bookmarks.push_back(arg); break;
    case 'T': o->title = arg; break;
    case 'i': o->inputEncoding = arg; break;
    case 'e': o->encoding = arg; break;
    case kStrict: o->strict = true; break;
    case kParagraphs:
      if (!ParseParagraphMode(arg, &o->paragraphs))
        return Usage("export", NotTaken("--paragraphs", "line, blank, indent or auto", arg));
      break;
    case 'q': o->quiet = true; break;
    case 'f':
      o->from = FindReader(arg);
      if (!o->from) return Usage("export", NotTaken("--from", ReaderNames(), arg));
      break;
    case kBookmarkLevel:
      if (!ParseNumber(arg, 0, 6, &o->bookmarkLevel))
        return Usage("export", NotTaken("--bookmark-level", "0 (none) to 6", arg));
      break;
    case kImages:
      if (!ParseImageMode(arg, &o->images))
        return Usage("export", NotTaken("--images", "alt, placeholder or none", arg));
      break;
    case kNoSpacing: o->spacing = false; break;
    case kFollowLinks: o->followLinks = true; break;
    case kLinkDepth:
      if (!ParseNumber(arg, 1, 100, &o->linkDepth))
        return Usage("export", NotTaken("--link-depth", "1 to 100", arg));
      break;
    case kDatabase:
      if (std::strcmp(arg, "ztxt") == 0) o->ztxt = true;
      else if (std::strcmp(arg, "palmdoc") == 0) o->ztxt = false;
      else return Usage("export", NotTaken("--database", "palmdoc or ztxt", arg));
      break;
    default: return Usage("export", parser.Error(c, argv));
  }
  return kOk;
}

// The platform's row: --platform's word, else by the output's name: .pdb a
// database, .txt (or no extension) plain text; another extension is likely
// a mistake (-o book.docx). kOk, or the usage error's status.
int ChoosePlatform(const std::string &platform, ExportOptions *o) {
  if (!platform.empty()) {
    o->platform = FindPlatform(platform);
    if (!o->platform)
      return Usage("export", NotTaken("--platform", PlatformNames(), platform.c_str()));
    return kOk;
  }
  std::string base = BaseName(o->output);
  size_t dot = base.rfind('.');
  if (o->batch.batch() || o->output == "-" || EndsWith(o->output, ".pdb"))
    o->platform = FindPlatform("palm");
  else if (dot == std::string::npos || dot == 0 || EndsWith(base, ".txt") ||
           EndsWith(base, ".text"))
    o->platform = FindPlatform("unix");
  else
    return Usage("export", o->output +
                               ": its extension names no format export writes (.pdb for "
                               "PalmDOC, .txt or none for plain text); --platform gives it");
  return kOk;
}

// The character sets named: known, and each one its platform can take.
// kOk, or the usage error's status.
int CheckSets(const ExportOptions &o) {
  std::string platformSet = PlatformSet(*o.platform);
  if (!o.palm && !IconvKnows(platformSet))
    return Usage("export", std::string("--platform ") + o.platform->name +
                               ": this build cannot convert text to " + platformSet +
                               ", the platform's set");
  if (!o.title.empty() && !o.palm) return Usage("export", "--title names a PalmDOC database");
  if (o.inputEncoding != "auto" && !IconvKnows(o.inputEncoding))
    return Usage("export", "--input-encoding: unknown character set '" + o.inputEncoding + "'");
  if (!o.encoding.empty() && !IconvKnows(o.encoding))
    return Usage("export", "--encoding: unknown character set '" + o.encoding + "'");
  // The browser's C library reads more sets than it writes.
  if (!o.encoding.empty() && !IconvWrites(o.encoding))
    return Usage("export", "--encoding: this build cannot write text in " + o.encoding);
  if (o.palm && !o.encoding.empty() && !IsBookSet(o.encoding))
    return Usage("export",
                 "--encoding: a PalmDOC text keeps ASCII as it is and a line end as "
                 "one byte; '" +
                     o.encoding +
                     "' is not such a set (WINDOWS-1252, CP1251, ISO-8859-2, UTF-8, "
                     "SHIFT_JIS, GBK, BIG5, EUC-KR, ... are)");
  return kOk;
}

// The checks of the options together. kOk, or the usage error's status.
int CheckOptions(const std::string &platform, ExportOptions *o) {
  if (std::string why = CheckBatch(o->batch, o->output); !why.empty()) return Usage("export", why);
  if (o->output.empty() && !o->batch.batch()) return Usage("export", "-o OUT is required");
  if (o->batch.batch() && !o->title.empty())
    return Usage("export", "--title names one database; a batch names each after its file");
  if (int status = ChoosePlatform(platform, o); status != kOk) return status;
  // The two rows that behave apart, told by their names once.
  o->palm = std::strcmp(o->platform->name, "palm") == 0;
  o->win = std::strcmp(o->platform->name, "win") == 0;
  if (o->ztxt && !o->palm)
    return Usage("export", "--database ztxt writes a database (--platform palm)");
  if (o->encoding == "auto") o->encoding.clear();
  if (int status = CheckSets(*o); status != kOk) return status;
  // A pattern that does not compile is a usage error before any input is
  // read (and before the book set is chosen and announced).
  for (const std::string &pattern : o->bookmarks) {
    BookmarkPatterns check;
    std::string error;
    if (!check.Add(pattern, &error))
      return Usage("export", "--bookmark '" + pattern + "': " + error);
  }
  return kOk;
}

}  // namespace

int ParseOptions(int argc, char **argv, ExportOptions *o) {
  OptionParser parser(ExportSpec());
  int c;
  std::string error, platform;
  while ((c = parser.Next(argc, argv)) != -1) {
    if (int taken = TakeBatchOption(c, optarg, &o->batch, &error); taken != 0) {
      if (taken < 0) return Usage("export", error);
      continue;
    }
    if (int status = TakeOption(c, optarg, parser, argv, o, &platform); status != kOk)
      return status;
  }
  o->batch.inputs.assign(argv + optind, argv + argc);
  if (int status = CheckOptions(platform, o); status != kOk) return status;
  o->input = o->batch.inputs.front();
  return kOk;
}

}  // namespace exporting
}  // namespace tool
