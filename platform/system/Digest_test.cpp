#include "platform/system/Digest.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/system/testsupport/TempHome.h"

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

}  // namespace
}  // namespace platform
