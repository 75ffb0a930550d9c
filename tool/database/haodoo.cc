// Haodoo (type BOOK, creator MTIT in Big5, MTIU in UTF-16LE): a book of
// chapters, one uncompressed record each, the list of them in record 0.
//
//   record 0     the title, ESC ESC ESC, the count of chapters in decimal
//                digits, then each chapter's title after an ESC (0x1B; in
//                MTIU every character, ESC too, is two bytes)
//   1..count     each chapter's text, its lines ended by CR LF
// A chapter's title becomes a bookmark at its start.
#include <string>
#include <vector>

#include "tool/database/book_reader.h"

namespace tool {
namespace {

constexpr char kEsc = '\x1b';

// Record 0's fields (in UTF-8) between its ESCs, each without the white
// space before it: the title, the count, then a chapter's title each. The
// empty ones before the count (those of the ESCs after the title) are left
// out.
std::vector<std::string> ListFields(const std::string &list) {
  std::vector<std::string> fields;
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(kEsc, at);
    if (end == std::string::npos) end = list.size();
    std::string f = list.substr(at, end - at);
    size_t from = f.find_first_not_of(std::string(" \t\r\n\0", 5));
    f = from == std::string::npos ? "" : f.substr(from);
    if (!f.empty() || fields.size() > 1) fields.push_back(f);  // a chapter's title may be empty
    at = end + 1;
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
      DescribePlainText(ToUtf8(set, text.substr(0, text.size() & ~size_t{1})), "UTF-8",
                        std::move(marks), out);
    else DescribePlainText(text, set, std::move(marks), out);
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
  if (!db.Present(0)) {
    result->error = "record 0, the list of chapters, is missing";
    return false;
  }
  std::string_view r0 = db.Record(0);
  if (unicode) r0 = r0.substr(0, r0.size() & ~size_t{1});
  std::vector<std::string> fields = ListFields(ToUtf8(set, r0));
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
