/*
 * Checks the codec from the single block up to whole files. Known word vectors pin the cipher
 * itself; the buffer tests then use it to check byte order, tails and padding, and the file tests
 * cover filtering, result codes and printed messages. Standard output is captured where messages
 * are expected, either to compare them or to keep them out of the test log.
 */
#include "kelvo/codec/model_codec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using nzface_tracking::EncryptionWrapper;

// Gives each file test an empty-handed start in a folder named after the process id, so test
// processes running at the same time do not share files.
class CodecFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kelvo_codec_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const auto p = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the caller uses the returned path.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::filesystem::path dir_;
};

TEST(Xtea, PublishedVectors) {
  // Words as the reference code takes them; the buffer form reads them little-endian.
  struct Vec {
    uint32_t key[4];
    uint32_t plain[2];
    uint32_t cipher[2];
  } vecs[] = {
      {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}, {0x41424344, 0x45464748}, {0x497DF3D0, 0x72612CB5}},
      {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}, {0x41414141, 0x41414141}, {0xE78F2D13, 0x744341D8}},
      {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}, {0x5A5B6E27, 0x8948D77F}, {0x41414141, 0x41414141}},
      {{0, 0, 0, 0}, {0x41424344, 0x45464748}, {0xA0390589, 0xF8B8EFA5}},
      {{0, 0, 0, 0}, {0x41414141, 0x41414141}, {0xED23375A, 0x821A8C2D}},
  };
  for (const auto& v : vecs) {
    // The cipher works in place, so a copy keeps the vector intact for the comparison after
    // deciphering.
    uint32_t block[2] = {v.plain[0], v.plain[1]};
    EncryptionWrapper::xtea_encipher(32, block, v.key);
    EXPECT_EQ(block[0], v.cipher[0]);
    EXPECT_EQ(block[1], v.cipher[1]);
    EncryptionWrapper::xtea_decipher(32, block, v.key);
    EXPECT_EQ(block[0], v.plain[0]);
    EXPECT_EQ(block[1], v.plain[1]);
  }
  EXPECT_EQ(EncryptionWrapper::GetBlockSize(), 8);
}

TEST(Xtea, BufferFormCiphersWholeBlocksAndLeavesTails) {
  const uint32_t key[4] = {1, 2, 3, 4};
  unsigned char buf[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  unsigned char orig[12];
  std::memcpy(orig, buf, 12);
  testing::internal::CaptureStdout();
  xtea_encipher_buffer(buf, 12, key);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "encode may not match decode\n");
  // Of 12 bytes only the first 8 form a block; the last 4 must come through unchanged.
  EXPECT_NE(std::memcmp(buf, orig, 8), 0);
  EXPECT_EQ(std::memcmp(buf + 8, orig + 8, 4), 0);
  // The first block is the little-endian reading of the words.
  uint32_t v[2] = {0x04030201, 0x08070605};
  EncryptionWrapper::xtea_encipher(32, v, key);
  // The lowest byte of the first word and the highest of the second fix the byte order at both
  // ends of the block.
  EXPECT_EQ(buf[0], v[0] & 0xFF);
  EXPECT_EQ(buf[7], v[1] >> 24);

  // Shorter than one block: the message still appears, but no byte may change.
  unsigned char small[5] = {1, 2, 3, 4, 5};
  testing::internal::CaptureStdout();
  xtea_encipher_buffer(small, 5, key);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "encode may not match decode\n");
  EXPECT_EQ(small[4], 5);
  EXPECT_EQ(small[0], 1);

  for (int len : {8, 16, 64, 4096}) {
    std::vector<unsigned char> data(static_cast<size_t>(len));
    // Multiplying by 7 gives 256 different byte values before the pattern repeats, so misplaced
    // bytes within a block would show.
    for (int i = 0; i < len; ++i) data[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + 3);
    const auto before = data;
    xtea_encipher_buffer(data.data(), len, key);
    xtea_decipher_buffer(data.data(), len, key);
    EXPECT_EQ(data, before) << len;
  }
}

