// Record compression and decompression, chunk by chunk as the export and the
// import do them. Inputs: the King James Bible (the shared corpus when it is
// there, else the bundled extract), 1 MiB of random bytes, a repetitive text.
//
//   cmake -S . -B build-bench -DPALMDOC_BUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench -j && build-bench/bench/codec_bench
#include <benchmark/benchmark.h>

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

const std::string &Bible() {
  static const std::string text = [] {
    std::string t = Load(PALMDOC_CORPUS);
    return t.empty() ? Load(PALMDOC_SAMPLE) : t;
  }();
  return text;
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

// Every 4096-byte chunk of the text, compressed.
std::vector<std::vector<uint8_t>> Records(const std::string &text) {
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> out(pd::EncodeBound(pd::kMaxChunk));
  for (size_t at = 0; at < text.size(); at += pd::kMaxChunk) {
    size_t n = std::min(pd::kMaxChunk, text.size() - at);
    size_t len = pd::EncodeChunk(reinterpret_cast<const uint8_t *>(text.data() + at), n, out.data());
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
      compressed += pd::EncodeChunk(reinterpret_cast<const uint8_t *>(text.data() + at), n,
                                    out.data());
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

BENCHMARK_CAPTURE(Compress, bible, Bible())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compress, random_1MiB, Random())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compress, repetitive, Repetitive())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decompress, bible, Bible())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decompress, random_1MiB, Random())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decompress, repetitive, Repetitive())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
