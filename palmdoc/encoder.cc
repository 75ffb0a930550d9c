#include "palmdoc/encoder.h"

#include <algorithm>
#include <cstring>

namespace pd {
namespace {

constexpr unsigned kHashBits = 14;
constexpr unsigned kBuckets = 1u << kHashBits;
constexpr uint16_t kNone = 0xFFFF;
constexpr size_t kPadding = 16;  // the chunk copy is padded for 8-byte loads

inline uint64_t Load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline unsigned Hash3(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  v &= 0xFFFFFF;  // little-endian: the first three bytes
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Number of equal bytes at a and b, at most limit (limit <= 10). Both point
// into the padded copy, so reading 16 bytes is always allowed. No branch on
// the bytes: where the first difference lies is not predictable in text.
inline size_t MatchLength(const uint8_t *a, const uint8_t *b, size_t limit) {
  uint64_t x = Load64(a) ^ Load64(b);
  uint64_t y = Load64(a + 8) ^ Load64(b + 8);
  // little-endian byte order: the lowest set bit is in the first unequal byte
  size_t lo = x ? static_cast<size_t>(__builtin_ctzll(x)) >> 3 : 8;
  size_t hi = y ? static_cast<size_t>(__builtin_ctzll(y)) >> 3 : 8;
  size_t len = lo < 8 ? lo : 8 + hi;
  return len < limit ? len : limit;
}

// Finds, for each position, the longest earlier match of at most `limit`
// bytes in the 2047-byte window and, among matches of that length, the one
// farthest back.
//
// Every position of the chunk goes into a chain of positions with the same
// 3-byte hash, linked from older to newer; the chains are built in one pass
// from the end of the chunk, a store per position. Each chain's head is
// then used as a cursor: it points to the chain's oldest position still
// inside the window and only moves forward, as the window does. A search
// walks its chain from there up to the current position, so the first
// candidate that reaches the longest possible length is the answer, and for
// any shorter length the first candidate seen with it is the farthest back.
class MatchFinder {
 public:
  MatchFinder(const uint8_t *in, size_t n) : in_(in) {
    size_t starts = n >= 3 ? n - 2 : 0;
    // The whole head table is reset (32 KB, one memset) rather than only
    // the buckets the chunk uses: that needed a pass of its own and a stored
    // hash per position, and cost more.
    std::fill_n(head_, kBuckets, kNone);  // one memset
    for (size_t p = starts; p-- > 0;) {
      unsigned h = Hash3(in + p);
      next_[p] = head_[h];
      head_[h] = static_cast<uint16_t>(p);
    }
  }
  // Longest match at cur of at most limit bytes (kMinMatch <= limit, so cur
  // has three bytes after it); its length and in *where its position, or a
  // length below kMinMatch.
  size_t Find(size_t cur, size_t limit, size_t *where) {
    uint16_t &first = head_[Hash3(in_ + cur)];
    size_t low = cur > kMaxDistance ? cur - kMaxDistance : 0;
    uint16_t q = first;
    while (q < low) q = next_[q];  // kNone ends a chain: it is above any position
    first = q;
    const uint8_t *target = in_ + cur;
    size_t best = 0;
    size_t at = 0;
    for (; q < cur; q = next_[q]) {
      size_t len = MatchLength(in_ + q, target, limit);
      // Only a longer match replaces the best: an equal one is nearer.
      // Selects rather than branches, as above.
      bool longer = len > best;
      best = longer ? len : best;
      at = longer ? q : at;
      if (len == limit) break;
    }
    *where = at;
    return best;
  }

 private:
  const uint8_t *in_;
  uint16_t head_[kBuckets];   // per hash: the oldest position not yet left behind
  uint16_t next_[kMaxChunk];  // per position: the next one with the same hash
};

// Appends literals under the space-pair and escape rules.
class LiteralWriter {
 public:
  explicit LiteralWriter(uint8_t *out) : out_(out) {}

  void Literal(uint8_t c) {
    if (spacePending_) {
      spacePending_ = false;
      if (c >= 0x40 && c <= 0x7F) {
        out_[size_++] = c ^ 0x80;
        return;
      }
      out_[size_++] = 0x20;
      Plain(c);
      return;
    }
    if (c == 0x20) {
      spacePending_ = true;
      return;
    }
    Plain(c);
  }

  void BackReference(size_t distance, size_t length) {
    FlushSpace();
    unsigned code = static_cast<unsigned>((distance << 3) | (length - 3));
    out_[size_++] = static_cast<uint8_t>(0x80 | (code >> 8));
    out_[size_++] = static_cast<uint8_t>(code & 0xFF);
  }

  void FlushSpace() {
    if (spacePending_) {
      out_[size_++] = 0x20;
      spacePending_ = false;
    }
  }

  size_t size() const { return size_; }
  bool escapes() const { return escapes_; }

 private:
  void Plain(uint8_t c) {
    if ((c >= 0x01 && c <= 0x08) || c >= 0x80) {
      out_[size_++] = 0x01;
      escapes_ = true;
    }
    out_[size_++] = c;
  }

  uint8_t *out_;
  size_t size_ = 0;
  bool spacePending_ = false;
  bool escapes_ = false;  // nothing to merge without them
};

// Joins runs of single escapes (01 a, 01 b, ...) into escape runs of at
// most 8 bytes, in place; returns the new length.
size_t MergeEscapes(uint8_t *buf, size_t size) {
  size_t r = 0, w = 0;
  while (r < size) {
    uint8_t c = buf[r];
    if (c >= 0x80 && c <= 0xBF) {
      buf[w++] = buf[r++];
      buf[w++] = buf[r++];
    } else if (c == 0x01) {
      size_t runEnd = r;
      while (runEnd + 1 < size && buf[runEnd] == 0x01) runEnd += 2;
      size_t count = (runEnd - r) / 2;
      while (count > 0) {
        size_t group = count > 8 ? 8 : count;
        buf[w++] = static_cast<uint8_t>(group);
        for (size_t k = 0; k < group; ++k) buf[w++] = buf[r + 2 * k + 1];
        r += 2 * group;
        count -= group;
      }
    } else {
      buf[w++] = buf[r++];
    }
  }
  return w;
}

}  // namespace

size_t EncodeChunk(const uint8_t *in, size_t n, uint8_t *out) {
  if (n == 0) return 0;
  if (n > kMaxChunk) n = kMaxChunk;
  uint8_t padded[kMaxChunk + kPadding];
  std::memcpy(padded, in, n);
  std::memset(padded + n, 0, kPadding);
  MatchFinder finder(padded, n);
  LiteralWriter writer(out);
  size_t cur = 0;
  while (cur < n) {
    // The last byte of the chunk is never inside a back-reference.
    size_t limit = n - 1 - cur;
    if (limit > kMaxMatch) limit = kMaxMatch;
    size_t where = 0;
    size_t len = limit >= kMinMatch ? finder.Find(cur, limit, &where) : 0;
    if (len >= kMinMatch) {
      writer.BackReference(cur - where, len);
      cur += len;
    } else {
      writer.Literal(padded[cur]);
      ++cur;
    }
  }
  writer.FlushSpace();
  return writer.escapes() ? MergeEscapes(out, writer.size()) : writer.size();
}

uint16_t EncodeDocRecord(ChunkContext *context) {
  size_t n = context->length > kMaxChunk ? kMaxChunk : context->length;
  MemHandle output = MemNewHandle(static_cast<int32_t>(EncodeBound(n) + 1));
  if (output == nullptr) {
    MemDisposeHandle(context->handle);
    context->handle = nullptr;
    context->length = 0;
    return 0;
  }
  const uint8_t *in = static_cast<const uint8_t *>(MemLockHandle(context->handle));
  uint8_t *out = static_cast<uint8_t *>(MemLockHandle(output));
  size_t size = in ? EncodeChunk(in, n, out) : 0;
  MemUnlockHandle(output);
  MemUnlockHandle(context->handle);
  MemDisposeHandle(context->handle);
  context->handle = output;
  context->length = static_cast<uint16_t>(size);
  return context->length;
}

}  // namespace pd
