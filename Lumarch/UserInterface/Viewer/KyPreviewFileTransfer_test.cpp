/*
 * Runs moves and copies on real files in a temporary home and checks both the error code and what
 * is left in the two folders. The fixture supplies a source folder with one photo and an empty
 * destination. Hooks stand in for conditions that are hard to arrange: another file system, a
 * write failing half-way, and a name appearing during the copy.
 */
#include "Lumarch/UserInterface/Viewer/KyPreviewFileTransfer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/system/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;

// Binary mode, here and in write, keeps the bytes as they are, so contents can be compared
// exactly.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

class KyPreviewFileTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = home_.home() / "photos";
    dst_ = home_.home() / "chosen";
    fs::create_directories(src_);
    fs::create_directories(dst_);
    photo_ = src_ / "a.jpg";
    // Larger than one copy block, so a failure can land in the middle.
    write(photo_, std::string(3 << 20, 'p'));
  }
  void TearDown() override {
    // The hooks are static in the transfer code and outlive the fixture, so they are cleared here
    // even when an assertion ended the test early; otherwise the next test would inherit them.
    KyPreviewFileTransfer::setRenameHookForTesting(nullptr);
    KyPreviewFileTransfer::setWriteHookForTesting(nullptr);
  }
  // Nothing but the expected names in the folder (no partial copies left behind).
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // directory_iterator gives no particular order, so the names are sorted before being compared
    // with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  platform::testing::TempHome home_;
  fs::path src_, dst_, photo_;
};

TEST_F(KyPreviewFileTransferTest, MoveAndCopyNeverReplaceAFileOfTheSameName) {
  write(dst_ / "a.jpg", "someone else's photo");
  platform::Error error;
  EXPECT_FALSE(KyPreviewFileTransfer::moveItem(photo_, dst_, &error));
  EXPECT_EQ(error.code, KyPreviewFileTransfer::kErrorExists);
  EXPECT_FALSE(KyPreviewFileTransfer::copyItem(photo_, dst_, &error));
  EXPECT_EQ(error.code, KyPreviewFileTransfer::kErrorExists);
  EXPECT_EQ(readAll(dst_ / "a.jpg"), "someone else's photo");
  EXPECT_EQ(readAll(photo_).size(), 3u << 20);
  // Into its own folder: refused, not replaced by itself.
  EXPECT_FALSE(KyPreviewFileTransfer::moveItem(photo_, src_, &error));
  // The folder is the photo's own parent, so prepare refuses before any rename or copy starts.
  EXPECT_FALSE(KyPreviewFileTransfer::copyItem(photo_, src_, &error));
  EXPECT_EQ(readAll(photo_).size(), 3u << 20);
}

TEST_F(KyPreviewFileTransferTest, MoveAndCopySucceed) {
  const std::string bytes = readAll(photo_);
  ASSERT_TRUE(KyPreviewFileTransfer::copyItem(photo_, dst_));
  EXPECT_EQ(readAll(dst_ / "a.jpg"), bytes);
  EXPECT_TRUE(fs::exists(photo_));
  // The copy has to go first, or the move below would be refused with kErrorExists.
  fs::remove(dst_ / "a.jpg");
  ASSERT_TRUE(KyPreviewFileTransfer::moveItem(photo_, dst_));
  EXPECT_EQ(readAll(dst_ / "a.jpg"), bytes);
  EXPECT_FALSE(fs::exists(photo_));
  EXPECT_EQ(names(dst_), std::vector<std::string>{"a.jpg"});
}

TEST_F(KyPreviewFileTransferTest, ACrossDeviceMoveRemovesTheSourceOnlyAfterACompleteCopy) {
  // The rename step now reports another file system each time, so the moves in this test take the
  // copy-then-remove path inside one temporary folder.
  KyPreviewFileTransfer::setRenameHookForTesting([](const fs::path&, const fs::path&) { return EXDEV; });
  const std::string bytes = readAll(photo_);
  // The copy fails half-way: the source stays, no partial file is left.
  KyPreviewFileTransfer::setWriteHookForTesting([](std::size_t soFar) { return soFar < (2u << 20); });
  platform::Error error;
  // With blocks of 1 MiB the hook accepts the first (1 MiB is below 2 MiB) and refuses the second
  // (2 MiB is not), so the 3 MiB copy breaks off before its end.
  EXPECT_FALSE(KyPreviewFileTransfer::moveItem(photo_, dst_, &error));
  EXPECT_EQ(error.code, KyPreviewFileTransfer::kErrorWrite);
  EXPECT_EQ(readAll(photo_), bytes);
  EXPECT_TRUE(names(dst_).empty());
  // A complete copy: the source goes.
  KyPreviewFileTransfer::setWriteHookForTesting(nullptr);
  ASSERT_TRUE(KyPreviewFileTransfer::moveItem(photo_, dst_, &error));
  EXPECT_EQ(readAll(dst_ / "a.jpg"), bytes);
  EXPECT_FALSE(fs::exists(photo_));
  // A name that appears while copying is not replaced either.
  write(photo_, bytes);
  // The hook runs after prepare has found the name free, so the refusal has to come from the final
  // link, not from the early check.
  KyPreviewFileTransfer::setWriteHookForTesting([&](std::size_t) {
    if (!fs::exists(dst_ / "b.jpg")) write(dst_ / "b.jpg", "arrived meanwhile");
    return true;
  });
  // The photo becomes b.jpg because a.jpg already sits in the destination from the move above and
  // would be refused early, before the hook could run.
  fs::rename(photo_, src_ / "b.jpg");
  EXPECT_FALSE(KyPreviewFileTransfer::moveItem(src_ / "b.jpg", dst_, &error));
  EXPECT_EQ(error.code, KyPreviewFileTransfer::kErrorExists);
  EXPECT_EQ(readAll(dst_ / "b.jpg"), "arrived meanwhile");
  EXPECT_EQ(readAll(src_ / "b.jpg"), bytes);
  // Just the two finished names: the temporary of the refused copy is gone too.
  EXPECT_EQ(names(dst_), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(KyPreviewFileTransferTest, AMissingSourceOrFolderFailsCleanly) {
  platform::Error error;
  EXPECT_FALSE(KyPreviewFileTransfer::moveItem(src_ / "none.jpg", dst_, &error));
  EXPECT_EQ(error.code, KyPreviewFileTransfer::kErrorSource);
  EXPECT_FALSE(KyPreviewFileTransfer::copyItem(photo_, home_.home() / "no-such-folder", &error));
  // The source is fine in these two calls, so the failure comes after prepare, and the photo must
  // survive it.
  EXPECT_FALSE(KyPreviewFileTransfer::moveItem(photo_, home_.home() / "no-such-folder", &error));
  EXPECT_TRUE(fs::exists(photo_));
}

}  // namespace
