#include "tool/text/line_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "tool/text/charset.h"
#include "tool/text/detect.h"
#include "tool/text/utf8.h"

namespace tool {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
// Both the size of one read and the amount of unconverted input below which Fill reads again.
constexpr size_t kBlock = 64 * 1024;
constexpr size_t kLookAhead = 1 << 20;  // what "auto" reads of a stream before it decides

// Only these four spellings take the path without iconv; another, such as "Utf-8", is opened as an
// iconv set.
bool IsUtf8Name(const std::string &name) {
  return name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
}

// Whether some byte of x is below 9 (a control byte 00..08).
inline bool HasControl(uint64_t x) {
  // Subtracting 9 from a byte below 9 borrows and sets its top bit: 0x08 gives 0xFF, while 0x41
  // gives 0x38. The ~x term leaves out bytes that had the top bit already, so UTF-8 sequences do
  // not count. A borrow can mark the byte above as well, but only when a lower byte really is
  // below 9, so the yes or no is exact.
  return ((x - 0x0909090909090909ull) & ~x & 0x8080808080808080ull) != 0;
}

}  // namespace

LineReader::LineReader(FILE *in, std::string encoding) : in_(in), encoding_(std::move(encoding)) {}

LineReader::~LineReader() {
  if (cd_ != kNoConverter) iconv_close(cd_);
}

bool LineReader::ReadRaw(size_t want) {
  size_t old = raw_.size();
  raw_.resize(old + want);
  // fread sets errno only on some failures; clearing it keeps an older value from being reported,
  // and EIO stands in when none was set.
  errno = 0;
  size_t got = std::fread(&raw_[old], 1, want, in_);
  raw_.resize(old + got);
  if (got < want) {
    if (std::ferror(in_)) {
      readError_ = errno != 0 ? errno : EIO;
      return false;
    }
    inputEnded_ = true;
  }
  return true;
}

bool LineReader::Start() {
  if (encoding_ == "auto" && !Detect()) return false;
  utf8_ = IsUtf8Name(encoding_);
  if (!utf8_) {
    cd_ = OpenIconv("UTF-8", encoding_);
    if (cd_ == kNoConverter) return false;
    if (IsSingleByteSet(encoding_) && !ComposesLetters(encoding_)) MakeTable();
  }
  return true;
}

bool LineReader::Detect() {
  while (!inputEnded_ && raw_.size() < kLookAhead)
    if (!ReadRaw(kBlock)) return false;
  size_t mark = 0;
  std::string bom = ByteOrderMark(raw_, &mark);
  if (!bom.empty()) {
    encoding_ = bom;
    source_ = Source::kByteOrderMark;
    rawPos_ = mark;
    return true;
  }
  if (std::string wide = WideFormByNuls(raw_); !wide.empty()) {
    encoding_ = wide;
    source_ = Source::kDetected;
    return true;
  }
  if (LooksLikeNoText()) return true;
  size_t valid = 0;
  utf8::Check check = utf8::Validate(raw_.data(), raw_.size(), &valid);
  bool isUtf8 = check == utf8::Check::kValid || (check == utf8::Check::kIncomplete && !inputEnded_);
  CharsetDetector detector;
  if (isUtf8 && see_) see_(std::string_view{raw_}.substr(0, valid));
  if (isUtf8 && inputEnded_) wholeSeen_ = see_ != nullptr;
  if (isUtf8 && !inputEnded_ && !Utf8ToTheEnd(valid, &detector, &isUtf8)) return false;
  if (isUtf8) {
    encoding_ = "UTF-8";
    source_ = Source::kUtf8;
    return true;
  }
  wholeSeen_ = false;
  Guess(&detector);
  return true;
}

