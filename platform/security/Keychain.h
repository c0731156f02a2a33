#pragma once
// The user's keychain: small secret items (tokens, identifiers), each named by a service and an account. No desktop
// keyring is used. All items live in one owner-only file (0600); each value is sealed with AES-256-GCM under a
// 256-bit key kept in a separate owner-only file, with the item's service and account as associated data, so a
// value moved to another item does not open. A MAC over the whole items file, under a key derived from the same
// key, detects any other change (items dropped, added or edited). The items file alone is useless without the key.
//
// Status codes follow the keychain's: 0 success, kItemNotFound (-25300), kDuplicateItem (-25299), kAuthFailed
// (-25293: a sealed value or the file does not check out: tampered, or another key), kDecode (-26275: the file is
// not a keychain file), kIO (-36: a file could not be read or written). Nothing here logs values.
//
// Safe from any thread, and between processes of the same user (a lock file serialises every read-modify-write).
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace platform::security {

class Keychain {
 public:
  static constexpr int kSuccess = 0;
  static constexpr int kItemNotFound = -25300;
  static constexpr int kDuplicateItem = -25299;
  static constexpr int kAuthFailed = -25293;
  static constexpr int kDecode = -26275;
  static constexpr int kIO = -36;
  static constexpr int kParam = -50;

  // Longest service, account and value, in bytes.
  static constexpr std::size_t kMaxNameBytes = 1024;
  static constexpr std::size_t kMaxValueBytes = 64 * 1024;
  // Longest items file read.
  static constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;

  // The user's keychain: items in $XDG_DATA_HOME/halcyra/keychain.db, the key in $XDG_CONFIG_HOME/halcyra/
  // keychain.key (apart, so that a copy of one folder does not carry both). Made on first use.
  static Keychain& shared();
  static std::filesystem::path defaultItemsFile();
  static std::filesystem::path defaultKeyFile();

  // A keychain over the given files (made, owner-only, when first written).
  Keychain(std::filesystem::path itemsFile, std::filesystem::path keyFile);
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  int copy(const std::string& service, const std::string& account, std::string* value);
  int add(const std::string& service, const std::string& account, const std::string& value);
  int update(const std::string& service, const std::string& account, const std::string& value);
  // add, or update when the item exists.
  int set(const std::string& service, const std::string& account, const std::string& value);
  int remove(const std::string& service, const std::string& account);

  // Test hook: signs the items file as it now stands with the file MAC of this keychain's key (as someone holding
  // the key file could), so that tests reach the per-item checks behind the file check.
  int signItemsFileForTesting();

  const std::filesystem::path& itemsFile() const { return itemsFile_; }
  const std::filesystem::path& keyFile() const { return keyFile_; }

 private:
  enum class Mode { kCopy, kAdd, kUpdate, kSet, kRemove };
  int run(Mode mode, const std::string& service, const std::string& account, const std::string& in, std::string* out);

  const std::filesystem::path itemsFile_, keyFile_;
  std::mutex mu_;  // serialises this process's operations (the lock file serialises processes)
};

}  // namespace platform::security
