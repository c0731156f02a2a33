#include "platform/system/Digest.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/internal/Md5Lanes.h"
#include "platform/system/testsupport/TempHome.h"

extern "C" char** environ;

namespace platform {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(DigestTest, Md5OfBytesAndFilesAgree) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");

  TempDir dir;
  writeFile(dir.path() / "empty", "");
  EXPECT_EQ(md5HexOfFile(dir.path() / "empty"), "d41d8cd98f00b204e9800998ecf8427e");
  // Sizes around the 16 KiB read chunk.
  for (std::size_t size : {16383u, 16384u, 16385u, 100000u}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) & 0xff);
    writeFile(dir.path() / "f", bytes);
    EXPECT_EQ(md5HexOfFile(dir.path() / "f"), md5Hex(bytes)) << size;
  }
}

TEST(DigestTest, Md5FedInPiecesEqualsTheDigestOfTheWhole) {
  std::string bytes(100000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) & 0xff);
  // Pieces of one byte, of the MD5 block (64), off the block, and the whole at once; nothing fed at all.
  for (std::size_t piece : {1u, 63u, 64u, 65u, 16384u, 100000u}) {
    SCOPED_TRACE(piece);
    Md5Digest digest;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      digest.update(bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(digest.hexDigest(), md5Hex(bytes));
  }
  Md5Digest digest;
  digest.update(nullptr, 0);
  EXPECT_EQ(digest.hexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
  // A digest read starts the next one afresh.
  digest.update("The quick brown fox jumps over the lazy dog", 43);
  EXPECT_EQ(digest.hexDigest(), "9e107d9d372bb6826bd81d3542a419d6");
  // A copy goes on from the common start; the original is not changed by what the copy is fed.
  digest.update("The quick brown fox ", 20);
  Md5Digest copy(digest);
  copy.update("jumps over the lazy dog", 23);
  digest.update("jumps over the lazy dog.", 24);
  EXPECT_EQ(copy.hexDigest(), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(digest.hexDigest(), "e4d909c290d0fb1ca068ffaddf22cbd0");
}

// OpenSSL's one-shot MD5 of the bytes, apart from the code under test.
std::string oneShotMd5(const unsigned char* bytes, std::size_t length) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(bytes, length, md, &size, EVP_md5(), nullptr), 1);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 0xf];
  }
  return hex;
}

std::vector<unsigned char> randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<unsigned char> bytes(size);
  for (auto& b : bytes) b = static_cast<unsigned char>(generator());
  return bytes;
}

// Lengths around the block (64) and its last partial block (55, 56: the padding needs a block of its own), and
// long runs of whole and of partial blocks.
const std::vector<std::size_t> kLengths = {0, 1, 55, 56, 63, 64, 65, 127, 1000, 65536, 65536 + 3, (1u << 20) + 17};

// Digests fed side by side, one piece each per call until each has its bytes: every group size from one feed to
// more than the widest lanes, the digests' lengths unlike, their pieces in one call of unlike lengths (whole blocks
// or not), digests already done given empty pieces.
TEST(DigestTest, DigestsFedTogetherEqualTheOneShotDigest) {
  const auto pool = randomBytes((1u << 20) + 17 + 17 * 131, 20261220);
  for (const std::size_t piece : {std::size_t{65536}, std::size_t{4099}}) {
    for (std::size_t count = 1; count <= 17; ++count) {
      SCOPED_TRACE(::testing::Message() << count << " digests, pieces of about " << piece);
      std::vector<Md5Digest> digests(count);
      std::vector<std::size_t> length(count), fed(count, 0);
      for (std::size_t i = 0; i < count; ++i) length[i] = kLengths[(5 * i + count) % kLengths.size()];
      for (bool more = true; more;) {
        more = false;
        std::vector<Md5Digest::Feed> feeds;
        for (std::size_t i = 0; i < count; ++i) {
          const std::size_t want = piece + (i % 3 == 1 ? 64 : i % 3 == 2 ? 7 : 0);
          const std::size_t n = std::min(want, length[i] - fed[i]);
          feeds.push_back({&digests[i], n == 0 ? nullptr : pool.data() + 131 * i + fed[i], n});
          fed[i] += n;
          more = more || fed[i] < length[i];
        }
        Md5Digest::updateTogether(feeds.data(), feeds.size());
      }
      for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(digests[i].hexDigest(), oneShotMd5(pool.data() + 131 * i, length[i])) << "digest " << i
                                                                                          << " of " << length[i];
    }
  }
}