// Control bytes other than tab, the line ends, form feed and escape are no
// text's but UTF-16's and UTF-32's (told before): a file with many of them
// is a picture, an archive or a program (compressed data has one byte in
// ten), and is said to be one rather than read as Windows-1252 to its
// first stray byte.
bool LineReader::LooksLikeNoText() {
  size_t controls = static_cast<size_t>(std::count_if(raw_.begin(), raw_.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != '\v' &&
            b != 0x1B) ||
           b == 0x7F;
  }));
  if (controls < 16 || controls * 20 < raw_.size()) return false;
  encoding_ = "WINDOWS-1252";
  source_ = Source::kGiven;
  notText_ = true;
  badText_ = "does not look like text (" + std::to_string(controls) + " of its first " +
             std::to_string(raw_.size()) +
             " bytes are control bytes: a picture, an archive or a program?)";
  return true;
}

// A regular file whose look-ahead is UTF-8 is read through: UTF-8 must
// hold to its end. (A stream cannot be read twice; its first megabyte
// decides.) Where it stops holding, what follows is fed to detector.
// False when reading failed.
bool LineReader::Utf8ToTheEnd(size_t valid, CharsetDetector *detector, bool *isUtf8) {
  struct stat st;
  long resume = std::ftell(in_);
  if (fstat(fileno(in_), &st) != 0 || !S_ISREG(st.st_mode) || resume < 0) return true;
  std::string carry = raw_.substr(valid), block;
  size_t fed = 0;
  while (true) {
    block.resize(kBlock);
    size_t got = std::fread(&block[0], 1, kBlock, in_);
    block.resize(got);
    if (got == 0 && std::ferror(in_)) {
      readError_ = errno != 0 ? errno : EIO;
      return false;
    }
    std::string data = carry + block;
    utf8::Check check = utf8::Validate(data.data(), data.size(), &valid);
    if (check == utf8::Check::kInvalid || (got == 0 && check == utf8::Check::kIncomplete)) {
      *isUtf8 = false;
      // What uchardet sees: from the first block that is not UTF-8 on.
      do {
        detector->Feed(data.data(), data.size());
        fed += data.size();
        data.resize(kBlock);
        data.resize(std::fread(&data[0], 1, kBlock, in_));
      } while (!data.empty() && fed < 4 * kLookAhead && !detector->full());
      break;
    }
    if (see_) see_(std::string_view{data}.substr(0, valid));
    if (got == 0) {
      wholeSeen_ = see_ != nullptr;
      break;
    }
    carry = data.substr(valid);
  }
  if (std::fseek(in_, resume, SEEK_SET) != 0) {
    readError_ = errno;
    return false;
  }
  return true;
}

// The set from uchardet's answer over the look-ahead (and what detector
// was fed before), the East Asian sets' structure where it says more, else
// Windows-1252.
void LineReader::Guess(CharsetDetector *detector) {
  detector->Feed(raw_.data(), raw_.size());
  std::string found = detector->Result();
  if (IsUtf8Name(found)) found.clear();
  if (std::string east = EastAsianRescue(raw_, found, detector->tooShort()); !east.empty())
    found = east;
  if (!found.empty()) {
    encoding_ = found;
    source_ = detector->tooShort() ? Source::kShort : Source::kDetected;
  } else {
    encoding_ = "WINDOWS-1252";
    source_ = Source::kFallback;
  }
}

void LineReader::NoteBadBytes(const char *p, size_t n, bool cutShort) {
  // Stops Fill from converting further; Next reports the bad bytes once it has used up the lines
  // in text_.
  badPending_ = true;
  std::string bytes;
  for (size_t i = 0; i < n && i < 4; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s0x%02X", i ? " " : "", static_cast<unsigned char>(p[i]));
    bytes += hex;
  }
  if (cutShort) badWhat_ = "the text ends inside a character (" + bytes + ") of " + encoding_;
  else
    badWhat_ =
        (n > 1 ? "bytes " : "byte ") + bytes + (n > 1 ? " are" : " is") + " not valid " + encoding_;
}

