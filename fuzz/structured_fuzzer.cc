// Any bytes as a Markdown, an HTML/XHTML document or an EPUB for `palmdoc export`
// (a Markdown text now and then also in pieces, held against the whole):
// parsed by its front end (HTML through the SAX push parsers in the set
// found or given, each EPUB document too) and described to the document builder, the
// tokens then drained as the filter drains them. No crash, no hang, nothing
// outside a buffer; a document that could not be read says why, one that
// could has its groups balanced.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/document_check.h"
#include "palmdoc/document_model.h"
#include "palmdoc/hostlib.h"
#include "tool/readers/readers.h"

namespace {

void Configure(uint8_t pick, tool::DocumentBuilder *builder, tool::StructuredInput *in) {
  in->bookmarkLevel = (pick >> 3) % 7;
  in->images = static_cast<tool::ImageMode>((pick >> 6) % 3);
  builder->SetSpacing(pick & 32);
  // Now and then a small limit, so that a reader meets a full builder.
  if ((pick & 0xC0) == 0xC0) builder->SetTextLimit(64);
}

// The tokens drained as the filter drains them, each code and its bytes.
std::string Drain(sdm::TokenSource *source) {
  std::string all;
  for (;;) {
    uint16_t code;
    const uint8_t *bytes;
    size_t length;
    if (source->Next(&code, &bytes, &length) != 0) break;
    all.append(reinterpret_cast<const char *>(&code), sizeof code);
    if (bytes) all.append(reinterpret_cast<const char *>(bytes), length);
    all.push_back('|');
  }
  return all;
}

// Markdown read in pieces of a few bytes of whole blocks (each its own
// tree, given the definitions it uses from elsewhere) must give the
// document, the title and the warnings the whole text gives.
void CheckPieces(const std::string &text, uint8_t pick, size_t pieceBytes) {
  tool::DocumentBuilder whole(pick & 4 ? "CP1251" : "WINDOWS-1252");
  tool::DocumentBuilder pieces(pick & 4 ? "CP1251" : "WINDOWS-1252");
  tool::StructuredInput a, b;
  Configure(pick, &whole, &a);
  Configure(pick, &pieces, &b);
  bool builtWhole = tool::BuildFromMarkdownInPieces(text, SIZE_MAX, &a, &whole);
  bool builtPieces = tool::BuildFromMarkdownInPieces(text, pieceBytes, &b, &pieces);
  if (builtWhole != builtPieces || a.error != b.error || a.title != b.title ||
      a.warnings != b.warnings)
    std::abort();
  if (builtWhole && Drain(whole.source()) != Drain(pieces.source())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  uint8_t pick = data[0];
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  // Markdown, every other time: the whole text against its pieces.
  if (pick % 4 == 0 && data[size - 1] & 8) {
    CheckPieces(text, pick, 1 + data[size - 1] / 16 * 4);
    return 0;
  }
  tool::DocumentBuilder builder(pick & 4 ? "CP1251" : "WINDOWS-1252");
  tool::StructuredInput in;
  Configure(pick, &builder, &in);
  // A page's set: found (mostly) or given, one of several bytes among them.
  static const char *kPageSets[] = {"auto", "auto",   "auto",     "auto",
                                    "auto", "KOI8-R", "UTF-16LE", "SHIFT_JIS"};
  in.inputEncoding = kPageSets[data[size - 1] % 8];
  bool built = false;
  switch (pick % 4) {
    case 0: built = tool::BuildFromMarkdown(text, &in, &builder); break;
    case 1: built = tool::BuildFromHtml(text, false, &in, &builder); break;
    case 2: built = tool::BuildFromHtml(text, true, &in, &builder); break;
    default: {
      // An archive is read from a file: one in memory.
      int fd = memfd_create("epub", MFD_CLOEXEC);
      if (fd < 0) return 0;
      if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        close(fd);
        return 0;
      }
      built = tool::BuildFromEpub("/proc/self/fd/" + std::to_string(fd), &in, &builder);
      close(fd);
      break;
    }
  }
  if (!built) {
    if (in.error.empty()) std::abort();  // a failure says why
    return 0;                            // nothing is exported then
  }
  fuzz::CheckDocument(builder.source());
  return 0;
}
