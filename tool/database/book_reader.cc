#include "tool/database/book_reader.h"

#include <algorithm>
#include <cstring>

#include "tool/database/zlib.h"
#include "tool/text/byte_decoder.h"
#include "tool/text/detect.h"

namespace tool {

void BookImage(const BookSettings &settings, DocumentBuilder::ImageKind kind,
               DocumentBuilder *out) {
  if (settings.images != ImageMode::kNone) out->Image(kind, "");
}

std::string ChooseBookSet(const BookSettings &settings, std::string_view sample, BookRead *result) {
  if (settings.encoding != "auto") return settings.encoding;
  SetGuess guess = GuessTextSet(sample);
  if (guess.how == SetGuess::kDetected || guess.how == SetGuess::kUtf8)
    result->notes.push_back("text read as " + guess.name + " (detected; " + settings.option +
                            " gives the set if that is wrong)");
  else if (guess.how == SetGuess::kShort)
    result->notes.push_back("text read as " + guess.name + " (too short to tell; " +
                            settings.option + " names the set)");
  else if (guess.how == SetGuess::kFallback)
    result->notes.push_back("text read as WINDOWS-1252 (its set could not be told; " +
                            settings.option + " gives it)");
  return guess.name;
}

std::string InvalidBytesWarning(const BookRead &result, const BookSettings &settings) {
  if (result.invalid.count == 0) return "";
  return DescribeInvalid(result.invalid, result.set.empty() ? "UTF-16LE" : result.set,
                         settings.option);
}

std::string Collapse(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string ToUtf8(const std::string &set, std::string_view bytes, InvalidBytes *invalid,
                   const char *where) {
  std::string utf8;
  ByteDecoder decoder(set);
  if (invalid) decoder.CountInvalid(invalid, where);
  decoder.Append(bytes.data(), bytes.size(), &utf8);
  return utf8;
}

void DescribePlainText(std::string_view bytes, const std::string &set, std::vector<TextMark> marks,
                       DocumentBuilder *out, InvalidBytes *invalid) {
  std::stable_sort(marks.begin(), marks.end(),
                   [](const TextMark &a, const TextMark &b) { return a.offset < b.offset; });
  ByteDecoder decoder(set);
  if (invalid) decoder.CountInvalid(invalid);
  size_t next = 0;  // the next mark
  std::string utf8;
  auto mark = [&](const TextMark &m) {
    if (!m.note) {
      out->Bookmark(m.name);
      return;
    }
    out->StartNote();
    out->Text(m.name);
    out->EndNote();
  };
  auto text = [&](size_t from, size_t to) {
    // The marks inside [from, to) go before the text at their offsets.
    while (from < to) {
      size_t cut = to;
      while (next < marks.size() && marks[next].offset <= from) mark(marks[next++]);
      if (next < marks.size() && marks[next].offset < to) cut = marks[next].offset;
      utf8.clear();
      decoder.Append(bytes.data() + from, cut - from, &utf8);
      out->Text(utf8);
      from = cut;
    }
  };
  size_t at = 0;
  bool open = false;
  while (at < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n\f", at);
    if (end == std::string_view::npos) end = bytes.size();
    if (!open) {
      out->StartParagraph();
      open = true;
      while (next < marks.size() && marks[next].offset <= at) mark(marks[next++]);
    }
    text(at, end);
    if (end == bytes.size()) break;
    char c = bytes[end];
    at = end + 1;
    if (c == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
    out->EndParagraph();
    open = false;
    if (c == '\f') out->PageBreak();
  }
  if (open) out->EndParagraph();
  while (next < marks.size()) mark(marks[next++]);
}

struct BoundedInflater::State {
  z_stream z;
  const ZlibCalls *zlib = nullptr;
  bool started = false;
};

BoundedInflater::BoundedInflater(uint64_t limit) : state_(new State), limit_(limit) {
  std::memset(&state_->z, 0, sizeof state_->z);
  std::string error;
  state_->zlib = Zlib(&error);
  state_->started = state_->zlib && state_->zlib->inflateInit2_(&state_->z, MAX_WBITS, ZLIB_VERSION,
                                                                sizeof(z_stream)) == Z_OK;
  if (!state_->started) failed_ = true;
}

BoundedInflater::~BoundedInflater() {
  if (state_->started) state_->zlib->inflateEnd(&state_->z);
  delete state_;
}

bool BoundedInflater::Add(std::string_view piece, std::string *out, std::string *problem) {
  if (failed_) {
    *problem = "the zlib stream cannot be read past earlier damage";
    return false;
  }
  z_stream &z = state_->z;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
  z.avail_in = static_cast<uInt>(piece.size());
  unsigned char buffer[16384];
  while (z.avail_in > 0 && !ended_) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    int r = state_->zlib->inflate(&z, Z_SYNC_FLUSH);
    size_t made = sizeof buffer - z.avail_out;
    if (produced_ + made > limit_) {
      failed_ = true;
      *problem = "the zlib stream makes more than the " + std::to_string(limit_) +
                 " bytes the book declares";
      return false;
    }
    out->append(reinterpret_cast<char *>(buffer), made);
    produced_ += made;
    if (r == Z_STREAM_END) {
      ended_ = true;
    } else if (r == Z_BUF_ERROR && made == 0) {
      break;  // needs the next piece
    } else if (r != Z_OK && r != Z_BUF_ERROR) {
      failed_ = true;
      *problem =
          std::string("the zlib stream is damaged (") + (z.msg ? z.msg : "inflate failed") + ")";
      return false;
    }
  }
  return true;
}

bool DeflatePieces(std::string_view bytes, size_t pieceSize, std::vector<std::string> *pieces,
                   std::string *error) {
  const ZlibCalls *zlib = Zlib(error);
  if (!zlib) return false;
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (zlib->deflateInit_(&z, Z_BEST_COMPRESSION, ZLIB_VERSION, sizeof(z_stream)) != Z_OK) {
    *error = "zlib cannot start a stream";
    return false;
  }
  pieces->clear();
  size_t at = 0;
  do {
    size_t n = pieceSize == 0 ? bytes.size() : std::min(pieceSize, bytes.size() - at);
    bool last = at + n >= bytes.size();
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data() + at));
    z.avail_in = static_cast<uInt>(n);
    std::string piece;
    unsigned char buffer[16384];
    int r;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      r = zlib->deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
      piece.append(reinterpret_cast<char *>(buffer), sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (last && r != Z_STREAM_END));
    pieces->push_back(std::move(piece));
    at += n;
  } while (at < bytes.size());
  zlib->deflateEnd(&z);
  return true;
}

}  // namespace tool
