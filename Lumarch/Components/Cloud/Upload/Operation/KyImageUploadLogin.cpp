#include <mutex>

#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/Cloud/Upload/Operation/KyImageUploadOperation.h"
#include "platform/foundation/DispatchQueue.h"

namespace {

// The account as the login manager keeps it.
class KyLoginManagerUploadLogin : public KyImageUploadLogin {
 public:
  bool isLogin() override { return KyLoginManager::sharedManager().isLogin(); }
  bool tokenExpired() override { return false; }
  std::optional<Account> account() override {
    auto& manager = KyLoginManager::sharedManager();
    if (!manager.isLogin()) return std::nullopt;
    Account account;
    account.isWk = manager.isWkAccountLogin();
    account.openid = manager.openid();
    return account;
  }
  void refreshAccessToken(std::function<void(bool)> done) override {
    platform::DispatchQueue::main().async([done = std::move(done)] { done(false); });
  }
  void logoutAccount() override {}
  void saveAlbumID(const std::string&, const std::string&) override {}
};

std::mutex& loginMutex() {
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