TEST(Xtea, WrapperCiphersAPaddedTailBlock) {
  const uint32_t key[4] = {0xDEADBEEF, 1, 2, 3};
  unsigned char data[13];
  for (int i = 0; i < 13; ++i) data[i] = static_cast<unsigned char>(i + 1);
  // Builds what Do should produce for 13 bytes: the same data padded to 16, ciphered by the buffer
  // form and compared over the first 13 bytes.
  unsigned char expect[16] = {0};
  std::memcpy(expect, data, 8);
  std::memcpy(expect + 8, data + 8, 5);  // the tail block, zero-padded
  testing::internal::CaptureStdout();
  xtea_encipher_buffer(expect, 16, key);
  testing::internal::GetCapturedStdout();
  EncryptionWrapper w;
  w.Do(data, 13, true, key);
  EXPECT_EQ(std::memcmp(data, expect, 13), 0);
  // Whole blocks invert.
  w.Do(data, 8, false, key);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(data[i], i + 1);
}

TEST_F(CodecFiles, ReadFilePadsAndFilters) {
  std::string out;
  ASSERT_EQ(readFile(write("13", std::string(13, 'x')), out, false), 0);
  EXPECT_EQ(out, std::string(13, 'x') + std::string(3, '\0'));
  // Seven bytes are padded to 8, the newline and the quote go, and the 6 left (one of them
  // padding) round up to 8 again.
  ASSERT_EQ(readFile(write("f", std::string("ab\ncd\"e")), out, true), 0);
  // The explicit length keeps the zeros, at which a plain literal would end.
  EXPECT_EQ(out, std::string("abcde\0\0\0", 8));
  ASSERT_EQ(readFile(write("16", "0123456789abcdef"), out, true), 0);
  EXPECT_EQ(out, "0123456789abcdef");
  // Filtering can leave a whole block of padding behind the text.
  ASSERT_EQ(readFile(write("q", std::string("\"\"\"\"\"\"\"\"\"abc")), out, true), 0);
  // Twelve bytes padded to 16 lose 9 quotes; the 7 left fill one block.
  EXPECT_EQ(out.size(), 8u);

  testing::internal::CaptureStdout();
  EXPECT_EQ(readFile((dir_ / "none").string(), out, false), 1);
  EXPECT_EQ(readFile(write("empty", ""), out, false), 2);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("open file failed: "), std::string::npos);
  EXPECT_NE(log.find("open file length <= 0: "), std::string::npos);
  // Earlier calls left text in out, so this shows that a failed read clears it.
  EXPECT_TRUE(out.empty());
}

TEST_F(CodecFiles, EncodeThenDecodeGivesTheFilteredText) {
  const uint32_t key[4] = {11, 22, 33, 44};
  const std::string text = "net,\"data\" 1 3 12 12,\n,,1,\nReLU r 1 1 data o,";
  ASSERT_EQ(encodeFile(write("plain", text), (dir_ / "enc").string(), key), 0);
  std::string enc;
  ASSERT_EQ(readFile((dir_ / "enc").string(), enc, false), 0);
  EXPECT_EQ(enc.size() % 8, 0u);
  std::string dec;
  ASSERT_EQ(decodeFile((dir_ / "enc").string(), dec, key), 0);
  // The 45 bytes of text lose two quotes and two newlines, leaving 41. Padding brings the
  // deciphered result to 48, so 7 zeros follow.
  const std::string filtered = "net,data 1 3 12 12,,,1,ReLU r 1 1 data o,";
  ASSERT_GE(dec.size(), filtered.size());
  EXPECT_EQ(dec.substr(0, filtered.size()), filtered);
  EXPECT_EQ(dec.find_first_not_of('\0', filtered.size()), std::string::npos);

  testing::internal::CaptureStdout();
  EXPECT_EQ(decodeFile((dir_ / "none").string(), dec, key), 1);
  // Both layers report: readFile with a newline, decodeFile without one.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "open file failed: " + (dir_ / "none").string() + "\ndecodeFile::readFile failed");
  testing::internal::CaptureStdout();
  EXPECT_EQ(writeFile((dir_ / "w").string(), ""), 2);
  // The folder "no" does not exist and writeFile does not create it, so opening fails.
  EXPECT_EQ(writeFile((dir_ / "no" / "w").string(), "x"), 1);
  testing::internal::GetCapturedStdout();
}

}  // namespace
