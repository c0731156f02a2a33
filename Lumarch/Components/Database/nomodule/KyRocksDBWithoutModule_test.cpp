// Built into a folder with no lib/halcyra beside it, as a program would be installed without the store's module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyRocksDB.h"

namespace {

TEST(KyRocksDBWithoutModuleTest, NoDatabaseOpensAndEveryOpenSaysTheModuleIsMissing) {
  kytest::TempDir dir;
  const auto path = dir.path() / "db";
  for (int attempt = 0; attempt < 2; ++attempt) {
    platform::Error error;
    EXPECT_EQ(KyRocksDB::databaseAtPath(path.string(), &error), nullptr);
    EXPECT_EQ(error.domain, "KyRocksDB");
    EXPECT_NE(error.message.find("module is missing"), std::string::npos) << error.message;
    EXPECT_NE(error.message.find("libhalcyra-rocksdb.so"), std::string::npos) << error.message;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
