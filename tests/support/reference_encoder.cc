/*
 * Packs bytes in two passes and unpacks them again, favouring plain steps over speed.
 * ReferenceEncode searches for the longest earlier match at each position and hands unmatched
 * bytes to Writer, which escapes them one at a time; Merge then joins neighbouring escapes.
 * ReferenceDecode reads the merged form.
 */
#include "tests/support/reference_encoder.h"

#include <cstddef>

namespace testing_util {
namespace {

// First position p from windowStart up to probe itself where the probe's
// length bytes occur; p == probe always matches.
size_t FindEarliest(const std::vector<uint8_t> &in, size_t windowStart, size_t probe,
                    size_t length) {
  // Scanning forward gives the earliest match. The compared bytes may run past probe, so
  // overlapping matches count; the caller keeps probe + length inside the input.
  for (size_t p = windowStart; p < probe; ++p) {
    size_t k = 0;
    while (k < length && in[p + k] == in[probe + k]) ++k;
    if (k == length) return p;
  }
  return probe;
}

struct Writer {
  std::vector<uint8_t> out;
  bool pending = false;
  void Plain(uint8_t c) {
    // Unescaped, these values would read as a count, a pair or a packed space.
    if ((c >= 1 && c <= 8) || c >= 0x80) out.push_back(1);
    out.push_back(c);
  }
  void Literal(uint8_t c) {
    if (pending) {
      pending = false;
      // A held space and a byte from 0x40 to 0x7F share one code: space and A become 0xC1. Any
      // other byte, a second space included, releases the held one and is written out itself.
      if (c >= 0x40 && c <= 0x7F) {
        out.push_back(c ^ 0x80);
      } else {
        out.push_back(0x20);
        Plain(c);
      }
    } else if (c == 0x20) {
      pending = true;
    } else {
      Plain(c);
    }
  }
};

std::vector<uint8_t> Merge(const std::vector<uint8_t> &in) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < in.size()) {
    uint8_t c = in[i];
    // The second byte of a pair may be 0x01, so both are copied together and never taken for an
    // escape.
    if (c >= 0x80 && c <= 0xBF) {
      out.push_back(in[i]);
      out.push_back(in[i + 1]);
      i += 2;
    } else if (c == 0x01) {
      std::vector<uint8_t> run;
      while (i < in.size() && in[i] == 0x01) {
        run.push_back(in[i + 1]);
        i += 2;
      }
      // A count goes up to 8, so ten escaped bytes become a run of 8 and a run of 2.
      for (size_t at = 0; at < run.size(); at += 8) {
        size_t n = run.size() - at < 8 ? run.size() - at : 8;
        out.push_back(static_cast<uint8_t>(n));
        for (size_t k = 0; k < n; ++k) out.push_back(run[at + k]);
      }
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> ReferenceEncode(const std::vector<uint8_t> &in) {
  Writer w;
  size_t end = in.size();
  size_t cur = 0;
  while (cur < end) {
    size_t windowStart = cur > 2047 ? cur - 2047 : 0;
    // Growing probe: while an earlier occurrence exists, the probe is no
    // longer than 10 and ends before the chunk's last byte, grow it and search
    // again from the occurrence just found.
    size_t matchLen = 0, matchPos = 0;
    size_t probeLen = 3, from = windowStart;
    // The bound keeps every match clear of the input's last byte, which therefore goes out as a
    // literal.
    while (probeLen <= 10 && cur + probeLen <= end - 1) {
      size_t p = FindEarliest(in, from, cur, probeLen);
      if (p == cur) break;
      matchLen = probeLen;
      matchPos = p;
      // A longer match cannot start before the earliest shorter one, so nothing is missed by
      // resuming here.
      from = p;
      ++probeLen;
    }
    if (matchLen >= 3) {
      if (w.pending) {
        w.out.push_back(0x20);
        w.pending = false;
      }
      // Distance 5 and length 4 give 5 * 8 + 1 = 0x29, written as 80 29. The largest distance,
      // 2047, fills the 11 bits.
      unsigned code = static_cast<unsigned>(((cur - matchPos) << 3) | (matchLen - 3));
      w.out.push_back(static_cast<uint8_t>(0x80 | (code >> 8)));
      w.out.push_back(static_cast<uint8_t>(code & 0xFF));
      cur += matchLen;
    } else {
      w.Literal(in[cur]);
      ++cur;
    }
  }
  if (w.pending) w.out.push_back(0x20);
  return Merge(w.out);
}

}  // namespace testing_util

namespace testing_util {

std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t> &in, size_t capacity,
                                     bool *damaged) {
  std::vector<uint8_t> out;
  size_t i = 0;
  *damaged = false;
  while (i < in.size()) {
    uint8_t c = in[i++];
    if (c == 0 || (c >= 0x09 && c <= 0x7F)) {
      if (out.size() + 1 > capacity) {
        *damaged = true;
        break;
      }
      out.push_back(c);
    } else if (c <= 0x08) {
      if (i + c > in.size() || out.size() + c > capacity) {
        *damaged = true;
        break;
      }
      out.insert(out.end(), in.begin() + static_cast<long>(i),
                 in.begin() + static_cast<long>(i + c));
      i += c;
    } else if (c <= 0xBF) {
      if (i >= in.size()) {
        *damaged = true;
        break;
      }
      // The mask drops the marker bit: 80 29 gives distance 5, length 4.
      unsigned w = (unsigned{c} << 8) | in[i++];
      size_t distance = (w >> 3) & 0x7FF, length = (w & 7) + 3;
      if (distance == 0 || distance > out.size() || out.size() + length > capacity) {
        *damaged = true;
        break;
      }
      // The output grows with each step, so distance 1 and length 3 repeat the last byte three
      // times.
      for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
    } else {
      if (out.size() + 2 > capacity) {
        *damaged = true;
        break;
      }
      out.push_back(0x20);
      out.push_back(c ^ 0x80);
    }
  }
  return out;
}

}  // namespace testing_util
