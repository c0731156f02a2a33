/*
 * Passes the crash reporter's secret calls on to the user's keychain, swapping the first two
 * arguments, since the reporter names the account first and the keychain the service.
 */
#include "Lumarch/Components/Launch/KyKeychainSecretStore.h"

#include "platform/security/Keychain.h"

int KyKeychainSecretStore::copy(const std::string& account, const std::string& service,
                                std::optional<std::string>* data) {
  std::string value;
  const int status = keychain_.copy(service, account, &value);
  // On failure `data` is left untouched, and a null `data` lets a caller ask for the status alone.
  if (status == 0 && data) *data = std::move(value);
  return status;
}

int KyKeychainSecretStore::add(const std::string& account, const std::string& service, const std::string& data) {
  return keychain_.add(service, account, data);
}

int KyKeychainSecretStore::update(const std::string& account, const std::string& service, const std::string& data) {
  return keychain_.update(service, account, data);
}

int KyKeychainSecretStore::remove(const std::string& account, const std::string& service) {
  return keychain_.remove(service, account);
}
