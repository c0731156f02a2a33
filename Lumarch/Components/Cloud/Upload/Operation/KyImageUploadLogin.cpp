/*
 * Gives upload operations their view of the account. current() hands out the login set for a test,
 * or else one shared adapter over the login manager. The adapter reads account state on the
 * caller's thread and sends renewal and logout to the main thread. Callers keep the shared_ptr
 * they got, so replacing the test login does not pull it away from a running operation.
 */
#include <mutex>

#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/Cloud/Upload/Operation/KyImageUploadOperation.h"
#include "platform/foundation/DispatchQueue.h"

namespace {

// The account as the login manager keeps it. Its renewal and logout belong on the main thread.
class KyLoginManagerUploadLogin : public KyImageUploadLogin {
 public:
  bool isLogin() override { return KyLoginManager::sharedManager().isLogin(); }
  bool tokenExpired() override { return KyLoginManager::sharedManager().tokenExpired(); }
  std::optional<Account> account() override {
    auto& manager = KyLoginManager::sharedManager();
    if (!manager.isLogin()) return std::nullopt;
    Account account;
    account.isWk = manager.isWkAccountLogin();
    account.openid = manager.openid();
    account.accessToken = manager.accessToken();
    account.unionid = manager.unionid();
    return account;
  }
  void refreshAccessToken(std::function<void(bool)> done) override {
    // The lambda is mutable so that done can be moved on to the manager. Just one of the two paths
    // below uses it.
    platform::DispatchQueue::main().async([done = std::move(done)]() mutable {
      auto& manager = KyLoginManager::sharedManager();
      // Logged out meanwhile: the manager would never answer, so answer here.
      if (!manager.isLogin()) {
        done(false);
        return;
      }
      manager.refreshAccessTokenWithCompletionHandler(std::move(done));
    });
  }
  void logoutAccount() override {
    // Returns after the logout has run, so the caller can rely on it.
    platform::DispatchQueue::runOnMainSync([] { KyLoginManager::sharedManager().logoutAccount(); });
  }
  void saveAlbumID(const std::string& albumID, const std::string& openid) override {
    KyAlbumIDStorage::sharedStorage().saveAlbumID(albumID, openid);
  }
};

std::mutex& loginMutex() {
  // Allocated and not freed, so an upload still running at process exit does not meet a destroyed
  // mutex.
  static auto* mu = new std::mutex;
  return *mu;
}

std::shared_ptr<KyImageUploadLogin>& testLogin() {
  static auto* login = new std::shared_ptr<KyImageUploadLogin>;
  return *login;
}

}  // namespace

std::shared_ptr<KyImageUploadLogin> KyImageUploadLogin::current() {
  {
    std::lock_guard<std::mutex> lock(loginMutex());
    if (testLogin()) return testLogin();
  }
  static const auto* manager = new std::shared_ptr<KyImageUploadLogin>(std::make_shared<KyLoginManagerUploadLogin>());
  return *manager;
}

void KyImageUploadLogin::setCurrentForTesting(std::shared_ptr<KyImageUploadLogin> login) {
  std::lock_guard<std::mutex> lock(loginMutex());
  testLogin() = std::move(login);
}