// Digests with part of a block buffered from update(), and copies of them, fed in the same call: each goes on from
// its own bytes so far.
TEST(DigestTest, DigestsFedTogetherGoOnFromPartialBlocksAndCopies) {
  const auto pool = randomBytes(3 * 65536, 7);
  for (const std::size_t start : {std::size_t{1}, std::size_t{37}, std::size_t{63}, std::size_t{64},
                                  std::size_t{100}}) {
    SCOPED_TRACE(::testing::Message() << start << " bytes first");
    constexpr std::size_t kCount = 9;
    std::vector<Md5Digest> originals(kCount);
    for (std::size_t i = 0; i < kCount; ++i) originals[i].update(pool.data() + i, start + i);
    std::vector<Md5Digest> copies(originals.begin(), originals.end());
    std::vector<Md5Digest::Feed> feeds;
    for (std::size_t i = 0; i < kCount; ++i) {
      feeds.push_back({&originals[i], pool.data() + i + start + i, 65536});
      feeds.push_back({&copies[i], pool.data() + 2 * 65536, 65536 - 64 * i});
    }
    Md5Digest::updateTogether(feeds.data(), feeds.size());
    for (std::size_t i = 0; i < kCount; ++i) {
      EXPECT_EQ(originals[i].hexDigest(), oneShotMd5(pool.data() + i, start + i + 65536)) << i;
      std::vector<unsigned char> joined(pool.begin() + i, pool.begin() + i + start + i);
      joined.insert(joined.end(), pool.begin() + 2 * 65536, pool.begin() + 2 * 65536 + 65536 - 64 * i);
      EXPECT_EQ(copies[i].hexDigest(), oneShotMd5(joined.data(), joined.size())) << i;
    }
  }
}

// One digest named in several feeds of one call (and more feeds than the widest lanes) is fed its pieces in order.
TEST(DigestTest, DigestNamedTwiceInOneCallIsFedItsPiecesInOrder) {
  const auto pool = randomBytes(40 * 4096, 11);
  std::vector<Md5Digest> digests(3);
  std::vector<Md5Digest::Feed> feeds;
  for (std::size_t k = 0; k < 40; ++k) feeds.push_back({&digests[k % 3], pool.data() + 4096 * k, 4096 - 5 * (k % 2)});
  Md5Digest::updateTogether(feeds.data(), feeds.size());
  for (std::size_t d = 0; d < 3; ++d) {
    std::vector<unsigned char> joined;
    for (std::size_t k = d; k < 40; k += 3)
      joined.insert(joined.end(), pool.begin() + 4096 * k, pool.begin() + 4096 * k + 4096 - 5 * (k % 2));
    EXPECT_EQ(digests[d].hexDigest(), oneShotMd5(joined.data(), joined.size())) << d;
  }
}

// The lanes count the message's bits in two words, as update() does: past 2^32 bits (512 MiB) the count carries.
TEST(DigestTest, DigestsFedTogetherCountBitsPastTheFirstWord) {
  const auto piece = randomBytes(1u << 20, 3);
  Md5Digest big;
  for (std::size_t i = 0; i < 511; ++i) big.update(piece.data(), piece.size());
  big.update(piece.data(), piece.size() - 65536);
  Md5Digest alone(big), other;
  const std::size_t across = 2 * 65536;
  Md5Digest::Feed feeds[] = {{&big, piece.data(), across}, {&other, piece.data() + 64, across}};
  Md5Digest::updateTogether(feeds, 2);
  alone.update(piece.data(), across);
  EXPECT_EQ(big.hexDigest(), alone.hexDigest());
  EXPECT_EQ(other.hexDigest(), oneShotMd5(piece.data() + 64, across));
}

