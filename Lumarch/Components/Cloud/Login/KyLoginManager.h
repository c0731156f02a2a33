#pragma once
// The account login: the one owner of who is logged in, with the messaging service (OAuth 2 implicit grant in a web
// page) or the chat service (OAuth 2 authorisation code from a QR-code page). The login windows hand it the
// redirect; it runs the token and user requests, holds the current account record and its tokens, keeps the login
// across restarts, renews tokens and logs out, and announces login and logout on the default notification centre.
//
// Where things live:
//   - the key-value store (KyDatabaseManager): "PeloraAccountLoginState" (int32), "PeloraAccountLoginInfo" (the
//     account record archived WITHOUT its tokens), "PeloraAccountLoginViewForm" (int32, set once),
//     "ky_upload_albumid_key_<openid>" (KyAlbumIDStorage);
//   - the user's keychain (platform/security): the access token and the chat refresh token, one item per kind,
//     keyed by the account's OpenID. Tokens, codes and the app secret never reach the store, a file or a log.
// Hosts and app ids come from KyServiceSettings. A service whose login page host, API host, app id or site host is
// missing is off: its login does nothing and sends nothing (`isWkLoginAvailable`, `isTilloLoginAvailable`).
//
// Threads: the queries are safe from any thread (upload workers read openid, tokens and tokenExpired). The login
// steps, renewals and logout are called on the main thread; requests run on a global queue and every reply, state
// change and notification happens on the main queue.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/data/Coding.h"
#include "platform/foundation/Date.h"

namespace platform::security {
class Keychain;
}
class KyServiceSettings;
class KyDatabaseManager;

// Posted (nil object) on the main queue after a login, and when a saved login is restored.
inline constexpr const char* KyNLoginSuccess = "KyNLoginSuccess";
// Posted (nil object) on the main queue after a logout.
inline constexpr const char* KyNLogoutSuccess = "KyNLogoutSuccess";

// A messaging-service account. Archived under "KyWkAcount" with the keys "openid", "accessToken",
// "accessTokenExpireTime", "faceUrl", "nickName" (each only when set); secure coding.
class KyWkAcount : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyWkAcount";
  // Makes the class known to the unarchiver (idempotent, thread-safe).
  static void registerClass();

  std::string openIDString;
  std::string accessToken;
  std::optional<platform::Date> accessTokenExpireTime;
  std::string faceUrl;
  std::string nickName;

  // `faceUrl` with every backslash removed; empty when that is not an http(s) address.
  std::string avatarURL() const;

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }
};

// A chat-service account. Archived under "KyTilloAccount" with the keys "openID", "accessToken", "refreshToken",
// "nickname", "faceUrl", "unionID", "country", "province", "city", "language", "sex" (an integer),
// "accessTokenExpireTime", "refreshTokenExpireTime" (each only when set); secure coding.
class KyTilloAccount : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyTilloAccount";
  static void registerClass();

  std::string openID;
  std::string accessToken;
  std::string refreshToken;
  std::string nickName;
  std::string faceUrl;
  std::string unionID;
  std::string country, province, city, language;
  std::optional<std::int64_t> sex;
  std::optional<platform::Date> accessTokenExpireTime;
  std::optional<platform::Date> refreshTokenExpireTime;

  std::string avatarURL() const;

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }
};

class KyLoginManager {
 public:
  // Login states: nobody, the messaging service, the chat service.
  static constexpr std::int32_t kLoginStateNone = 0;
  static constexpr std::int32_t kLoginStateWk = 1;
  static constexpr std::int32_t kLoginStateTillo = 2;
  // Login-panel forms: the chat service alone, or both services.
  static constexpr std::int32_t kLoginViewFormTilloOnly = 1;
  static constexpr std::int32_t kLoginViewFormBoth = 2;

  // Store keys.
  static constexpr const char* kLoginStateKey = "PeloraAccountLoginState";
  static constexpr const char* kLoginInfoKey = "PeloraAccountLoginInfo";
  static constexpr const char* kLoginViewFormKey = "PeloraAccountLoginViewForm";
  static constexpr const char* kCumuloUserKey = "KyPeloraLoginCumuloUser";
  // Keychain services of the token items (the account is the OpenID).
  static constexpr const char* kAccessTokenService = "com.orvane.halcyra.login.accessToken";
  static constexpr const char* kRefreshTokenService = "com.orvane.halcyra.login.refreshToken";

