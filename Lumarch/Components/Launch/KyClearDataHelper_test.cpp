// Wiping the face families from the key-value database, and removing only our own folders.
#include "Lumarch/Components/Launch/KyClearDataHelper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Lumarch/Components/Database/KyDatabaseManager.h"

namespace {

std::filesystem::path scratch(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  // The process id keeps test processes running at the same time apart; a folder left under a
  // reused id is emptied first.
  auto dir = std::filesystem::path(tmp ? tmp : "/tmp") / (std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(KyClearDataHelperTest, FaceWipeDeletesEveryKeyOfEachFamilyAndKeepsItsNeighbours) {
  const auto dir = scratch("halcyra-facewipe");
  {
    // The inner block closes the database before its folder is deleted.
    KyDatabaseManager db((dir / "db").string());
    // The first three fall in the range from "0" up to ":", the character after "9", whatever
    // their length; "-1" needs the second range, from "-" up to ".".
    const std::vector<std::string> numbers = {"0", "99999999", "123456789012", "-1"};
    for (const auto& prefix : KyClearDataHelper::faceKeyPrefixes())
      for (const auto& n : numbers) db.syncSetObject(platform::Value(std::string("x")), prefix + n);
    // Near misses: in "f_info_v2_x" the "x" sorts after ":", "face_cluster_key_photos" has "s"
    // where the prefix has "_", and "familiar_key" lacks the final underscore.
    const std::vector<std::string> kept = {"f_info_v3_5", "f_info_v2_x", "face_cluster_key_photos", "familiar_key",
                                           "exif_info_12", "tag7"};
    for (const auto& k : kept) db.syncSetObject(platform::Value(std::string("keep")), k);

    EXPECT_TRUE(KyClearDataHelper::wipeFaceResults(db));
    for (const auto& prefix : KyClearDataHelper::faceKeyPrefixes())
      for (const auto& n : numbers) EXPECT_TRUE(db.objectForKey(prefix + n).isNull()) << prefix + n;
    for (const auto& k : kept) EXPECT_EQ(db.objectForKey(k).stringValue(), "keep") << k;
  }
  std::filesystem::remove_all(dir);
}

TEST(KyClearDataHelperTest, OnlyOurOwnFoldersAreRemoved) {
  // Each path fails a different check or edge of one: "/com.orvane.halcyra" has the right name but
  // only one component, and the path with ".." also ends in an accepted name, so only the
  // component check refuses it.
  for (const char* refused : {"", "relative/com.orvane.halcyra", "/", "/com.orvane.halcyra", "/home/u/Pictures",
                              "/home/u/.local/share/../com.orvane.halcyra", "/home/u/.cache"})
    EXPECT_FALSE(KyClearDataHelper::isOwnDataFolder(refused)) << refused;
  EXPECT_TRUE(KyClearDataHelper::isOwnDataFolder("/home/u/.cache/com.orvane.halcyra"));

  // clearLocalData() really deletes, so all three bases must point into this folder before it is
  // called. The variables are read on each call, and a value counts only if it starts with "/".
  const auto home = scratch("halcyra-cleardata");
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  // The subfolder makes this a non-empty tree, which needs a recursive removal.
  std::filesystem::create_directories(home / "data/com.orvane.halcyra/trash");
  std::filesystem::create_directories(home / "cache/group.com.orvane.lumarch");
  std::filesystem::create_directories(home / "Pictures");
  std::ofstream(home / "Pictures/holiday.jpg") << "photo";
  std::filesystem::create_directories(home / "config");
  // A link named like ours that points at photos: only the link goes.
  std::filesystem::create_directory_symlink(home / "Pictures", home / "config/com.orvane.halcyra");

  const auto removed = KyClearDataHelper::clearLocalData();
  // Three bases times two names make six candidates; only the data folder, the cache folder and
  // the link exist, and absent ones are not reported.
  EXPECT_EQ(removed.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(home / "data/com.orvane.halcyra"));
  EXPECT_FALSE(std::filesystem::exists(home / "cache/group.com.orvane.lumarch"));
  // The photo survives because the link is recognised before the existence test, which would
  // follow it.
  EXPECT_TRUE(std::filesystem::exists(home / "Pictures/holiday.jpg"));
  EXPECT_TRUE(std::filesystem::exists(home / "data"));
  std::filesystem::remove_all(home);
}

}  // namespace