// Each kernel's lanes against OpenSSL's block function: random states, the lanes' bytes apart and shared.
void expectKernelsMatchScalar(std::span<const md5lanes::Kernel> kernels) {
  const auto pool = randomBytes(md5lanes::kMaxLanes * 5 * 64 + 64, 99);
  std::mt19937 generator(5);
  for (const md5lanes::Kernel& kernel : kernels) {
    ASSERT_LE(kernel.lanes, md5lanes::kMaxLanes);
    for (const std::size_t blocks : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
      for (const bool shared : {false, true}) {
        SCOPED_TRACE(::testing::Message() << kernel.lanes << " lanes, " << blocks << " blocks"
                                          << (shared ? ", one run of bytes" : ""));
        std::vector<std::uint32_t> words(4 * kernel.lanes);
        for (auto& w : words) w = static_cast<std::uint32_t>(generator());
        std::vector<std::uint32_t> expected = words;
        std::vector<std::uint32_t*> states;
        std::vector<const unsigned char*> data;
        for (std::size_t l = 0; l < kernel.lanes; ++l) {
          states.push_back(&words[4 * l]);
          // Off the vectors' alignment: the lanes read their bytes unaligned.
          data.push_back(pool.data() + (shared ? 1 : 1 + l * 5 * 64));
          md5lanes::blocksScalar(&expected[4 * l], data.back(), blocks);
        }
        kernel.blocks(states.data(), data.data(), blocks);
        EXPECT_EQ(words, expected);
      }
    }
  }
}

TEST(Md5LanesTest, Sse2KernelsMatchTheScalarBlockFunction) { expectKernelsMatchScalar(md5lanes::sse2Kernels()); }

TEST(Md5LanesTest, Avx2KernelsMatchTheScalarBlockFunction) {
  if (!md5lanes::hasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
  expectKernelsMatchScalar(md5lanes::avx2Kernels());
}

TEST(DigestTest, UnreadableFileGivesNothing) {
  TempDir dir;
  Error error;
  EXPECT_FALSE(md5HexOfFile(dir.path() / "missing", &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_FALSE(md5HexOfFile(dir.path(), &error)) << "a folder has no bytes to digest";
  EXPECT_EQ(error.code, EISDIR);
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.jpg").c_str(), 0600), 0);
  EXPECT_FALSE(md5HexOfFile(dir.path() / "pipe.jpg", &error)) << "a pipe is refused, not waited on";
  EXPECT_EQ(error.code, EINVAL);
}

TEST(DigestTest, HmacSha256MatchesTheStandardVectors) {
  // RFC 4231's cases 1, 2, 3 and 6 (a key longer than the block is hashed first), and keys at the block's edge.
  struct Case {
    std::string key, message, mac;
  };
  const std::vector<Case> cases = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(64, 'k'), "", "83026a325aaee70e36cfe607536aa1054104ad1077c36134810d4ccded1ccd3b"},
      {std::string(65, 'k'), "x", "75092ca3ee2b307470c227697b42b3e65376aa3bae98fb5a1f7b7536daa9588a"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const Case& c : cases) {
    const auto mac = hmacSha256(c.key.data(), c.key.size(), c.message.data(), c.message.size());
    std::string hex;
    for (auto b : mac) {
      static constexpr char kHex[] = "0123456789abcdef";
      hex += kHex[b >> 4];
      hex += kHex[b & 0xf];
    }
    EXPECT_EQ(hex, c.mac) << "key of " << c.key.size() << " bytes, message of " << c.message.size();
  }
}

// The body of the exit test below, run only in a process of its own that the test starts (a forked copy of this
// executable would carry its other tests' threads' memory as leaks into the sanitizer's exit check).
constexpr const char* kExitChildVariable = "HALCYRA_DIGEST_EXIT_CHILD";
TEST(DigestExitChild, HashesWhileTheProcessExits) {
  if (std::getenv(kExitChildVariable) == nullptr) GTEST_SKIP() << "the exit test runs this in a process of its own";
  (void)md5Hex("first");  // sets OpenSSL up as the program does
  std::atomic<bool> hashing{false};
  std::thread([&hashing] {
    const std::string text(4096, 'x');
    for (;;) {
      (void)hmacSha256("key", 3, text.data(), text.size());
      (void)md5Hex(text);
      hashing = true;
    }
  }).detach();
  while (!hashing) std::this_thread::yield();
  std::exit(0);
}

// A process that ends while another of its threads is still hashing ends cleanly: OpenSSL's state is not freed
// under the hashing thread by an exit-time clean-up.
TEST(DigestTest, ExitWhileAnotherThreadHashesEndsCleanly) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  environment.push_back(std::string(kExitChildVariable) + "=1");
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe", filter = "--gtest_filter=DigestExitChild.HashesWhileTheProcessExits";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  for (int run = 0; run < 8; ++run) {
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << ": status " << status;
  }
}

}  // namespace
}  // namespace platform
