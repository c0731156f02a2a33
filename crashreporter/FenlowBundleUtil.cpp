/*
 * Reads and writes account/service secrets through a FenlowSecretStore and derives the reporter's
 * identifiers from them. The secret operations check their pointers, call the store and turn a
 * nonzero status into a platform::Error, except that a read treats a missing item as an empty
 * answer without error. getAnaOpenUdid and getNorvid ask the model first and fall back to that
 * read. MemorySecretStore is an in-process store with its own mutex, separate from gUdidMutex,
 * which the identifier code takes and which is not recursive.
 */
#include "crashreporter/FenlowBundleUtil.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "crashreporter/FenlowDeviceUtil.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowSettings.h"

namespace {

// Keeps items only in memory, so they end with the object. Items are keyed by the pair of account
// and service; add refuses an existing pair and update an absent one, so a caller has to know
// which applies, as storeUsername finds out by reading first.
class MemorySecretStore : public FenlowSecretStore {
 public:
  int copy(const std::string& account, const std::string& service, std::optional<std::string>* data) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = items_.find({account, service});
    if (it == items_.end()) return kItemNotFound;
    if (data) *data = it->second;
    return 0;
  }
  int add(const std::string& account, const std::string& service, const std::string& data) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (items_.count({account, service})) return -25299;  // duplicate item
    items_[{account, service}] = data;
    return 0;
  }
  int update(const std::string& account, const std::string& service, const std::string& data) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = items_.find({account, service});
    if (it == items_.end()) return kItemNotFound;
    it->second = data;
    return 0;
  }
  int remove(const std::string& account, const std::string& service) override {
    std::lock_guard<std::mutex> lock(mu_);
    return items_.erase({account, service}) ? 0 : kItemNotFound;
  }

 private:
  std::mutex mu_;  // guards items_
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

void setError(platform::Error* error, int code) {
  if (error) *error = platform::Error(FenlowBundleUtil::kErrorDomain, code);
}

std::mutex gUdidMutex;  // the class lock of the identifier operations

}  // namespace

std::shared_ptr<FenlowSecretStore> makeMemorySecretStore() { return std::make_shared<MemorySecretStore>(); }

// The executable's file name serves as identifier and name too. For /opt/app/bin/tool all three
// are "tool" and resourcePath is /opt/app/bin; when the link cannot be read they are "unknown" and
// resourcePath is left at its default.
FenlowBundleInfo FenlowBundleInfo::fromRunningProcess() {
  FenlowBundleInfo b;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  b.executable = ec ? std::string("unknown") : exe.filename().string();
  b.identifier = b.executable;
  b.name = b.executable;
  if (!ec) b.resourcePath = exe.parent_path().string();
  return b;
}

std::optional<std::string> FenlowBundleUtil::getPasswordForUsername(FenlowSecretStore* store,
                                                                    const std::string* account,
                                                                    const std::string* service,
                                                                    platform::Error* error) {
  if (!account || !service || !store) {
    setError(error, kErrMissingArgument);
    return std::nullopt;
  }
  if (error) *error = platform::Error();
  std::optional<std::string> data;
  const int status = store->copy(*account, *service, &data);
  // The error was cleared above, so an empty answer with code 0 tells the caller that the item is
  // absent rather than unreadable; storeUsername relies on this to choose add.
  if (status == FenlowSecretStore::kItemNotFound) return std::nullopt;
  if (status != 0) {
    setError(error, status);
    return std::nullopt;
  }
  if (!data) {
    setError(error, kErrNoData);
    return std::nullopt;
  }
  return data;
}

bool FenlowBundleUtil::storeUsername(FenlowSecretStore* store, const std::string* account,
                                     const std::string* password, const std::string* service, bool updateExisting,
                                     platform::Error* error) {
  if (!account || !password || !service || !store) {
    setError(error, kErrMissingArgument);
    return false;
  }
  platform::Error readError;
  std::optional<std::string> current = getPasswordForUsername(store, account, service, &readError);
  // An item without data can be neither returned nor compared, so it is removed first; current is
  // empty then, and the code below adds a fresh item. A failed removal leaves its status in
  // readError and ends the call.
  if (readError.code == kErrNoData) {
    readError = platform::Error();
    deleteItemForUsername(store, account, service, &readError);
  }
  if (readError.code != 0) {
    if (error) *error = readError;
    return false;
  }
  if (error) *error = platform::Error();
  int status = 0;
  if (current) {
    if (!updateExisting || *current == *password) return true;
    status = store->update(*account, *service, *password);
  } else {
    status = store->add(*account, *service, *password);
  }
  if (status != 0) {
    setError(error, status);
    return false;
  }
  return true;
}

// An absent item counts as a failure here: kItemNotFound from remove reaches error and the answer
// is false.
bool FenlowBundleUtil::deleteItemForUsername(FenlowSecretStore* store, const std::string* account,
                                             const std::string* service, platform::Error* error) {
  if (!account || !service || !store) {
    setError(error, kErrMissingArgument);
    return false;
  }
  if (error) *error = platform::Error();
  const int status = store->remove(*account, *service);
  if (status != 0) {
    setError(error, status);
    return false;
  }
  return true;
}

std::string FenlowBundleUtil::createOpenUdid() {
  std::lock_guard<std::mutex> lock(gUdidMutex);
  return FenlowDeviceUtil::generateUUID();
}

std::string FenlowBundleUtil::getAnaOpenUdid(FenlowModelBase& model, FenlowSecretStore* store) {
  const std::string kAccount = "fenlow.openuuid", kService = "fenlow.service";
  std::string udid;
  {
    // The scope releases gUdidMutex before createOpenUdid, which locks it again; holding it across
    // that call would deadlock. The null error argument makes a failed read count as an absent
    // item.
    std::lock_guard<std::mutex> lock(gUdidMutex);
    if (auto v = model.getKeyString(kAccount)) return *v;
    if (auto v = getPasswordForUsername(store, &kAccount, &kService, nullptr)) return *v;
  }
  udid = createOpenUdid();
  storeUsername(store, &kAccount, &udid, &kService, true, nullptr);  // best effort, as the model keeps it too
  model.setKey(kAccount, udid);
  return udid;
}

std::optional<std::string> FenlowBundleUtil::getNorvid(FenlowModelBase& model, FenlowSecretStore* store) {
  const std::string kAccount = "fenlow.norvid", kService = "orvane.mwk.analytics";
  if (auto v = model.getKeyString("ana_norvid")) return v;
  return getPasswordForUsername(store, &kAccount, &kService, nullptr);
}
