// Any bytes as a small site for `palmdoc export --follow-links`: the input
// cut at "\n--\n" into the pages index.html, a.html, sub/b.html and a page
// outside the site's folder, whose links may name each other, loop, climb
// out, or go anywhere. No crash, no hang, no page read twice or from
// outside; groups balanced as the filter drains them.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/document_check.h"
#include "tool/readers/page.h"

namespace {

// The site's folder, made once and removed at exit (a plain array, which
// outlives the exit handlers).
char folder[] = "/tmp/links_fuzzer.XXXXXX";

void RemoveSite() {
  std::string root = folder;
  for (const char *name : {"/site/index.html", "/site/a.html", "/site/sub/b.html", "/out.html"})
    std::remove((root + name).c_str());
  for (const char *dir : {"/site/sub", "/site", ""}) rmdir((root + dir).c_str());
}

std::string Folder() {
  static const bool made = [] {
    if (!mkdtemp(folder)) std::abort();
    std::string f = folder;
    mkdir((f + "/site").c_str(), 0700);
    mkdir((f + "/site/sub").c_str(), 0700);
    std::atexit(RemoveSite);
    return true;
  }();
  (void)made;
  return folder;
}

void Write(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  uint8_t pick = data[0];
  std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
  const char *names[] = {"/site/index.html", "/site/a.html", "/site/sub/b.html", "/out.html"};
  size_t at = 0;
  for (const char *name : names) {
    size_t cut = input.find("\n--\n", at);
    Write(Folder() + name,
          input.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
    at = cut == std::string::npos ? input.size() : cut + 4;
  }
  tool::DocumentBuilder builder("WINDOWS-1252");
  builder.SetSpacing(pick & 1);
  tool::StructuredInput in;
  in.linkDepth = 1 + (pick >> 1) % 4;
  in.images = static_cast<tool::ImageMode>((pick >> 3) % 3);
  if (!tool::BuildFromLinkedPages(Folder() + names[0], pick & 64, &in, &builder)) {
    if (in.error.empty()) std::abort();  // a failure says why
    return 0;
  }
  fuzz::CheckDocument(builder.source());
  return 0;
}
