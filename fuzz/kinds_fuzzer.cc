// Any bytes as a Palm book of each kind the tool reads itself: the first
// byte picks the kind (its type and creator are written over the header's),
// the rest is the database. Its reader describes it to a builder, whose
// document is replayed as the import's tokens; nothing may crash, hang or
// grow past the sizes the format declares.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "palmdoc/document_model.h"
#include "tool/database/book_reader.h"
#include "tool/database/kinds.h"
#include "tool/document/replay.h"
#include "tool/writers/html.h"

namespace {

// The kinds with a reader of the tool's, by their codes.
const char *const kCodes[][2] = {{"zTXT", "GPlm"}, {"PNRd", "PPrs"}, {"BOOK", "MTIT"},
                                 {"BOOK", "MTIU"}, {"TEXt", "TlDc"}, {"Data", "Plkr"}};

class Discard : public sdm::TokenSink {
 public:
  void Put(int32_t, const uint8_t *, size_t, const uint8_t *, size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const auto &codes = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
  std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  if (bytes.size() >= 68) bytes.replace(60, 8, std::string(codes[0]) + codes[1]);
  const tool::DatabaseKind *kind = tool::FindDatabaseKind(codes[0], codes[1]);
  if (!kind || !kind->reader) __builtin_trap();  // the list above is out of date
  tool::PalmFile db;
  std::string error;
  if (!db.OpenBytes(bytes, &error)) return 0;
  tool::DocumentBuilder builder("UTF-8");
  builder.KeepWholeBookmarks();
  builder.KeepLinks();
  tool::BookSettings settings;
  settings.encoding = "WINDOWS-1252";
  settings.images = data[0] & 0x80 ? tool::ImageMode::kNone : tool::ImageMode::kPlaceholder;
  tool::BookRead read;
  if (!kind->reader->read(db, settings, &builder, &read)) return 0;
  builder.Finish();
  Discard discard;
  tool::ReplayDocument(builder.source(), &discard);
  // Again, with notes, anchors and links, into the HTML writer.
  builder.Reread();
  FILE *null = std::fopen("/dev/null", "wb");
  if (!null) return 0;
  {
    tool::HtmlRenderer html(null, "UTF-8", "t");
    tool::ReplayOptions structured;
    structured.structured = true;
    tool::ReplayDocument(builder.source(), &html, structured);
    html.Finish();
  }
  std::fclose(null);
  return 0;
}
