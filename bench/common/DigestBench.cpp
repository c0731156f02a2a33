// MD5's speed in MB/s: update() on one stream of 64 KiB pieces, and updateTogether() on 1 to 16 streams each fed a
// 64 KiB piece a call (as the duplicate finder reads its groups' files), also with pieces of unlike lengths; and
// md5Hex of a short text (the duplicate finder's group marks).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/system/Digest.h"

namespace {

constexpr std::size_t kPiece = 65536;
constexpr std::size_t kMaxStreams = 16;

const std::vector<unsigned char>& bytes() {
  static const std::vector<unsigned char> b = [] {
    std::mt19937 generator(42);
    std::vector<unsigned char> out(kMaxStreams * kPiece);
    for (auto& c : out) c = static_cast<unsigned char>(generator());
    return out;
  }();
  return b;
}

void reportMBs(benchmark::State& state, double bytesPerIteration) {
  state.counters["MB_s"] = benchmark::Counter(bytesPerIteration * static_cast<double>(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_Md5Update_OneStream(benchmark::State& state) {
  platform::Md5Digest digest;
  const auto& b = bytes();
  for (auto _ : state) digest.update(b.data(), kPiece);
  benchmark::DoNotOptimize(digest.hexDigest());
  reportMBs(state, kPiece);
}
BENCHMARK(BM_Md5Update_OneStream);

// range(0) streams; range(1) 0: every piece 64 KiB, 1: stream i's piece 64 KiB less i KiB and 5 bytes.
void BM_Md5UpdateTogether(benchmark::State& state) {
  const auto streams = static_cast<std::size_t>(state.range(0));
  const bool uneven = state.range(1) != 0;
  std::vector<platform::Md5Digest> digests(streams);
  std::vector<platform::Md5Digest::Feed> feeds;
  double total = 0;
  for (std::size_t i = 0; i < streams; ++i) {
    const std::size_t length = uneven ? kPiece - i * 1024 - 5 * (i % 2) : kPiece;
    feeds.push_back({&digests[i], bytes().data() + i * kPiece, length});
    total += static_cast<double>(length);
  }
  for (auto _ : state) platform::Md5Digest::updateTogether(feeds.data(), feeds.size());
  for (auto& d : digests) benchmark::DoNotOptimize(d.hexDigest());
  reportMBs(state, total);
}
BENCHMARK(BM_Md5UpdateTogether)
    ->ArgsProduct({{1, 2, 3, 4, 6, 8, 10, 12, 16}, {0}})
    ->Args({8, 1})
    ->Args({16, 1});

void BM_Md5Hex_ShortText(benchmark::State& state) {
  const std::string text = "/home/user/Pictures/2026/IMG_0001.JPG|4183920|1734652800";
  for (auto _ : state) benchmark::DoNotOptimize(platform::md5Hex(text));
}
BENCHMARK(BM_Md5Hex_ShortText);

}  // namespace
