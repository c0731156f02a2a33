// Replays a fuzz target's corpus through its harness, as a test in every build tree: each file of the named
// folders (or each named file), then a few deterministic variants of each (cut short at eight points, and with
// single bytes flipped at positions of a fixed sequence), so the error paths of a parser run on every build too.
// A harness that crashes, trips a sanitizer or hangs fails the test; one that finds no input fails it as well, so a
// moved or empty corpus cannot pass unnoticed. A harness that defines FuzzReplayAcceptedInputs (how many inputs it
// got through to the parser's far side: decoded, parsed, loaded) fails the test too when none of the corpus's own
// inputs did, so seeds that no longer reach what they were kept for cannot pass either.
//   <target>_replay DIR_OR_FILE...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" __attribute__((weak)) std::size_t FuzzReplayAcceptedInputs();

namespace {

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& arg) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  if (std::filesystem::is_directory(arg, ec)) {
    for (auto it = std::filesystem::recursive_directory_iterator(arg, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().filename().string().front() != '.') out.push_back(it->path());
    }
  } else if (std::filesystem::is_regular_file(arg, ec)) {
    out.push_back(arg);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void run(const std::vector<std::uint8_t>& bytes) {
  // A copy of exactly the input's size, so a read past its end is caught as it would be under the fuzzer.
  std::vector<std::uint8_t> copy(bytes);
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::size_t files = 0;
  std::size_t runs = 0;
  std::size_t accepted = 0;  // seeds (not variants) the harness counted as accepted
  std::uint32_t state = 0x9e3779b9u;  // fixed: every run replays the same variants
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int i = 1; i < argc; ++i) {
    for (const auto& path : inputsOf(argv[i])) {
      std::ifstream in(path, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ++files;
      const std::size_t before = FuzzReplayAcceptedInputs ? FuzzReplayAcceptedInputs() : 0;
      run(bytes);
      ++runs;
      if (FuzzReplayAcceptedInputs && FuzzReplayAcceptedInputs() > before) ++accepted;
      for (int cut = 1; cut < 8 && bytes.size() > 1; ++cut) {
        run(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * cut / 8)));
        ++runs;
      }
      for (int flip = 0; flip < 16 && !bytes.empty(); ++flip) {
        std::vector<std::uint8_t> changed(bytes);
        changed[next() % changed.size()] ^= std::uint8_t(1u << (next() % 8));
        run(changed);
        ++runs;
      }
    }
  }
  std::printf("replayed %zu inputs (%zu runs)\n", files, runs);
  if (files == 0) {
    std::fprintf(stderr, "no corpus input found\n");
    return 1;
  }
  if (FuzzReplayAcceptedInputs) {
    std::printf("%zu of %zu inputs accepted by the harness\n", accepted, files);
    if (accepted == 0) {
      std::fprintf(stderr, "no corpus input was accepted by the harness\n");
      return 1;
    }
  }
  return 0;
}
