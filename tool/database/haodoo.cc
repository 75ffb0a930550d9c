// Haodoo (type BOOK, creator MTIT in Big5, MTIU in UTF-16LE): a book of
// chapters, one uncompressed record each, the list of them in record 0.
//
//   record 0     eight blank bytes, the title, ESC ESC ESC, the count of
//                chapters in ASCII digits, an ESC, then the chapters'
//                titles: in MTIT Big5, separated by ESCs (0x1B); in MTIU
//                the title, the ESCs and the chapters' titles are UTF-16LE
//                (ESC 1B 00), the count alone a byte a digit, and the
//                titles are separated by CR LF (0D 00 0A 00)
//   1..count     each chapter's text, its lines ended by CR LF
//   count + 1    the reader's bookmarks (not read)
// Haodoo publishes this layout for its readers' authors. A chapter's title
// becomes a bookmark at its start.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tool/database/book_reader.h"

namespace tool {
namespace {

constexpr char kEsc = '\x1b';
const std::string kBlank(" \t\r\n\0", 5);

// f without the white space before it.
std::string TrimFront(const std::string &f) {
  size_t from = f.find_first_not_of(kBlank);
  return from == std::string::npos ? "" : f.substr(from);
}

// Record 0's fields (in UTF-8) between its ESCs, each without the white
// space before it: the title, the count, then a chapter's title each. The
// empty ones before the count (those of the ESCs after the title) are left
// out.
std::vector<std::string> ListFields(const std::string &list) {
  std::vector<std::string> fields;
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(kEsc, at);
    if (end == std::string::npos) end = list.size();
    std::string f = TrimFront(list.substr(at, end - at));
    if (!f.empty() || fields.size() > 1) fields.push_back(f);  // a chapter's title may be empty
    at = end + 1;
  }
  return fields;
}

// MTIU's record 0 as the same fields: the title (after the eight blank
// bytes, UTF-16LE up to ESC ESC ESC at an even offset), the count (its
// bytes up to the next ESC, the NULs of a count written in UTF-16 left
// out), then the chapters' titles, UTF-16LE from the byte after that ESC's
// two, split at each CR LF (or ESC). Empty when record 0 has no three ESCs
// or no ESC after the count.
std::vector<std::string> WideListFields(std::string_view r0) {
  static constexpr std::string_view kThreeEscs("\x1b\0\x1b\0\x1b\0", 6);
  size_t escs = r0.find(kThreeEscs);
  while (escs != std::string_view::npos && escs % 2 != 0) escs = r0.find(kThreeEscs, escs + 1);
  if (escs == std::string_view::npos) return {};
  size_t countFrom = escs + kThreeEscs.size();
  size_t countEnd = r0.find(kEsc, countFrom);
  if (countEnd == std::string_view::npos) return {};
  size_t titleFrom = 0;
  if (escs >= 8 && r0.substr(0, 8).find_first_not_of(std::string(" \0", 2)) == std::string::npos)
    titleFrom = 8;
  std::vector<std::string> fields{
      TrimFront(ToUtf8("UTF-16LE", r0.substr(titleFrom, escs - titleFrom))), ""};
  for (char c : r0.substr(countFrom, countEnd - countFrom))
    if (c != '\0') fields[1] += c;
  std::string_view list = r0.substr(std::min(countEnd + 2, r0.size()));
  std::string titles = ToUtf8("UTF-16LE", list.substr(0, list.size() & ~size_t{1}));
  for (size_t at = 0; at <= titles.size();) {
    size_t end = std::min(titles.find("\r\n", at), titles.find(kEsc, at));
    if (end == std::string::npos) end = titles.size();
    fields.push_back(TrimFront(titles.substr(at, end - at)));
    at = end + (titles.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return fields;
}

// Chapters 1 to count (records of set) described to out, each chapter's
// title (fields[k + 1]) a bookmark at its start; what damage loses goes to
// *result.
void DescribeChapters(const PalmFile &db, const std::vector<std::string> &fields, size_t count,
                      const std::string &set, bool unicode, DocumentBuilder *out,
                      BookRead *result) {
  uint64_t total = 0;
  for (size_t k = 1; k <= count; ++k) {
    std::string_view text = db.Record(k);
    if (!db.Present(k)) {
      result->damage.push_back("chapter record " + std::to_string(k) + " is missing");
      ++result->damagedRecords;
      continue;
    }
    total += text.size();
    if (total > kLargestBookText) {
      result->damage.push_back("the chapters hold more than any book (palmdoc reads up to " +
                               std::to_string(kLargestBookText) + " bytes)");
      result->damagedRecords += static_cast<uint32_t>(count - k + 1);
      break;
    }
    std::vector<TextMark> marks;
    if (k + 1 < fields.size() && !fields[k + 1].empty()) marks.push_back({0, fields[k + 1]});
    if (unicode)  // as UTF-8, whose line ends are single bytes
      DescribePlainText(ToUtf8(set, text.substr(0, text.size() & ~size_t{1}), &result->invalid),
                        "UTF-8", std::move(marks), out);
    else DescribePlainText(text, set, std::move(marks), out, &result->invalid);
  }
}

bool ReadHaodoo(const PalmFile &db, const BookSettings &settings, DocumentBuilder *out,
                BookRead *result) {
  bool unicode = db.creator() == "MTIU";
  // Big5 as Windows writes it (with its extensions), unless told otherwise.
  std::string set = unicode                       ? "UTF-16LE"
                    : settings.encoding == "auto" ? "CP950"
                                                  : settings.encoding;
  result->set = unicode ? "" : set;
  result->language = "zh-Hant";  // Haodoo's books are traditional Chinese, in either set
  if (!db.Present(0)) {
    result->error = "record 0, the list of chapters, is missing";
    return false;
  }
  std::string_view r0 = db.Record(0);
  std::vector<std::string> fields =
      unicode ? WideListFields(r0)
              : ListFields(ToUtf8(set, r0, &result->invalid, "the list of chapters"));
  if (fields.size() < 2 || fields[1].empty() ||
      fields[1].find_first_not_of("0123456789") != std::string::npos || fields[1].size() > 5) {
    result->error = "record 0 does not list the book's chapters (title, ESC, a count, ESC, titles)";
    return false;
  }
  result->title = fields[0];
  size_t count = std::stoul(fields[1]);
  if (count + 1 > db.records()) {
    result->damage.push_back("record 0 lists " + std::to_string(count) + " chapters but " +
                             std::to_string(db.records() - 1) + " records follow it");
    result->damagedRecords = static_cast<uint32_t>(count + 1 - db.records());
    count = db.records() - 1;
  }
  DescribeChapters(db, fields, count, set, unicode, out, result);
  return true;
}

}  // namespace

const DatabaseReader kHaodooReader = {ReadHaodoo};

}  // namespace tool