  // Paths and lifetimes.
  static constexpr const char* kWkAuthorizePath = "/oauth2.0/show";
  static constexpr const char* kWkOpenIDPath = "/oauth2.0/me";
  static constexpr const char* kWkUserInfoPath = "/user/get_user_info";
  static constexpr const char* kTilloQRConnectPath = "/connect/qrconnect";
  static constexpr const char* kTilloAccessTokenPath = "/sns/oauth2/access_token";
  static constexpr const char* kTilloUserInfoPath = "/sns/userinfo";
  static constexpr const char* kTilloRefreshTokenPath = "/sns/oauth2/refresh_token";
  static constexpr double kWkRenewedTokenLifetime = 7776000;    // 90 days
  static constexpr double kTilloRefreshTokenLifetime = 2592000;  // 30 days from the login
  static constexpr double kTokenExpiryMargin = 600;

  // The shared manager; the first call restores the saved login from the key-value store, on the calling thread
  // (calls from other threads meanwhile wait for that restore). The program makes that first call on a background
  // queue once its first window is painted; a restored login is posted as KyNLoginSuccess.
  static KyLoginManager& sharedManager();
  // Whether the shared manager's restore has ended (then its state is the saved login's, or what came after).
  // Never makes the manager nor waits: a view made before may show the logged-out state and follow
  // KyNLoginSuccess.
  static bool sharedManagerRestored();

  // ---- Queries (cheap, no I/O, any thread) ----
  std::int32_t loginState() const;
  bool isLogin() const { return loginState() != kLoginStateNone; }
  bool isWkAccountLogin() const;     // a messaging record is held and the state is 1
  bool isTilloAccountLogin() const;  // a chat record is held and the state is 2
  // Copies of the current records (null when not logged in with that service).
  std::shared_ptr<const KyWkAcount> wkAcount() const;
  std::shared_ptr<const KyTilloAccount> tilloAccount() const;
  // The record of the service logged in (null when logged out).
  std::shared_ptr<const platform::Coding> currentAccount() const;
  // The avatar address of the current record; empty when logged out or it has none.
  std::string currentAvatarURL() const;
  // The nickname of the current record; the empty string when logged out.
  std::string userNickname() const;
  std::string openid() const;
  std::string unionid() const;  // empty for a messaging login
  std::string accessToken() const;
  std::string refreshToken() const;  // empty for a messaging login
  // The upload's account type: 10 for the messaging service, 20 for the chat service, 0 logged out.
  int accountType() const;
  bool tokenExpired() const { return tokenExpiredInTimeInterval(kTokenExpiryMargin); }
  // True when logged out, or the access token expires (or has no expiry) less than `seconds` from now.
  bool tokenExpiredInTimeInterval(double seconds) const;
  // Whether a service's login is configured (hosts, app id, site host); its login buttons are disabled otherwise.
  bool isWkLoginAvailable() const;
  bool isTilloLoginAvailable() const;

  // ---- The login pages (for the login windows) ----
  // The messaging authorisation page; empty when that login is off.
  std::string wkLoginPageURL() const;
  // "http://<site>/wklogin": a navigation to this followed by "?#" carries the token fragment.
  std::string wkRedirectURL() const;
  // The chat QR-code page carrying `state`; empty when that login is off.
  std::string tilloLoginPageURL(const std::string& state) const;
  // "https://<site>/?": a navigation beginning with this carries the chat code.
  std::string tilloRedirectPrefix() const;
  // The hosts the login pages may navigate to ("host" or "host:port"); empty when off.
  std::string wkOAuthHost() const;
  std::string tilloOAuthHost() const;

