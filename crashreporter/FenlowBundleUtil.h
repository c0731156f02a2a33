#pragma once
// Keychain items and device identifiers of the reporter. The keychain is the settings' FenlowSecretStore; its
// failures come back as errors of "FenlowKeychainUtilsErrorDomain": -2000 a required argument is missing, -1999
// the item exists without data, any other code the store's own status. Nothing here throws.
// Class operations only; safe from any thread.
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

class FenlowSecretStore;
class FenlowModelBase;

class FenlowBundleUtil {
 public:
  static constexpr const char* kErrorDomain = "FenlowKeychainUtilsErrorDomain";
  static constexpr int kErrMissingArgument = -2000;
  static constexpr int kErrNoData = -1999;

  // The item's text, or nothing. An absent item gives nothing and leaves `error` cleared.
  static std::optional<std::string> getPasswordForUsername(FenlowSecretStore* store, const std::string* account,
                                                           const std::string* service, platform::Error* error);
  // Stores the text; with `updateExisting` false a different existing value is kept and the answer is true.
  static bool storeUsername(FenlowSecretStore* store, const std::string* account, const std::string* password,
                            const std::string* service, bool updateExisting, platform::Error* error);
  static bool deleteItemForUsername(FenlowSecretStore* store, const std::string* account,
                                    const std::string* service, platform::Error* error);

  // A new upper-case UUID text.
  static std::string createOpenUdid();
  // The model's "fenlow.openuuid", else the keychain's, else a new one stored in both (memory only in the model).
  static std::string getAnaOpenUdid(FenlowModelBase& model, FenlowSecretStore* store);
  // The model's "ana_norvid", else the keychain item of "orvane.mwk.analytics"; nothing when neither exists.
  static std::optional<std::string> getNorvid(FenlowModelBase& model, FenlowSecretStore* store);
};
