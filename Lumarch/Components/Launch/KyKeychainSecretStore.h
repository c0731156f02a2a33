#pragma once
// The crash reporter's keychain items (its device identifiers and payload keys) in the user's keychain
// (platform::security::Keychain), instead of the reporter's memory-only stand-in. Status codes pass through: the
// keychain's are the reporter's (0, -25300 missing, -25299 duplicate, others errors).
#include "crashreporter/FenlowSettings.h"

namespace platform::security {
class Keychain;
}

class KyKeychainSecretStore : public FenlowSecretStore {
 public:
  // `keychain` must outlive the store (the shared keychain lives for the process).
  explicit KyKeychainSecretStore(platform::security::Keychain& keychain) : keychain_(keychain) {}

  int copy(const std::string& account, const std::string& service, std::optional<std::string>* data) override;
  int add(const std::string& account, const std::string& service, const std::string& data) override;
  int update(const std::string& account, const std::string& service, const std::string& data) override;
  int remove(const std::string& account, const std::string& service) override;

 private:
  platform::security::Keychain& keychain_;
};
