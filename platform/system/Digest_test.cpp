#include "platform/system/Digest.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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
