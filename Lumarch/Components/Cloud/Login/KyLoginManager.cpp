#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"

KyLoginManager& KyLoginManager::sharedManager() {
  static KyLoginManager manager;
  return manager;
}

std::int32_t KyLoginManager::loginState() const {
  std::lock_guard<std::mutex> lock(mu_);
  return loginState_;
}

std::string KyLoginManager::userNickname() const {
  std::lock_guard<std::mutex> lock(mu_);
  return loginState_ == kLoginStateNone ? std::string() : nickname_;
}

void KyLoginManager::setAccountForTesting(std::int32_t state, std::string nickname) {
  std::lock_guard<std::mutex> lock(mu_);
  loginState_ = state;
  nickname_ = state == kLoginStateNone ? std::string() : std::move(nickname);
}

