// Bounded random mutation of valid descriptions and weight streams: every variant must come back with a code.
#include "kelvo/fuzz/model_fuzz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "kelvo/tests/test_net.h"

namespace kelvo {
namespace {

std::vector<std::string> seeds() {
  using test::WeightsBuilder;
  std::vector<std::string> out;
  auto add = [&](const std::string& desc, const std::string& weights) {
    std::string s = desc;
    s.push_back('\0');
    out.push_back(s + weights);
  };
  add(test::describe(1, 2, 6, 6, {"Convolution c 1 1 data a 1 2 3 3 3 1 1 1 1 1", "PReLU p 1 1 a a 0 0",
                                  "Pooling q 1 1 a b 0 2 2 2 2 0 0", "InnerProduct f 1 1 b o 4 1 0 1"}),
      WeightsBuilder()
          .conv("c", test::random_floats(54, 1), nullptr)
          .prelu("p", {0.1f, 0.2f, 0.3f})
          .inner_product("f", test::random_floats(4 * 27, 2), {0, 0, 0, 0})
          .bytes());
  add(test::describe(1, 3, 4, 4, {"BatchNorm b 1 1 data a 1 0.9 0.001", "Scale s 1 1 a a 1 1 0", "Split sp 1 2 a x y",
                                  "Eltwise e 2 1 x y z 1 2 1 -1", "Permute pe 1 1 z o 3 0 2 3"}),
      WeightsBuilder().batchnorm_ex("b", {1, 2, 3}, {1, 1, 1}, 1).scale("s", {1, 2, 3}, nullptr).bytes());
  add(test::describe(1, 1, 1, 1, {"Convolution loc 1 1 data l 1 1 8 1 1 1 1 0 0 1",
                                  "Convolution conf 1 1 data f 1 1 6 1 1 1 1 0 0 1",
                                  "PriorBox p 2 1 data data pr 0.4 0.9 0 0 1 0.1 0",
                                  "DetectionOutput d 3 1 l f pr o 3 1 0 0 2 -1 0.1 0.45 -1"}),
      WeightsBuilder()
          .conv("loc", std::vector<float>(8, 0.1f), nullptr)
          .conv("conf", std::vector<float>(6, 0.5f), nullptr)
          .bytes());
  add(test::describe(1, 2, 8, 8, {"Deconvolution d 1 1 data a 1 2 2 4 4 2 2 1 1 1", "Softmax s 1 1 a o",
                                  "Reshape r 1 1 a b 0 -1 2 0 -1", "Concat c 2 1 b b o2 1"}),
      WeightsBuilder().conv("d", test::random_floats(64, 3), nullptr).values("m", 42, {2}).bytes());
  return out;
}

// KELVO_FUZZ_INPUT=<file> replays one saved input; KELVO_FUZZ_DUMP=<file> saves each input before it runs, so a
// crash leaves the input that caused it behind; KELVO_FUZZ_SECONDS sets the length of the mutation run;
// KELVO_FUZZ_SEED_DIR=<dir> writes the seed inputs there (a corpus for the libFuzzer target).
TEST(ModelFuzz, RandomMutationsAlwaysReturnACode) {
  if (const char* path = std::getenv("KELVO_FUZZ_INPUT")) {
    std::ifstream in(path, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fuzz_model_input(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    return;
  }
  if (const char* dir = std::getenv("KELVO_FUZZ_SEED_DIR")) {
    // Seeds for the libFuzzer target's corpus.
    const auto all = seeds();
    for (size_t i = 0; i < all.size(); ++i)
      std::ofstream(std::string(dir) + "/seed" + std::to_string(i), std::ios::binary) << all[i];
  }
  const char* dump = std::getenv("KELVO_FUZZ_DUMP");
  const auto base = seeds();
  for (const auto& s : base)
    EXPECT_EQ(fuzz_model_input(reinterpret_cast<const uint8_t*>(s.data()), s.size()), kOk) << "seeds are valid";
  std::mt19937 rng(12345);
  // A fixed number of mutations, the same on every machine whatever its speed; longer runs by hand with
  // KELVO_FUZZ_SECONDS.
  const char* secs = std::getenv("KELVO_FUZZ_SECONDS");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(secs ? std::atoi(secs) : 0);
  constexpr int kRuns = 30000;
  const auto more = [&](int runs) { return secs ? std::chrono::steady_clock::now() < deadline : runs < kRuns; };
  int runs = 0;
  const char* tokens[] = {"-1", "0", "2147483647", "-2147483648", "99999", ",", " ", "1e30", "nan", "Convolution",
                          "Pooling_nhwc", "DetectionOutput", "ArbitraryDimensionSpp"};
  while (more(runs)) {
    std::string s = base[rng() % base.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const size_t at = rng() % s.size();
      switch (rng() % 6) {
        case 0: s[at] = static_cast<char>(rng()); break;
        case 1: s[at] ^= static_cast<char>(1u << (rng() % 8)); break;
        case 2: s.erase(at, 1 + rng() % 8); break;
        case 3: s.insert(at, tokens[rng() % (sizeof tokens / sizeof *tokens)]); break;
        case 4: s.resize(at); break;
        default: {
          // A 32-bit word of the weight stream set to an extreme.
          const uint32_t words[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 1u << 20};
          const uint32_t w = words[rng() % 5];
          for (int k = 0; k < 4 && at + static_cast<size_t>(k) < s.size(); ++k) s[at + static_cast<size_t>(k)] = static_cast<char>(w >> (8 * k));
        }
      }
    }
    if (dump) std::ofstream(dump, std::ios::binary | std::ios::trunc) << s;
    fuzz_model_input(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    ++runs;
  }
  EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace kelvo