  // ---- Login steps (main thread) ----
  // The fragment of the messaging redirect ("access_token=...&expires_in=..."): starts the OpenID request.
  void doLoginWithWkAccessToken(const std::string& fragment);
  void getWkOpenidWithAccessToken(const std::string& accessToken, std::int64_t tokenExpireTimeInterval);
  // The OpenID inside the JSONP reply "callback( {...} )"; nothing when the reply has another shape.
  static std::optional<std::string> convertStringToOpenId(const std::string& reply);
  void getUserInfoWithAccessToken(const std::string& accessToken, std::int64_t expireTimeInterval,
                                  const std::string& openid);
  // The whole chat redirect URL: checks its state and starts the token request with its code.
  void doLoginWithTilloCodeString(const std::string& redirectURL);
  void getTilloAccessTokenWithCode(const std::string& code);
  void getTilloUserInfoWithAccessToken(const std::string& accessToken, const std::string& openId,
                                       std::int64_t accessTokenExpireTimeInterval, const std::string& refreshToken);
  // Logs a chat login out first; then, when nobody is logged in, makes the record current.
  void wkLoginWithWkAcount(const KyWkAcount& account);
  // Logs a messaging login out first; then, when nobody is logged in, makes the record current.
  void tilloLoginWithTilloAccount(const KyTilloAccount& account);
  // A fresh unpredictable state value for a chat login page; the last one issued is remembered. Empty (and none
  // remembered) when the system gives no random bytes.
  std::string newTilloLoginState();
  // The random bytes behind the login state (getrandom's contract); null: the system's own.
  using RandomSource = ssize_t (*)(void* buffer, std::size_t size);
  static void setRandomSourceForTesting(RandomSource source);
  // Make the record current (state 1 or 2) and store it (tokens into the keychain).
  void setWkAcount(const KyWkAcount& account);
  void setTilloAccount(const KyTilloAccount& account);

  // ---- Renewal and logout (main thread) ----
  using Completion = std::function<void(bool success)>;
  // Renews the token of the service logged in; when logged out nothing happens and `completion` is never called.
  // The completion runs on the main queue.
  void refreshAccessTokenWithCompletionHandler(Completion completion);
  void refreshWkAccessTokenWithCompletionHandler(Completion completion);
  void refreshTilloAccessTokenWithCompletionHandler(Completion completion);
  // Logs out whichever service is logged in, removes its record and tokens, and announces it (also when nobody was
  // logged in).
  void logoutAccount();

  // ---- Test hooks ----
  // Pretends an account of that state and nickname is logged in (state 0 logs out); memory only, no notification.
  void setAccountForTesting(std::int32_t state, std::string nickname, std::string faceUrl = {});
  // The clock read for every expiry (null: the wall clock).
  void setClockForTesting(std::function<platform::Date()> clock);
  // The keychain holding the tokens (null: the user's).
  void setKeychainForTesting(platform::security::Keychain* keychain);
  // Forgets everything in memory and restores from the store and keychain, as at a restart.
  void restoreForTesting();
  // Requests still awaiting their reply.
  int pendingRequestsForTesting() const { return pending_.load(); }

 private:
  KyLoginManager();
  KyLoginManager(const KyLoginManager&) = delete;
  KyLoginManager& operator=(const KyLoginManager&) = delete;

  struct Reply;
  void restore();
  platform::Date now() const;
  platform::security::Keychain& keychain() const;
  // GET `url` on a global queue; `done` runs on the main queue with the reply, or nothing on a transport, status,
  // content-type or JSON failure (logged with `failureLog` and the error's domain and code only). A raw reply is
  // not parsed.
  void get(const std::string& url, bool rawBody, const char* failureLog,
           std::function<void(const std::optional<Reply>&)> done);
  // Stores the record (archived without tokens) and the state; the tokens go into the keychain under `openid`, and
  // the items of `previousOpenid`, when another account held them, are removed.
  void storeRecord(const std::shared_ptr<platform::Coding>& archived, std::int32_t state,
                   const std::string& previousOpenid, const std::string& openid, const std::string& accessToken,
                   const std::string& refreshToken);
  void removeTokens(const std::string& openid);
  // Forgets the login in memory and removes its stored record, state and tokens.
  void clearLoginAndStore();

  mutable std::mutex mu_;  // guards the members below
  std::int32_t loginState_ = kLoginStateNone;
  std::shared_ptr<KyWkAcount> wkAcount_;
  std::shared_ptr<KyTilloAccount> tilloAccount_;
  std::string openid_, unionid_, accessToken_, refreshToken_;
  std::string tilloLoginState_;
  std::function<platform::Date()> clock_;
  platform::security::Keychain* keychain_ = nullptr;
  std::atomic<int> pending_{0};
};

// The last cloud album id of each account, under "ky_upload_albumid_key_<openid>".
class KyAlbumIDStorage {
 public:
  static KyAlbumIDStorage& sharedStorage();
  // Stores asynchronously; an empty OpenID or album id stores nothing.
  void saveAlbumID(const std::string& albumID, const std::string& openID);
  std::optional<std::string> albumIDForOpenID(const std::string& openID) const;
  static std::string keyForOpenID(const std::string& openID);
};
