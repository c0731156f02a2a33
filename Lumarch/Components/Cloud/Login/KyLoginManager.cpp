#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

void KyWkAcount::registerClass() {}
std::string KyWkAcount::avatarURL() const { return {}; }
void KyWkAcount::encodeWithCoder(platform::KeyedArchiver&) const {}
bool KyWkAcount::initWithCoder(platform::KeyedUnarchiver&) { return true; }
void KyTilloAccount::registerClass() {}
std::string KyTilloAccount::avatarURL() const { return {}; }
void KyTilloAccount::encodeWithCoder(platform::KeyedArchiver&) const {}
bool KyTilloAccount::initWithCoder(platform::KeyedUnarchiver&) { return true; }

KyLoginManager::KyLoginManager() = default;

KyLoginManager& KyLoginManager::sharedManager() {
  static KyLoginManager manager;
  return manager;
}

std::int32_t KyLoginManager::loginState() const {
  std::lock_guard<std::mutex> lock(mu_);
  return loginState_;
}
bool KyLoginManager::isWkAccountLogin() const { return loginState() == kLoginStateWk; }
bool KyLoginManager::isTilloAccountLogin() const { return loginState() == kLoginStateTillo; }
std::shared_ptr<const KyWkAcount> KyLoginManager::wkAcount() const { return nullptr; }
std::shared_ptr<const KyTilloAccount> KyLoginManager::tilloAccount() const { return nullptr; }
std::shared_ptr<const platform::Coding> KyLoginManager::currentAccount() const { return nullptr; }
std::string KyLoginManager::currentAvatarURL() const { return {}; }
std::string KyLoginManager::userNickname() const {
  std::lock_guard<std::mutex> lock(mu_);
  return loginState_ == kLoginStateNone ? std::string() : (tilloAccount_ ? tilloAccount_->nickName : std::string());
}
std::string KyLoginManager::openid() const { return {}; }
std::string KyLoginManager::unionid() const { return {}; }
std::string KyLoginManager::accessToken() const { return {}; }
std::string KyLoginManager::refreshToken() const { return {}; }
int KyLoginManager::accountType() const { return 0; }
bool KyLoginManager::tokenExpiredInTimeInterval(double) const { return true; }
bool KyLoginManager::isWkLoginAvailable() const { return false; }
bool KyLoginManager::isTilloLoginAvailable() const { return false; }
std::string KyLoginManager::wkLoginPageURL() const { return {}; }
std::string KyLoginManager::wkRedirectURL() const { return {}; }
std::string KyLoginManager::tilloLoginPageURL(const std::string&) const { return {}; }
std::string KyLoginManager::tilloRedirectPrefix() const { return {}; }
std::string KyLoginManager::wkOAuthHost() const { return {}; }
std::string KyLoginManager::tilloOAuthHost() const { return {}; }
void KyLoginManager::doLoginWithWkAccessToken(const std::string&) {}
void KyLoginManager::getWkOpenidWithAccessToken(const std::string&, std::int64_t) {}
std::optional<std::string> KyLoginManager::convertStringToOpenId(const std::string&) { return std::nullopt; }
void KyLoginManager::getUserInfoWithAccessToken(const std::string&, std::int64_t, const std::string&) {}
void KyLoginManager::doLoginWithTilloCodeString(const std::string&) {}
void KyLoginManager::getTilloAccessTokenWithCode(const std::string&) {}
void KyLoginManager::getTilloUserInfoWithAccessToken(const std::string&, const std::string&, std::int64_t,
                                                     const std::string&) {}
void KyLoginManager::wkLoginWithWkAcount(const KyWkAcount&) {}
void KyLoginManager::tilloLoginWithTilloAccount(const KyTilloAccount&) {}
std::string KyLoginManager::newTilloLoginState() { return {}; }
void KyLoginManager::setWkAcount(const KyWkAcount&) {}
void KyLoginManager::setTilloAccount(const KyTilloAccount&) {}
void KyLoginManager::refreshAccessTokenWithCompletionHandler(Completion) {}
void KyLoginManager::refreshWkAccessTokenWithCompletionHandler(Completion) {}
void KyLoginManager::refreshTilloAccessTokenWithCompletionHandler(Completion) {}
void KyLoginManager::logoutAccount() {}

void KyLoginManager::setAccountForTesting(std::int32_t state, std::string nickname) {
  std::lock_guard<std::mutex> lock(mu_);
  loginState_ = state;
  wkAcount_.reset();
  tilloAccount_.reset();
  if (state == kLoginStateTillo) {
    tilloAccount_ = std::make_shared<KyTilloAccount>();
    tilloAccount_->nickName = std::move(nickname);
  }
}
void KyLoginManager::setClockForTesting(std::function<platform::Date()> clock) { clock_ = std::move(clock); }
void KyLoginManager::setKeychainForTesting(platform::security::Keychain* keychain) { keychain_ = keychain; }
void KyLoginManager::restoreForTesting() {}

KyAlbumIDStorage& KyAlbumIDStorage::sharedStorage() {
  static KyAlbumIDStorage storage;
  return storage;
}
void KyAlbumIDStorage::saveAlbumID(const std::string&, const std::string&) {}
std::optional<std::string> KyAlbumIDStorage::albumIDForOpenID(const std::string&) const { return std::nullopt; }
std::string KyAlbumIDStorage::keyForOpenID(const std::string& openID) { return "ky_upload_albumid_key_" + openID; }
