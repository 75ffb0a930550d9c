// Choosing a structured input's front end, and reading its file.
#include "tool/readers/readers.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/text/line_reader.h"

namespace tool {
namespace {

bool HasTail(const std::string &s, const char *tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

}  // namespace

bool ParseInputFormat(const std::string &word, InputFormat *format) {
  static const struct {
    const char *name;
    InputFormat format;
  } kFormats[] = {{"text", InputFormat::kText},   {"markdown", InputFormat::kMarkdown},
                  {"md", InputFormat::kMarkdown}, {"html", InputFormat::kHtml},
                  {"xhtml", InputFormat::kXhtml}, {"epub", InputFormat::kEpub}};
  for (const auto &f : kFormats) {
    if (word == f.name) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

InputFormat FormatOfName(const std::string &path) {
  if (HasTail(path, ".md") || HasTail(path, ".markdown")) return InputFormat::kMarkdown;
  if (HasTail(path, ".html") || HasTail(path, ".htm")) return InputFormat::kHtml;
  if (HasTail(path, ".xhtml")) return InputFormat::kXhtml;
  if (HasTail(path, ".epub")) return InputFormat::kEpub;
  return InputFormat::kText;
}

bool BuildFromFile(const std::string &path, InputFormat format, const std::string &inputEncoding,
                   StructuredInput *in, DocumentBuilder *out) {
  if (format == InputFormat::kEpub) {
    if (path == "-") {
      in->error = "an EPUB is read from a file, not from standard input";
      return false;
    }
    return BuildFromEpub(path, in, out);
  }
  FILE *file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    in->error = std::strerror(errno);
    return false;
  }
  std::string text;
  bool ok = true;
  if (format == InputFormat::kMarkdown) {
    // Text in any set, any line ends, as a text input is read.
    LineReader reader(file, inputEncoding);
    LineReader::Piece piece;
    LineReader::Status status = LineReader::Status::kEnd;
    if (reader.Start()) {
      while ((status = reader.Next(&piece)) == LineReader::Status::kPiece) {
        text.append(piece.text);
        if (piece.last) text.push_back('\n');
      }
    } else {
      status = LineReader::Status::kReadError;
    }
    if (status == LineReader::Status::kBadText) {
      in->error = reader.badText() + "; --input-encoding gives the text's character set";
      ok = false;
    } else if (status == LineReader::Status::kReadError) {
      in->error = std::string("read failed: ") +
                  std::strerror(reader.readError() ? reader.readError() : EIO);
      ok = false;
    }
  } else {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    if (std::ferror(file)) {
      in->error = std::string("read failed: ") + std::strerror(errno);
      ok = false;
    }
  }
  if (file != stdin) std::fclose(file);
  if (!ok) return false;
  if (format == InputFormat::kMarkdown) return BuildFromMarkdown(text, in, out);
  return BuildFromHtml(text, format == InputFormat::kXhtml, in, out);
}

}  // namespace tool
