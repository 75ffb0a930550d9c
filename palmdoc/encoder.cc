#include "palmdoc/encoder.h"

#include <cstring>

namespace pd {
namespace {

constexpr unsigned kHashBits = 12;
constexpr unsigned kBuckets = 1u << kHashBits;

inline unsigned Hash3(const uint8_t *p) {
  uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Positions of every 3-byte prefix of the chunk, grouped by hash and in
// ascending order inside each group. The window's low end only moves
// forward, so each group keeps a cursor at its first position still inside
// the window. Candidates are then visited from the farthest back: the first
// one that reaches the longest possible length is the answer, and among
// shorter lengths the first one seen for a length is the farthest.
class MatchFinder {
 public:
  MatchFinder(const uint8_t *in, size_t n) : in_(in) {
    std::memset(start_, 0, sizeof start_);
    size_t count = n >= 3 ? n - 2 : 0;
    for (size_t p = 0; p < count; ++p) hash_[p] = static_cast<uint16_t>(Hash3(in + p));
    for (size_t p = 0; p < count; ++p) ++start_[hash_[p] + 1];
    for (unsigned b = 0; b < kBuckets; ++b) start_[b + 1] += start_[b];
    std::memcpy(cursor_, start_, sizeof cursor_);
    uint16_t fill[kBuckets + 1];
    std::memcpy(fill, start_, sizeof fill);
    for (size_t p = 0; p < count; ++p) sorted_[fill[hash_[p]]++] = static_cast<uint16_t>(p);
  }

  // Longest match at cur of at most limit bytes (limit >= kMinMatch); its
  // length, and its position in *where, or 0.
  size_t Find(size_t cur, size_t limit, size_t *where) {
    unsigned b = hash_[cur];
    size_t low = cur > kMaxDistance ? cur - kMaxDistance : 0;
    uint16_t idx = cursor_[b];
    const uint16_t end = start_[b + 1];
    while (idx < end && sorted_[idx] < low) ++idx;
    cursor_[b] = idx;
    size_t best = 0;
    const uint8_t *target = in_ + cur;
    for (; idx < end; ++idx) {
      size_t p = sorted_[idx];
      if (p >= cur) break;
      const uint8_t *cand = in_ + p;
      if (cand[0] != target[0] || cand[1] != target[1] || cand[2] != target[2]) continue;
      size_t len = 3;
      while (len < limit && cand[len] == target[len]) ++len;
      if (len > best) {
        best = len;
        *where = p;
        if (len == limit) break;
      }
    }
    return best;
  }

 private:
  const uint8_t *in_;
  uint16_t start_[kBuckets + 1];
  uint16_t cursor_[kBuckets + 1];
  uint16_t hash_[kMaxChunk];
  uint16_t sorted_[kMaxChunk];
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

 private:
  void Plain(uint8_t c) {
    if ((c >= 0x01 && c <= 0x08) || c >= 0x80) out_[size_++] = 0x01;
    out_[size_++] = c;
  }

  uint8_t *out_;
  size_t size_ = 0;
  bool spacePending_ = false;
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
  MatchFinder finder(in, n);
  LiteralWriter writer(out);
  size_t cur = 0;
  while (cur < n) {
    // The last byte of the chunk is never inside a back-reference.
    size_t limit = n - 1 - cur;
    if (limit > kMaxMatch) limit = kMaxMatch;
    size_t where = 0;
    size_t len = (limit >= kMinMatch && cur > 0) ? finder.Find(cur, limit, &where) : 0;
    if (len >= kMinMatch) {
      writer.BackReference(cur - where, len);
      cur += len;
    } else {
      writer.Literal(in[cur]);
      ++cur;
    }
  }
  writer.FlushSpace();
  return MergeEscapes(out, writer.size());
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
