// palmdoc info [--json] FILE: what a database holds and what is wrong with
// it, read by the tool itself (tool/database/pdb.h), not through the filter.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "palmdoc/format.h"
#include "tool/cli.h"
#include "tool/commands/commands.h"
#include "tool/database/dates.h"
#include "tool/database/pdb.h"
#include "tool/files/input.h"
#include "tool/text/byte_decoder.h"
#include "tool/text/detect.h"

namespace tool {
namespace {

// Long option without a short form: 256 lies above every character value, so it can't be mistaken
// for a letter such as 'e' in the switch of ParseOptions.
enum { kJson = 256 };

const CommandSpec kInfo = {
    "info",
    {"[--json] [--encoding SET] FILE..."},
    "Shows the database header, record 0, the bookmarks, the text's character set (guessed) and "
    "any damage, a block a file. FILE may be - (standard input). Exit status 1 when a file is "
    "not a PalmDOC database or is damaged.",
    "info FILE...",
    "PalmDOC databases",
    "their header, records, bookmarks, character set and damage (or JSON)",
    {
        Flag("json", 0, kJson, "print the same as one JSON object a file (JSON Lines)"),
        Value("encoding", 'e', "SET", 'e',
              "character set of the names (default auto: the set guessed for the text)"),
    },
    InfoCommand,
};

// Paths keep the order of the command line. "auto" is a marker rather than a character set:
// ParseOptions exempts it from the set check, and InfoOne keeps the guessed set when it finds it.
struct InfoOptions {
  bool json = false;
  std::string encoding = "auto";
  std::vector<std::string> paths;
};

// Fills *options; kOk, or the usage error's status.
int ParseOptions(int argc, char **argv, InfoOptions *options) {
  OptionParser parser(kInfo);
  int c;
  while ((c = parser.Next(argc, argv)) != -1) {
    switch (c) {
      case kJson: options->json = true; break;
      case 'e': options->encoding = optarg; break;
      default: {
        std::string error = parser.Error(c, argv);
        // -j was --json here once, and is --jobs where there is a batch.
        if (c == '?' && optopt == 'j') error += "; --json has no short form";
        return Usage("info", error);
      }
    }
  }
  // Once the loop has ended, optind is the index of the first argument that is not an option. At
  // least one must be left, which also means options->paths is never empty on kOk.
  if (optind >= argc) return Usage("info", "give a file (or -)");
  // Checked before any file is opened, so a mistyped set gives a usage error and no output.
  if (options->encoding != "auto" && !IconvKnows(options->encoding))
    return Usage("info", "--encoding: unknown character set '" + options->encoding + "'");
  options->paths.assign(argv + optind, argv + argc);
  return kOk;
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

// What info says of a database of record 0 only.
const char kEmptyBookNote[] =
    "the database holds no text records (record 0 only): palmdoc import reads it as an empty "
    "book; the filter and some readers refuse it";

// The information as one JSON object on a line; names converted by utf8.
// Record 0's text length and what the records hold, when they hold more
// (less is a problem of its own).
std::string LengthNote(const PdbInfo &info) {
  // Empty when there is nothing to warn of, which both printers test for. A textLength of 4000
  // with a decodedLength of 4096 gives the note; equal lengths or fewer decoded bytes give "".
  if (info.decodedLength <= info.textLength) return "";
  return "record 0 gives a text length of " + std::to_string(info.textLength) +
         " bytes; the records hold " + std::to_string(info.decodedLength);
}

// Records 3 and 7 give "3,7". An empty list gives "", so that PrintJson can put the result between
// brackets and still get a valid array.
std::string RecordList(const std::vector<uint32_t> &records) {
  std::string out;
  for (size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + std::to_string(records[i]);
  return out;
}

// A header date as ISO 8601 in UTC, from the epoch its high bit names.
std::string DateText(uint32_t date) {
  std::time_t t = HeaderTime(date);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// What a header date is: its value decoded, the epoch it counts from, and
// whether it is the fixed date `palmdoc export` writes.
std::string DateNote(uint32_t date) {
  // The order matters: the fixed date and zero must be caught first, or they would be described as
  // ordinary counts of seconds from one of the two epochs.
  if (IsFixedHeaderDate(date))
    return " (the fixed date palmdoc export writes: not when it was made)";
  if (date == 0) return " (not set)";
  return CountsFrom1904(date) ? " (seconds from 1904)" : " (seconds from 1970)";
}

// notPalm is empty for a PalmDOC database and otherwise says why the file is none; the fields are
// gated on that. utf8 is a template parameter so that InfoOne can pass its lambda directly.
template <typename ToUtf8>
void PrintJson(const std::string &path, const PdbInfo &info, const std::string &notPalm,
               const SetGuess &set, ToUtf8 utf8) {
  // The header's fields mean something only in a database's header; record
  // 0's and the text's set only in a PalmDOC database.
  bool header = info.database || notPalm.empty();
  // A field that doesn't apply is written as null instead of being left out, so each object has
  // the same keys. The argument is built before the test, so the conversions run even when the
  // result is dropped.
  auto field = [&](const std::string &json) { return header ? json : std::string("null"); };
  auto record0 = [&](const std::string &json) {
    return notPalm.empty() ? json : std::string("null");
  };
  std::string out =
      "{\"file\":" + JsonString(path) + ",\"size\":" + std::to_string(info.fileSize) +
      ",\"palmdoc\":" + (notPalm.empty() ? "true" : "false") +
      ",\"database\":" + (header ? "true" : "false") +
      ",\"kind\":" + JsonString(notPalm.empty() ? "PalmDOC" : KindName(info)) +
      ",\"name\":" + field(JsonString(utf8(info.name))) +
      ",\"type\":" + field(JsonString(utf8(info.type))) +
      ",\"creator\":" + field(JsonString(utf8(info.creator))) +
      ",\"created\":" + field(JsonString(DateText(info.creationDate))) +
      ",\"modified\":" + field(JsonString(DateText(info.modificationDate))) + ",\"fixed_dates\":" +
      (header && IsFixedHeaderDate(info.creationDate) && IsFixedHeaderDate(info.modificationDate)
           ? "true"
           : "false") +
      ",\"records\":" + field(std::to_string(info.records)) +
      ",\"compression\":" + record0(std::to_string(info.compression)) +
      ",\"text_length\":" + record0(std::to_string(info.textLength)) +
      ",\"text_records\":" + record0(std::to_string(info.textRecords)) +
      ",\"record_size\":" + record0(std::to_string(info.recordSize)) +
      ",\"decoded_length\":" + record0(std::to_string(info.decodedLength)) +
      ",\"encoding\":" + (notPalm.empty() ? JsonString(set.name) : "null") +
      ",\"encoding_guessed\":" +
      (set.how == SetGuess::kDetected || set.how == SetGuess::kShort || set.how == SetGuess::kUtf8
           ? "true"
           : "false") +
      ",\"damaged_records\":[" + RecordList(info.damagedRecords) +
      "],\"missing_records\":" + std::to_string(info.missingRecords) + ",\"bookmarks\":[";
  // The comma goes before each element but the first, so an empty list leaves "[]". The
  // std::string around the literal is needed, since two char pointers can't be added.
  for (size_t i = 0; i < info.bookmarks.size(); ++i)
    out += (i ? "," : "") + std::string("{\"name\":") + JsonString(utf8(info.bookmarks[i].name)) +
           ",\"position\":" + std::to_string(info.bookmarks[i].position) + "}";
  out += "],\"warnings\":[";
  std::vector<std::string> warnings;
  if (std::string note = LengthNote(info); !note.empty() && notPalm.empty())
    warnings.push_back(note);
  if (info.emptyBook) warnings.push_back(kEmptyBookNote);
  for (size_t i = 0; i < warnings.size(); ++i) out += (i ? "," : "") + JsonString(warnings[i]);
  out += "],\"problems\":[";
  // A file that is no PalmDOC database has that one problem: what the
  // reader found on the way says the same in other words.
  std::vector<std::string> problems = info.problems;
  // Replaces the list rather than adding to it; the copy above is there because info is const.
  if (!notPalm.empty()) problems = {notPalm};
  for (size_t i = 0; i < problems.size(); ++i) out += (i ? "," : "") + JsonString(problems[i]);
  out += "]}\n";
  // The object goes out as one C string. That holds because JsonString escapes control bytes: a
  // raw NUL in a name would cut the line short, and a raw newline would split it in two.
  std::fputs(out.c_str(), stdout);
}

const char *CompressionName(uint16_t compression) {
  if (compression == pd::doc::kCompressionPalmDoc) return "PalmDOC";
  if (compression == pd::doc::kCompressionNone) return "none";
  return "unknown";
}

// The information as labelled lines.
template <typename ToUtf8>
void PrintText(const std::string &path, const PdbInfo &info, const std::string &notPalm,
               const SetGuess &set, ToUtf8 utf8) {
  std::printf("file:          %s (%llu bytes)\n", path.c_str(),
              static_cast<unsigned long long>(info.fileSize));
  // Stops after the reason, even where the file is some other kind of database; the JSON form
  // still gives the header fields in that case.
  if (!notPalm.empty()) {
    std::printf("problem:       %s\n", notPalm.c_str());
    return;
  }
  std::printf("name:          %s\n", utf8(info.name).c_str());
  std::printf("type:          %s\n", info.type.c_str());
  std::printf("creator:       %s\n", info.creator.c_str());
  std::printf("created:       %s%s\n", DateText(info.creationDate).c_str(),
              DateNote(info.creationDate).c_str());
  std::printf("modified:      %s%s\n", DateText(info.modificationDate).c_str(),
              DateNote(info.modificationDate).c_str());
  std::printf("records:       %u\n", info.records);
  std::printf("compression:   %u (%s)\n", info.compression, CompressionName(info.compression));
  std::printf("text length:   %u bytes (%llu in the records)\n", info.textLength,
              static_cast<unsigned long long>(info.decodedLength));
  std::printf("text records:  %u\n", info.textRecords);
  std::printf("record size:   %u\n", info.recordSize);
  // The last case, an empty remark, covers a set given with --encoding, which needs no
  // explanation.
  const char *how = set.how == SetGuess::kDetected   ? " (guessed from the text)"
                    : set.how == SetGuess::kShort    ? " (guessed from too little text to be sure)"
                    : set.how == SetGuess::kUtf8     ? " (guessed: the text is valid UTF-8)"
                    : set.how == SetGuess::kFallback ? " (could not be told; the usual set)"
                    : set.how == SetGuess::kAscii    ? " (the text is ASCII)"
                                                     : "";
  std::printf("encoding:      %s%s\n", set.name.c_str(), how);
  if (!info.damagedRecords.empty())
    std::printf("damaged:       records %s\n", RecordList(info.damagedRecords).c_str());
  // The missing records are the last ones of the list: with 10 records and 3 missing this prints 7
  // to 9. The test for more than 0 keeps out a backward range such as 10 to 9.
  if (info.missingRecords > 0)
    std::printf("missing:       records %u to %u (beyond the end of the file)\n",
                info.records - info.missingRecords, info.records - 1);
  if (std::string note = LengthNote(info); !note.empty())
    std::printf("warning:       %s\n", note.c_str());
  if (info.emptyBook) std::printf("warning:       %s\n", kEmptyBookNote);
  std::printf("bookmarks:     %zu\n", info.bookmarks.size());
  for (const auto &b : info.bookmarks)
    std::printf("  %10u  %s\n", b.position, utf8(b.name).c_str());
  for (const auto &p : info.problems) std::printf("problem:       %s\n", p.c_str());
}

// One file's information; kOk, or kFailed when it is not a whole PalmDOC
// database (or cannot be read).
int InfoOne(const InfoOptions &options, const std::string &given) {
  // From here on shown is the name for messages and output, while path is what gets opened. They
  // differ for standard input, where path becomes that of the spooled copy.
  std::string shown = given == "-" ? "standard input" : given;
  std::string path = given, error;
  // Declared outside the if so that it lives as long as path, which may name its file.
  SpooledInput spooled;
  if (path == "-") {
    if (!spooled.Spool(STDIN_FILENO, &error)) return Fail(shown, error);
    path = spooled.path();
  }
  if (std::string why = CheckReadable(path); !why.empty()) return Fail(shown, why);
  PdbInfo info;
  if (!ReadPdbInfo(path, &info, &error)) return Fail(shown, error);
  SetGuess set = GuessTextSet(info.sample);
  // Replaces the guess, and kGiven marks it as the user's choice: no remark in the text form, and
  // encoding_guessed is false in JSON.
  if (options.encoding != "auto") set = {options.encoding, SetGuess::kGiven};
  // A pointer, because the decoder has to be constructed inside the try, where its exception
  // becomes a usage error, yet be used after it by the lambda below.
  std::unique_ptr<ByteDecoder> names;
  try {
    names = std::make_unique<ByteDecoder>(NameSet(set, info.name));
  } catch (const std::exception &e) {
    return Usage("info", e.what());
  }
  auto utf8 = [&](const std::string &raw) {
    std::string out;
    names->Append(raw, &out);
    return out;
  };
  std::string notPalm = NotPalmDocReason(info);
  if (options.json) PrintJson(shown, info, notPalm, set, utf8);
  else PrintText(shown, info, notPalm, set, utf8);
  // Only problems count against the file. The warnings, a longer text than record 0 gives or an
  // empty book, are printed but leave the status at kOk.
  return notPalm.empty() && info.problems.empty() ? kOk : kFailed;
}

}  // namespace

const CommandSpec &InfoSpec() { return kInfo; }

int InfoCommand(int argc, char **argv) {
  // Comes before the options are parsed, since ParseOptions would refuse a request for help that
  // names no file.
  if (HasHelp(argc, argv)) return Help(CommandHelp(kInfo));
  InfoOptions options;
  if (int status = ParseOptions(argc, argv, &options); status != kOk) return status;
  int status = kOk;
  for (size_t i = 0; i < options.paths.size(); ++i) {
    // A blank line between the blocks of the text form only; JSON Lines has one object a line and
    // no empty ones.
    if (i > 0 && !options.json) std::fputs("\n", stdout);
    int one = InfoOne(options, options.paths[i]);
    // A usage error holds for the whole command, so it ends the run at once. Any other failure is
    // remembered and the next files are still shown: with the second of three files damaged, all
    // three are printed and the status is kFailed.
    if (one == kUsage) return one;
    if (one != kOk) status = kFailed;
    // Sends out each file's block before the next file is read, also when stdout is a pipe and
    // would otherwise be held in the buffer.
    std::fflush(stdout);
  }
  return status;
}

}  // namespace tool
