#pragma once
// The one owner of the account login. At its least for now: nobody is ever logged in unless a test pretends an
// account.
//
// Threads: safe from any thread.
#include <cstdint>
#include <mutex>
#include <string>

// Posted on the main queue after the user logged out.
inline constexpr const char* KyNLogoutSuccess = "KyNLogoutSuccess";

class KyLoginManager {
 public:
  // Login states: nobody, the messaging service, the chat service.
  static constexpr std::int32_t kLoginStateNone = 0;
  static constexpr std::int32_t kLoginStateWk = 1;
  static constexpr std::int32_t kLoginStateTillo = 2;

  static KyLoginManager& sharedManager();
  // Sign-in is not set up in this build: the state stays 0 (logged out) unless a test sets an account.
  std::int32_t loginState() const;
  bool isLogin() const { return loginState() != kLoginStateNone; }
  // True when the login is the messaging service (account type 10), false for the chat service (20).
  bool isWkAccountLogin() const { return loginState() == kLoginStateWk; }
  // The logged-in user's id; empty without login.
  std::string openid() const { return {}; }
  // The nickname of the logged-in account; the empty string when logged out.
  std::string userNickname() const;

  // Test hook: pretends an account of that state and nickname is logged in (state 0 logs out).
  void setAccountForTesting(std::int32_t state, std::string nickname);

 private:
  mutable std::mutex mu_;  // guards the two members below
  std::int32_t loginState_ = kLoginStateNone;
  std::string nickname_;
};

