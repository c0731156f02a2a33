#include "Lumarch/Components/Launch/KyKeychainSecretStore.h"

#include <gtest/gtest.h>

#include "crashreporter/FenlowBundleUtil.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/security/Keychain.h"

// The reporter's own keychain calls go to the user's keychain and outlive the run; a missing item reads as none.
TEST(KyKeychainSecretStoreTest, TheReportersItemsPersistInTheKeychain) {
  platform::testing::TempDir dir;
  const auto items = dir.path() / "data/keychain.db", key = dir.path() / "config/keychain.key";
  const std::string service = "com.fenlow.keys", account = "encKey", secret = "AbCdEfGh";
  {
    platform::security::Keychain keychain(items, key);
    KyKeychainSecretStore store(keychain);
    platform::Error error;
    EXPECT_FALSE(FenlowBundleUtil::getPasswordForUsername(&store, &account, &service, &error).has_value());
    EXPECT_TRUE(FenlowBundleUtil::storeUsername(&store, &account, &secret, &service, true, &error));
    const std::string renewed = "HgFeDcBa";
    EXPECT_TRUE(FenlowBundleUtil::storeUsername(&store, &account, &renewed, &service, true, &error));
  }
  platform::security::Keychain later(items, key);
  KyKeychainSecretStore store(later);
  EXPECT_EQ(FenlowBundleUtil::getPasswordForUsername(&store, &account, &service, nullptr), "HgFeDcBa");
  std::optional<std::string> data;
  EXPECT_EQ(store.copy(account, "another.service", &data), FenlowSecretStore::kItemNotFound);
  EXPECT_EQ(store.remove(account, service), 0);
  EXPECT_EQ(store.copy(account, service, &data), FenlowSecretStore::kItemNotFound);
}
