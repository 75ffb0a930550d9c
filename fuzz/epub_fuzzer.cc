// Any stream of the import's paragraph tokens rendered as an EPUB book
// (and as an HTML page): characters of every byte value (form feeds and
// other control bytes among them), paragraphs, bookmarks with any names, in
// every paragraph rule, in book sets of one byte and of several bytes a
// character (UTF-8, Shift_JIS). No crash, nothing outside a buffer, and the
// archive reads back whole.
#include <unzip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "palmdoc/hostlib.h"
#include "tool/writers/epub.h"
#include "tool/writers/html.h"

namespace {

void Feed(tool::ParagraphRenderer *r, const uint8_t *data, size_t size) {
  size_t i = 1;
  while (i < size) {
    uint8_t op = data[i++];
    size_t n = std::min<size_t>(op >> 2, size - i);
    switch (op & 3) {
      case 0: {
        std::vector<int32_t> words(data + i, data + i + n);
        r->PutChars(words.data(), words.size());
        i += n;
        break;
      }
      case 1: r->Put(SDM_PUT_PARA_START, nullptr, 0, nullptr, 0); break;
      case 2: r->Put(SDM_PUT_PARA_END, nullptr, 0, nullptr, 0); break;
      case 3: {
        uint16_t header[3] = {SDM_EXT_MARK, SDM_EXT_SUBKIND_BOOKMARK, SDM_MARK_RECORD_SIZE};
        std::vector<uint8_t> record(SDM_MARK_RECORD_SIZE, 0);
        std::memcpy(&record[SDM_MARK_NAME_OFFSET], data + i, std::min<size_t>(n, 16));
        r->Put(SDM_PUT_EXTENSION, reinterpret_cast<const uint8_t *>(header), sizeof header,
               record.data(), record.size());
        i += n;
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const tool::ParagraphMode kModes[] = {
      tool::ParagraphMode::kLine, tool::ParagraphMode::kBlank, tool::ParagraphMode::kIndent,
      tool::ParagraphMode::kAuto};
  tool::ParagraphMode mode = kModes[data[0] % 4];
  static const char *kSets[] = {"WINDOWS-1252", "CP1251", "UTF-8", "SHIFT_JIS"};
  const char *set = kSets[(data[0] >> 2) & 3];
  {
    FILE *out = std::tmpfile();
    if (!out) return 0;
    tool::EpubBook book{"T & <t>", "en", "urn:uuid:0", 0, tool::kDefaultEpubCss};
    {
      tool::EpubRenderer epub(out, set, book, mode);
      Feed(&epub, data, size);
      if (!epub.Finish()) std::abort();
    }
    // The archive reads back, every entry to its end.
    std::fflush(out);
    std::string path = "/proc/self/fd/" + std::to_string(fileno(out));
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) std::abort();
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
      if (unzOpenCurrentFile(zip) != UNZ_OK) std::abort();
      char buf[4096];
      int n;
      while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) {
      }
      if (n < 0) std::abort();
      unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    std::fclose(out);
  }
  {
    FILE *out = std::tmpfile();
    if (!out) return 0;
    {
      tool::HtmlRenderer html(out, set, "t", "en", "p{}");
      html.SetParagraphs(mode);
      Feed(&html, data, size);
      html.Finish();
    }
    std::fclose(out);
  }
  return 0;
}