void LineReader::RemoveControls(size_t from) {
  char *s = &text_[0];
  size_t n = text_.size(), i = from;
  // Most text has none: find the first, eight bytes at a time.
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, s + i, 8);
    if (HasControl(x)) break;
  }
  // Finds the exact byte within the word that stopped the loop above, or goes through the last
  // seven bytes or fewer.
  for (; i<n &&static_cast<unsigned char>(s[i])> 8; ++i) {
  }
  if (i == n) return;
  // Closes the gaps in place: out never passes i, so no byte is overwritten before it has been
  // read.
  size_t out = i;
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(s[i]) <= 8) {
      ++controls_;
      continue;
    }
    s[out++] = s[i];
  }
  text_.resize(out);
}

void LineReader::MakeTable() {
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b), buf[16];
    char *in = &byte, *out = buf;
    size_t left = 1, room = sizeof buf;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    valid_[b] = iconv(cd_, &in, &left, &out, &room) != static_cast<size_t>(-1) &&
                iconv(cd_, nullptr, nullptr, &out, &room) != static_cast<size_t>(-1) && out > buf;
    forms_[b].assign(buf, static_cast<size_t>(out - buf));
    if (b < 0x80 && forms_[b] != std::string(1, byte)) asciiKept_ = false;
  }
  table_ = true;
}

void LineReader::ConvertByTable(const char *src, size_t left) {
  size_t i = 0;
  for (; i < left; ++i) {
    unsigned char b = static_cast<unsigned char>(src[i]);
    if (b < 0x80 && asciiKept_) {
      text_.push_back(static_cast<char>(b));
    } else if (valid_[b]) {
      text_ += forms_[b];
    } else {
      NoteBadBytes(src + i, 1, false);
      break;
    }
  }
  rawPos_ += i;
  bytesRead_ += i;
}

void LineReader::Convert(bool atEnd) {
  const char *src = raw_.data() + rawPos_;
  size_t left = raw_.size() - rawPos_;
  size_t old = text_.size();
  if (utf8_) {
    size_t valid = 0;
    utf8::Check check = utf8::Validate(src, left, &valid);
    text_.append(src, valid);
    if (check == utf8::Check::kInvalid) {
      // A bad lead byte alone; a bad continuation with its lead.
      size_t n = 1;
      while (n < left && n < 4 && utf8::IsContinuation(static_cast<unsigned char>(src[n]))) ++n;
      NoteBadBytes(src + valid, n == 1 ? 1 : n, false);
    } else if (check == utf8::Check::kIncomplete && atEnd) {
      NoteBadBytes(src + valid, left - valid, true);
    }
    rawPos_ += valid;
    bytesRead_ += valid;
  } else if (table_) {
    ConvertByTable(src, left);
  } else {
    char *in = const_cast<char *>(src);
    while (left > 0) {
      size_t at = text_.size();
      size_t room = left * 4 + 64;
      text_.resize(at + room);
      char *out = &text_[at];
      size_t r = iconv(cd_, &in, &left, &out, &room);
      text_.resize(static_cast<size_t>(out - text_.data()));
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      if (errno == EINVAL) {
        if (atEnd) NoteBadBytes(in, left, true);
        break;
      }
      NoteBadBytes(in, 1, false);
      break;
    }
    if (atEnd && left == 0) {
      // What a decoder with state still holds (CP1255 keeps a letter back
      // for a combining mark that may follow).
      char held[64], *out = held;
      size_t room = sizeof held;
      iconv(cd_, nullptr, nullptr, &out, &room);
      text_.append(held, static_cast<size_t>(out - held));
    }
    size_t used = static_cast<size_t>(in - src);
    rawPos_ += used;
    bytesRead_ += used;
  }
  RemoveControls(old);
  if (!documentStarted_ && (text_.size() >= 3 || atEnd || badPending_)) {
    // A mark the conversion kept (UTF-8 given, or UTF-16 with its order
    // named) is no part of the text.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) text_.erase(0, 3);
    documentStarted_ = true;
  }
}

