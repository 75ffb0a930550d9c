// Record compression and decompression, chunk by chunk as the export and the
// import do them. Inputs: the King James Bible (the corpus file given when
// the build was configured), the same with accented letters, 1 MiB of random
// bytes, a repetitive text.
// Throughput is bytes of text per second (Google Benchmark's
// bytes_per_second, printed in units of 2^20 bytes).
//
//   cmake -S . -B build-bench -DPALMDOC_BUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release \
//         -DPALMDOC_BENCH_CORPUS=/path/to/kjv.txt
//   cmake --build build-bench -j && build-bench/bin/codec_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "palmdoc/decoder.h"
#include "palmdoc/encoder.h"

namespace {

std::string Load(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const std::string &Random() {
  static const std::string text = [] {
    std::mt19937 rng(1);
    std::string t(1 << 20, '\0');
    for (auto &c : t) c = static_cast<char>(rng());
    return t;
  }();
  return text;
}

const std::string &Repetitive() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < (4u << 20)) t += "All work and no play makes Jack a dull boy. ";
    return t;
  }();
  return text;
}

// The text with the "e" at every third byte written as Latin-1 e-acute:
// escape runs among literal runs and back-references, as in a French or
// German text.
std::string Accented(const std::string &text) {
  std::string t = text;
  for (size_t k = 0; k < t.size(); k += 3)
    if (t[k] == 'e') t[k] = static_cast<char>(0xE9);
  return t;
}

// Every 4096-byte chunk of the text, compressed.
std::vector<std::vector<uint8_t>> Records(const std::string &text) {
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> out(pd::EncodeBound(pd::kMaxChunk));
  for (size_t at = 0; at < text.size(); at += pd::kMaxChunk) {
    size_t n = std::min(pd::kMaxChunk, text.size() - at);
    size_t len =
        pd::EncodeChunk(reinterpret_cast<const uint8_t *>(text.data() + at), n, out.data());
    records.emplace_back(out.begin(), out.begin() + static_cast<long>(len));
  }
  return records;
}

void Compress(benchmark::State &state, const std::string &text) {
  std::vector<uint8_t> out(pd::EncodeBound(pd::kMaxChunk));
  size_t compressed = 0;
  for (auto _ : state) {
    compressed = 0;
    for (size_t at = 0; at < text.size(); at += pd::kMaxChunk) {
      size_t n = std::min(pd::kMaxChunk, text.size() - at);
      compressed +=
          pd::EncodeChunk(reinterpret_cast<const uint8_t *>(text.data() + at), n, out.data());
    }
    benchmark::DoNotOptimize(compressed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(text.size());
}

void Decompress(benchmark::State &state, const std::string &text) {
  auto records = Records(text);
  std::vector<uint8_t> out(pd::kDecodeCapacity + pd::kDecodeSlack);
  for (auto _ : state) {
    size_t total = 0;
    for (const auto &r : records) total += pd::DecodeRecordBytes(r.data(), r.size(), out.data());
    benchmark::DoNotOptimize(total);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // The figures mean something only on the real corpus: without it, stop
  // rather than measure something smaller.
  static const std::string bible = Load(PALMDOC_CORPUS);
  if (bible.empty()) {
    std::fprintf(stderr,
                 "codec_bench: cannot read the corpus '%s'; configure with "
                 "-DPALMDOC_BENCH_CORPUS=FILE (the King James text)\n",
                 PALMDOC_CORPUS);
    return 1;
  }
  static const std::string accented = Accented(bible);
  const struct {
    const char *name;
    const std::string &text;
  } inputs[] = {{"bible", bible},
                {"bible_accented", accented},
                {"random_1MiB", Random()},
                {"repetitive", Repetitive()}};
  for (const auto &in : inputs) {
    benchmark::RegisterBenchmark((std::string("Compress/") + in.name).c_str(), Compress, in.text)
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto &in : inputs) {
    benchmark::RegisterBenchmark((std::string("Decompress/") + in.name).c_str(), Decompress,
                                 in.text)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
