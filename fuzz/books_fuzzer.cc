// Any bytes as an FB2 book (or a zipped one), a DOCX or an ODT document for
// `palmdoc export`: read by its reader from a file (the archives are read
// at random) and described to the document builder, the tokens then
// drained as the filter drains them. No crash, no hang, nothing outside a
// buffer; a document that could not be read says why, one that could has
// its groups balanced.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/document_check.h"
#include "tool/readers/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  uint8_t pick = data[0];
  tool::DocumentBuilder builder(pick & 4 ? "CP1251" : "WINDOWS-1252");
  tool::StructuredInput in;
  in.bookmarkLevel = (pick >> 3) % 7;
  in.images = static_cast<tool::ImageMode>((pick >> 6) % 3);
  builder.SetSpacing(pick & 32);
  if ((pick & 0xC0) == 0xC0) builder.SetTextLimit(64);  // a reader meets a full builder
  int fd = memfd_create("book", MFD_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t length = static_cast<ssize_t>(size - 1);
  if (write(fd, data + 1, size - 1) != length) {
    close(fd);
    return 0;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  bool built = false;
  switch (pick % 3) {
    case 0: built = tool::ReadFb2File(path, pick & 16 ? "KOI8-R" : "auto", &in, &builder); break;
    case 1: built = tool::ReadDocxFile(path, "auto", &in, &builder); break;
    default: built = tool::ReadOdtFile(path, "auto", &in, &builder); break;
  }
  close(fd);
  if (!built) {
    if (in.error.empty()) std::abort();  // a failure says why
    return 0;                            // nothing is exported then
  }
  fuzz::CheckDocument(builder.source());
  return 0;
}