// A true result means progress, not that text_ grew: a block may hold only removed controls or
// part of a character. Callers therefore loop and look again.
bool LineReader::Fill() {
  if (badPending_ || readError_ != 0) return false;
  if (inputEnded_ && rawPos_ == raw_.size()) return false;
  // This moves the text, so views into text_ end here, both the last Piece's and the pointers Next
  // has taken.
  if (pos_ > 0) {
    text_.erase(0, pos_);
    pos_ = 0;
  }
  raw_.erase(0, rawPos_);
  rawPos_ = 0;
  if (!inputEnded_ && raw_.size() < kBlock && !ReadRaw(kBlock)) return false;
  Convert(inputEnded_);
  return true;
}

LineReader::Status LineReader::Next(Piece *piece) {
  if (notText_) return Status::kBadText;
  for (;;) {
    if (readError_ != 0) return Status::kReadError;
    const char *s = text_.data() + pos_;
    size_t have = text_.size() - pos_;
    const void *lf = std::memchr(s, '\n', have);
    size_t limit = lf ? static_cast<size_t>(static_cast<const char *>(lf) - s) : have;
    const void *cr = std::memchr(s, '\r', limit);
    size_t end = cr ? static_cast<size_t>(static_cast<const char *>(cr) - s) : limit;
    bool found = cr != nullptr || lf != nullptr;
    size_t take = 0, skip = 0;
    bool last = false;
    if (found && end <= kPiece) {
      skip = 1;
      if (cr) {
        if (end + 1 < have) {
          if (s[end + 1] == '\n') skip = 2;
        } else if (Fill()) {
          continue;  // a CR at the end of what is converted: is an LF next?
        }
      }
      take = end;
      last = true;
    } else if (have >= kPiece || found) {
      // A long line goes in pieces, cut after a space near the piece's end
      // if there is one, else between two characters.
      std::string_view rest(s, have);
      take = utf8::CutOnBoundary(rest, kPiece);
      size_t space = rest.rfind(' ', take - 1);
      if (space != std::string_view::npos && take - space < 256) take = space + 1;
    } else if (Fill()) {
      continue;
    } else if (readError_ != 0) {
      return Status::kReadError;
    } else if (badPending_) {
      badText_ = "line " + std::to_string(line_) + ", column " +
                 std::to_string(column_ + utf8::Count(std::string_view(s, have))) + ": " + badWhat_;
      return Status::kBadText;
    } else if (have > 0 || inLine_) {
      take = have;  // the last line, without a line end
      last = true;
      lastLineUnended_ = true;
    } else {
      return Status::kEnd;
    }
    Hand(std::string_view(s, take), skip, last, piece);
    return Status::kPiece;
  }
}

// text becomes the next piece (the line's last when last), and skip bytes
// of line end after it are passed over.
void LineReader::Hand(std::string_view text, size_t skip, bool last, Piece *piece) {
  piece->text = text;
  piece->first = !inLine_;
  piece->last = last;
  piece->line = line_;
  piece->column = column_;
  pos_ += text.size() + skip;
  if (last) {
    ++line_;
    column_ = 1;
    inLine_ = false;
  } else {
    column_ += utf8::Count(piece->text);
    inLine_ = true;
  }
}

std::string ReadAsNote(const std::string &encoding, LineReader::Source how) {
  switch (how) {
    case LineReader::Source::kDetected:
      return "read as " + encoding + " (detected; --input-encoding gives the set if that is wrong)";
    case LineReader::Source::kShort:
      return "read as " + encoding + " (too short to tell; --input-encoding names the set)";
    case LineReader::Source::kFallback:
      return "read as WINDOWS-1252 (the text is not UTF-8 and its set could not be told; "
             "--input-encoding gives it)";
    default: return "";
  }
}

}  // namespace tool
