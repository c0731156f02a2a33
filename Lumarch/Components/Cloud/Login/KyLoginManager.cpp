#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <rapidjson/document.h>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "platform/foundation/IntegerFromReal.h"
#include "platform/foundation/StartOnce.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpClient.h"
#include "platform/security/Keychain.h"

namespace {

constexpr std::int64_t kReportProtocol = 9200;
constexpr std::int64_t kReportWkLogin = 901;
constexpr std::int64_t kReportLogout = 903;
constexpr const char* kAlbumIDKeyPrefix = "ky_upload_albumid_key_";
constexpr const char* kLoginErrorDomain = "KyLoginManager";
constexpr std::int64_t kUnacceptableContentType = -1016;
constexpr std::int64_t kUnreadableReply = 3840;

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

void removeAll(std::string& s, const std::string& what) {
  if (what.empty()) return;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const auto at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

// RFC 3986 unreserved characters stay; everything else is %XX.
std::string percentEncode(const std::string& s) {
  std::string out;
  for (const unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string percentDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

std::string query(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out;
  for (const auto& [key, value] : items) {
    out += out.empty() ? "?" : "&";
    out += key + "=" + percentEncode(value);
  }
  return out;
}

// The leading decimal integer of `s` (0 when there is none), as the services' texts are read.
std::int64_t integerValue(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }

std::string avatarOf(const std::string& faceUrl) {
  std::string url = faceUrl;
  removeAll(url, "\\");
  if (!startsWith(url, "https://") && !startsWith(url, "http://")) return {};
  return url;
}

const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject()) return nullptr;
  const auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

std::optional<std::string> stringMember(const rapidjson::Value& object, const char* key) {
  const auto* v = member(object, key);
  if (!v || !v->IsString()) return std::nullopt;
  return std::string(v->GetString(), v->GetStringLength());
}

// A number, or a text holding one, as an integer.
std::optional<std::int64_t> integerMember(const rapidjson::Value& object, const char* key) {
  const auto* v = member(object, key);
  if (!v) return std::nullopt;
  if (v->IsInt64()) return v->GetInt64();
  // A number past the 64-bit range is no integer.
  if (v->IsDouble()) return platform::integerFromReal<std::int64_t>(v->GetDouble());
  if (v->IsString()) return integerValue(v->GetString());
  return std::nullopt;
}

void post(const char* name) {
  platform::DispatchQueue::main().async([name] { platform::NotificationCenter::defaultCenter().post(name); });
}

KyServiceSettings& settings() { return KyServiceSettings::sharedInstance(); }

}  // namespace

// ---- Account records ----

void KyWkAcount::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] { platform::CodingRegistry::registerClass<KyWkAcount>(kClassName); });
}

std::string KyWkAcount::avatarURL() const { return avatarOf(faceUrl); }

void KyWkAcount::encodeWithCoder(platform::KeyedArchiver& coder) const {
  if (!openIDString.empty()) coder.encodeString(openIDString, "openid");
  if (!accessToken.empty()) coder.encodeString(accessToken, "accessToken");
  if (accessTokenExpireTime) coder.encodeDate(*accessTokenExpireTime, "accessTokenExpireTime");
  if (!faceUrl.empty()) coder.encodeString(faceUrl, "faceUrl");
  if (!nickName.empty()) coder.encodeString(nickName, "nickName");
}

bool KyWkAcount::initWithCoder(platform::KeyedUnarchiver& coder) {
  openIDString = coder.decodeString("openid").value_or("");
  accessToken = coder.decodeString("accessToken").value_or("");
  accessTokenExpireTime = coder.decodeDate("accessTokenExpireTime");
  faceUrl = coder.decodeString("faceUrl").value_or("");
  nickName = coder.decodeString("nickName").value_or("");
  return true;
}

void KyTilloAccount::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] { platform::CodingRegistry::registerClass<KyTilloAccount>(kClassName); });
}

std::string KyTilloAccount::avatarURL() const { return avatarOf(faceUrl); }

void KyTilloAccount::encodeWithCoder(platform::KeyedArchiver& coder) const {
  const std::pair<const std::string*, const char*> strings[] = {
      {&openID, "openID"},   {&accessToken, "accessToken"}, {&refreshToken, "refreshToken"},
      {&nickName, "nickname"}, {&faceUrl, "faceUrl"},       {&unionID, "unionID"},
      {&country, "country"}, {&province, "province"},       {&city, "city"},
      {&language, "language"}};
  for (const auto& [value, key] : strings)
    if (!value->empty()) coder.encodeString(*value, key);
  if (sex) coder.encodeInt64(*sex, "sex");
  if (accessTokenExpireTime) coder.encodeDate(*accessTokenExpireTime, "accessTokenExpireTime");
  if (refreshTokenExpireTime) coder.encodeDate(*refreshTokenExpireTime, "refreshTokenExpireTime");
}

bool KyTilloAccount::initWithCoder(platform::KeyedUnarchiver& coder) {
  const std::pair<std::string*, const char*> strings[] = {
      {&openID, "openID"},   {&accessToken, "accessToken"}, {&refreshToken, "refreshToken"},
      {&nickName, "nickname"}, {&faceUrl, "faceUrl"},       {&unionID, "unionID"},
      {&country, "country"}, {&province, "province"},       {&city, "city"},
      {&language, "language"}};
  for (const auto& [value, key] : strings) *value = coder.decodeString(key).value_or("");
  sex.reset();
  if (coder.containsValueForKey("sex")) sex = coder.decodeInt64("sex");
  accessTokenExpireTime = coder.decodeDate("accessTokenExpireTime");
  refreshTokenExpireTime = coder.decodeDate("refreshTokenExpireTime");
  return true;
}

// ---- The manager ----

struct KyLoginManager::Reply {
  std::string body;
  std::shared_ptr<rapidjson::Document> json;  // null for a raw reply
};

KyLoginManager::KyLoginManager() {
  KyWkAcount::registerClass();
  KyTilloAccount::registerClass();
}

namespace {
platform::StartOnce& sharedManagerRestore() {
  static platform::StartOnce once;
  return once;
}
}  // namespace

KyLoginManager& KyLoginManager::sharedManager() {
  // Made first, restored after: the restore posts the login, and its observers ask for the manager again.
  static KyLoginManager manager;
  sharedManagerRestore().run([] { manager.restore(); });
  return manager;
}

bool KyLoginManager::sharedManagerRestored() { return sharedManagerRestore().hasStarted(); }

platform::Date KyLoginManager::now() const {
  std::function<platform::Date()> clock;
  {
    std::lock_guard<std::mutex> lock(mu_);
    clock = clock_;
  }
  return clock ? clock() : platform::Date::now();
}

platform::security::Keychain& KyLoginManager::keychain() const {
  std::lock_guard<std::mutex> lock(mu_);
  return keychain_ ? *keychain_ : platform::security::Keychain::shared();
}

// ---- Queries ----

std::int32_t KyLoginManager::loginState() const {
  std::lock_guard<std::mutex> lock(mu_);
  return loginState_;
}

bool KyLoginManager::isWkAccountLogin() const {
  std::lock_guard<std::mutex> lock(mu_);
  return wkAcount_ && loginState_ == kLoginStateWk;
}

bool KyLoginManager::isTilloAccountLogin() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tilloAccount_ && loginState_ == kLoginStateTillo;
}

std::shared_ptr<const KyWkAcount> KyLoginManager::wkAcount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return wkAcount_ ? std::make_shared<KyWkAcount>(*wkAcount_) : nullptr;
}

std::shared_ptr<const KyTilloAccount> KyLoginManager::tilloAccount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tilloAccount_ ? std::make_shared<KyTilloAccount>(*tilloAccount_) : nullptr;
}

std::shared_ptr<const platform::Coding> KyLoginManager::currentAccount() const {
  if (isWkAccountLogin()) return wkAcount();
  if (isTilloAccountLogin()) return tilloAccount();
  return nullptr;
}

std::string KyLoginManager::currentAvatarURL() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (loginState_ == kLoginStateWk && wkAcount_) return wkAcount_->avatarURL();
  if (loginState_ == kLoginStateTillo && tilloAccount_) return tilloAccount_->avatarURL();
  return {};
}

std::string KyLoginManager::userNickname() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (loginState_ == kLoginStateWk && wkAcount_) return wkAcount_->nickName;
  if (loginState_ == kLoginStateTillo && tilloAccount_) return tilloAccount_->nickName;
  return {};
}

std::string KyLoginManager::openid() const {
  std::lock_guard<std::mutex> lock(mu_);
  return openid_;
}

std::string KyLoginManager::unionid() const {
  std::lock_guard<std::mutex> lock(mu_);
  return unionid_;
}

std::string KyLoginManager::accessToken() const {
  std::lock_guard<std::mutex> lock(mu_);
  return accessToken_;
}

std::string KyLoginManager::refreshToken() const {
  std::lock_guard<std::mutex> lock(mu_);
  return refreshToken_;
}

int KyLoginManager::accountType() const {
  switch (loginState()) {
    case kLoginStateWk: return 10;
    case kLoginStateTillo: return 20;
    default: return 0;
  }
}

bool KyLoginManager::tokenExpiredInTimeInterval(double seconds) const {
  std::optional<platform::Date> expiry;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (loginState_ == kLoginStateNone) return true;
    if (loginState_ == kLoginStateWk && wkAcount_) expiry = wkAcount_->accessTokenExpireTime;
    if (loginState_ == kLoginStateTillo && tilloAccount_) expiry = tilloAccount_->accessTokenExpireTime;
  }
  if (!expiry) return true;
  return expiry->timeIntervalSince(now()) < seconds;
}

bool KyLoginManager::isWkLoginAvailable() const {
  auto& s = settings();
  return s.isServiceOn(KyServiceSettings::kWkOAuthHost) && s.isServiceOn(KyServiceSettings::kWkApiHost) &&
         !s.value(KyServiceSettings::kLoginWkAppID).empty() && !s.host(KyServiceSettings::kLoginSiteHost).empty();
}

bool KyLoginManager::isTilloLoginAvailable() const {
  auto& s = settings();
  return s.isServiceOn(KyServiceSettings::kTilloOAuthHost) && s.isServiceOn(KyServiceSettings::kTilloApiHost) &&
         !s.value(KyServiceSettings::kLoginTilloAppID).empty() && !s.host(KyServiceSettings::kLoginSiteHost).empty();
}

// ---- Login pages ----

std::string KyLoginManager::wkRedirectURL() const {
  const std::string site = settings().host(KyServiceSettings::kLoginSiteHost);
  return site.empty() ? std::string() : "http://" + site + "/wklogin";
}

std::string KyLoginManager::wkLoginPageURL() const {
  if (!isWkLoginAvailable()) return {};
  auto& s = settings();
  return s.serviceURL(KyServiceSettings::kWkOAuthHost, kWkAuthorizePath) +
         query({{"which", "Login"},
                {"display", "pc"},
                {"client_id", s.value(KyServiceSettings::kLoginWkAppID)},
                {"response_type", "token"},
                {"scope", "all"},
                {"redirect_uri", wkRedirectURL()}});
}

std::string KyLoginManager::tilloRedirectPrefix() const {
  const std::string site = settings().host(KyServiceSettings::kLoginSiteHost);
  return site.empty() ? std::string() : "https://" + site + "/?";
}

std::string KyLoginManager::tilloLoginPageURL(const std::string& state) const {
  if (!isTilloLoginAvailable()) return {};
  auto& s = settings();
  return s.serviceURL(KyServiceSettings::kTilloOAuthHost, kTilloQRConnectPath) +
         query({{"appid", s.value(KyServiceSettings::kLoginTilloAppID)},
                {"redirect_uri", "https://" + s.host(KyServiceSettings::kLoginSiteHost)},
                {"response_type", "code"},
                {"scope", "snsapi_login"},
                {"state", state}}) +
         "#tillo_redirect";
}

std::string KyLoginManager::wkOAuthHost() const {
  return isWkLoginAvailable() ? settings().host(KyServiceSettings::kWkOAuthHost) : std::string();
}

std::string KyLoginManager::tilloOAuthHost() const {
  return isTilloLoginAvailable() ? settings().host(KyServiceSettings::kTilloOAuthHost) : std::string();
}

// ---- Requests ----

void KyLoginManager::get(const std::string& url, bool rawBody, const char* failureLog,
                         std::function<void(const std::optional<Reply>&)> done) {
  ++pending_;
  const std::string anchors = settings().value(KyServiceSettings::kTrustAnchorsFile);
  platform::DispatchQueue::global().async([this, url, rawBody, failureLog, anchors, done = std::move(done)] {
    platform::net::HttpRequest request;
    request.url = url;
    platform::net::HttpOptions options;
    options.trustAnchorsFile = anchors;
    options.maxResponseBytes = 1u << 20;
    options.timeoutMs = 60000;
    platform::Error error;
    std::optional<Reply> reply;
    if (auto response = platform::net::HttpClient::send(request, options, &error)) {
      std::string type = response->header("content-type");
      type = type.substr(0, type.find(';'));
      type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }),
                 type.end());
      std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
      const bool accepted = type == "application/json" || type == "text/json" || type == "text/html" ||
                            (!rawBody && type == "text/plain");
      if (!accepted) {
        error = platform::Error(kLoginErrorDomain, kUnacceptableContentType);
      } else if (rawBody) {
        reply = Reply{std::move(response->body), nullptr};
      } else {
        auto json = std::make_shared<rapidjson::Document>();
        json->Parse(response->body.data(), response->body.size());
        if (json->HasParseError())
          error = platform::Error(kLoginErrorDomain, kUnreadableReply);
        else
          reply = Reply{{}, std::move(json)};
      }
    }
    // The address carries tokens, codes and the secret: only the error's domain and code are written.
    if (!reply) KyLogDebug("%s %s %lld", failureLog, error.domain.c_str(), static_cast<long long>(error.code));
    platform::DispatchQueue::main().async([this, reply = std::move(reply), done] {
      done(reply);
      --pending_;
    });
  });
}

// ---- Messaging-service login ----

void KyLoginManager::doLoginWithWkAccessToken(const std::string& fragment) {
  if (!startsWith(fragment, "access_token=")) return;
  std::optional<std::string> token;
  std::optional<std::int64_t> lifetime;
  for (std::string part : split(fragment, '&')) {
    if (part.find("access_token") != std::string::npos) {
      removeAll(part, "access_token=");
      token = part;
    } else if (part.find("expires_in") != std::string::npos) {
      removeAll(part, "expires_in=");
      lifetime = integerValue(part);
    }
  }
  if (!token || token->empty() || !lifetime) return;
  getWkOpenidWithAccessToken(percentDecode(*token), *lifetime);
}

std::optional<std::string> KyLoginManager::convertStringToOpenId(const std::string& reply) {
  if (!startsWith(reply, "callback( {")) return std::nullopt;
  std::string s = reply;
  removeAll(s, "callback( {");
  removeAll(s, "} )");
  const auto parts = split(s, ',');
  if (parts.size() < 2) return std::nullopt;
  std::string openid = parts[1];
  if (!startsWith(openid, "\"openid\":")) return std::nullopt;
  openid.erase(0, std::string("\"openid\":").size());
  for (const char* c : {"\"", "\n", ";"}) removeAll(openid, c);
  if (openid.empty()) return std::nullopt;
  return openid;
}

void KyLoginManager::getWkOpenidWithAccessToken(const std::string& accessToken, std::int64_t tokenExpireTimeInterval) {
  if (!isWkLoginAvailable()) return;
  const std::string url = settings().serviceURL(KyServiceSettings::kWkApiHost, kWkOpenIDPath) +
                          query({{"access_token", accessToken}});
  get(url, true, "Error:", [this, accessToken, tokenExpireTimeInterval](const std::optional<Reply>& reply) {
    if (!reply) return;
    const auto openid = convertStringToOpenId(reply->body);
    if (!openid) return;
    getUserInfoWithAccessToken(accessToken, tokenExpireTimeInterval, *openid);
  });
}

void KyLoginManager::getUserInfoWithAccessToken(const std::string& accessToken, std::int64_t expireTimeInterval,
                                                const std::string& openid) {
  if (!isWkLoginAvailable()) return;
  auto& s = settings();
  const std::string url = s.serviceURL(KyServiceSettings::kWkApiHost, kWkUserInfoPath) +
                          query({{"access_token", accessToken},
                                 {"oauth_consumer_key", s.value(KyServiceSettings::kLoginWkAppID)},
                                 {"openid", openid}});
  get(url, false, "Error:", [this, accessToken, expireTimeInterval, openid](const std::optional<Reply>& reply) {
    if (!reply || !reply->json->IsObject()) return;
    const auto& json = *reply->json;
    // The service answers a refused token with a non-zero "ret" and no account: no login without 0.
    if (integerMember(json, "ret") != std::optional<std::int64_t>(0)) return;
    KyWkAcount account;
    const std::string large = stringMember(json, "figureurl_wk_2").value_or("");
    account.faceUrl = large.empty() ? stringMember(json, "figureurl_wk_1").value_or("") : large;
    account.nickName = stringMember(json, "nickname").value_or("");
    account.openIDString = openid;
    account.accessToken = accessToken;
    if (expireTimeInterval > 0)
      account.accessTokenExpireTime = now().addingTimeInterval(static_cast<double>(expireTimeInterval));
    wkLoginWithWkAcount(account);
    post(KyNLoginSuccess);
    KyReportManager::reportManager().reportWithProtocol(kReportProtocol, kReportWkLogin);
  });
}

void KyLoginManager::wkLoginWithWkAcount(const KyWkAcount& account) {
  if (isTilloAccountLogin()) logoutAccount();
  if (loginState() == kLoginStateNone) setWkAcount(account);
}

// ---- Chat-service login ----

namespace {
ssize_t systemRandom(void* buffer, std::size_t size) { return getrandom(buffer, size, 0); }
KyLoginManager::RandomSource gRandomSource = systemRandom;
}  // namespace

void KyLoginManager::setRandomSourceForTesting(RandomSource source) { gRandomSource = source ? source : systemRandom; }

std::string KyLoginManager::newTilloLoginState() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = gRandomSource(bytes + got, sizeof bytes - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;  // a signal before any byte came: ask again
    // No randomness (no such call, a sandbox refusing it): no state at all rather than a guessable one. With none
    // issued, no login answer is taken.
    KyLogError("no random bytes for a login state: %s", std::strerror(n < 0 ? errno : EIO));
    std::lock_guard<std::mutex> lock(mu_);
    tilloLoginState_.clear();
    return {};
  }
  std::string state;
  for (const unsigned char b : bytes) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", b);
    state += buf;
  }
  std::lock_guard<std::mutex> lock(mu_);
  tilloLoginState_ = state;
  return state;
}

void KyLoginManager::doLoginWithTilloCodeString(const std::string& redirectURL) {
  const auto mark = redirectURL.find('?');
  if (mark == std::string::npos) return;
  std::string q = redirectURL.substr(mark + 1);
  q = q.substr(0, q.find('#'));
  std::optional<std::string> state, code;
  for (const auto& item : split(q, '&')) {
    const auto eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = percentDecode(item.substr(0, eq));
    const std::string value = percentDecode(item.substr(eq + 1));
    if (key == "state") state = value;
    if (key == "code") code = value;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (tilloLoginState_.empty() || state != tilloLoginState_) return;
  }
  if (!code || code->empty()) return;
  getTilloAccessTokenWithCode(*code);
}

void KyLoginManager::getTilloAccessTokenWithCode(const std::string& code) {
  if (!isTilloLoginAvailable()) return;
  auto& s = settings();
  std::vector<std::pair<std::string, std::string>> items = {{"appid", s.value(KyServiceSettings::kLoginTilloAppID)}};
  // The secret is sent only when the deployment has one.
  if (const std::string secret = s.value(KyServiceSettings::kLoginTilloAppSecret); !secret.empty())
    items.emplace_back("secret", secret);
  items.emplace_back("code", code);
  items.emplace_back("grant_type", "authorization_code");
  const std::string url = s.serviceURL(KyServiceSettings::kTilloApiHost, kTilloAccessTokenPath) + query(items);
  get(url, false, "Error:", [this](const std::optional<Reply>& reply) {
    if (!reply || !reply->json->IsObject()) return;
    const auto& json = *reply->json;
    const auto token = stringMember(json, "access_token");
    const auto openid = stringMember(json, "openid");
    const auto refresh = stringMember(json, "refresh_token");
    const auto expires = integerMember(json, "expires_in");
    if (!token || token->empty() || !openid || openid->empty() || !refresh || !expires || *expires <= 0) return;
    getTilloUserInfoWithAccessToken(*token, *openid, *expires, *refresh);
  });
}

void KyLoginManager::getTilloUserInfoWithAccessToken(const std::string& accessToken, const std::string& openId,
                                                     std::int64_t accessTokenExpireTimeInterval,
                                                     const std::string& refreshToken) {
  if (!isTilloLoginAvailable()) return;
  const std::string url = settings().serviceURL(KyServiceSettings::kTilloApiHost, kTilloUserInfoPath) +
                          query({{"access_token", accessToken}, {"openid", openId}});
  get(url, false, "Error:",
      [this, accessToken, openId, accessTokenExpireTimeInterval, refreshToken](const std::optional<Reply>& reply) {
        if (!reply || !reply->json->IsObject()) return;
        const auto& json = *reply->json;
        const auto nickname = stringMember(json, "nickname");
        const auto headimgurl = stringMember(json, "headimgurl");
        if (!nickname || !headimgurl) return;
        KyTilloAccount account;
        account.accessToken = accessToken;
        account.openID = openId;
        account.refreshToken = refreshToken;
        account.nickName = *nickname;
        account.faceUrl = *headimgurl;
        account.unionID = stringMember(json, "unionid").value_or("");
        account.country = stringMember(json, "country").value_or("");
        account.province = stringMember(json, "province").value_or("");
        account.city = stringMember(json, "city").value_or("");
        account.language = stringMember(json, "language").value_or("");
        account.sex = integerMember(json, "sex").value_or(0);
        const platform::Date at = now();
        account.accessTokenExpireTime = at.addingTimeInterval(static_cast<double>(accessTokenExpireTimeInterval));
        account.refreshTokenExpireTime = at.addingTimeInterval(kTilloRefreshTokenLifetime);
        setTilloAccount(account);
        post(KyNLoginSuccess);
      });
}

void KyLoginManager::tilloLoginWithTilloAccount(const KyTilloAccount& account) {
  if (isWkAccountLogin()) logoutAccount();
  if (loginState() == kLoginStateNone) setTilloAccount(account);
}

// ---- Setting and storing an account ----

void KyLoginManager::setWkAcount(const KyWkAcount& account) {
  auto record = std::make_shared<KyWkAcount>(account);
  std::string previous;
  {
    std::lock_guard<std::mutex> lock(mu_);
    previous = openid_;
    wkAcount_ = record;
    tilloAccount_.reset();
    openid_ = account.openIDString;
    accessToken_ = account.accessToken;
    refreshToken_.clear();
    unionid_.clear();
    loginState_ = kLoginStateWk;
  }
  auto archived = std::make_shared<KyWkAcount>(account);
  archived->accessToken.clear();
  storeRecord(archived, kLoginStateWk, previous, account.openIDString, account.accessToken, {});
}

void KyLoginManager::setTilloAccount(const KyTilloAccount& account) {
  auto record = std::make_shared<KyTilloAccount>(account);
  std::string previous;
  {
    std::lock_guard<std::mutex> lock(mu_);
    previous = openid_;
    tilloAccount_ = record;
    wkAcount_.reset();
    openid_ = account.openID;
    accessToken_ = account.accessToken;
    refreshToken_ = account.refreshToken;
    unionid_ = account.unionID;
    loginState_ = kLoginStateTillo;
  }
  auto archived = std::make_shared<KyTilloAccount>(account);
  archived->accessToken.clear();
  archived->refreshToken.clear();
  storeRecord(archived, kLoginStateTillo, previous, account.openID, account.accessToken, account.refreshToken);
}

void KyLoginManager::storeRecord(const std::shared_ptr<platform::Coding>& archived, std::int32_t state,
                                 const std::string& previousOpenid, const std::string& openid,
                                 const std::string& accessToken, const std::string& refreshToken) {
  auto& chain = keychain();
  // The tokens of an account that is no longer the current one do not stay behind.
  if (!previousOpenid.empty() && previousOpenid != openid) removeTokens(previousOpenid);
  auto keep = [&](const char* service, const std::string& value) {
    const int status = value.empty() ? chain.remove(service, openid) : chain.set(service, openid, value);
    if (status != platform::security::Keychain::kSuccess && status != platform::security::Keychain::kItemNotFound)
      KyLogError("login token not kept in the keychain: %d", status);
  };
  keep(kAccessTokenService, accessToken);
  keep(kRefreshTokenService, refreshToken);
  auto& db = KyDatabaseManager::sharedDB();
  db.setObject(platform::Value(archived), kLoginInfoKey);
  db.setInt32(state, kLoginStateKey);
}

void KyLoginManager::removeTokens(const std::string& openid) {
  if (openid.empty()) return;
  auto& chain = keychain();
  chain.remove(kAccessTokenService, openid);
  chain.remove(kRefreshTokenService, openid);
}

// ---- Renewal ----

void KyLoginManager::refreshAccessTokenWithCompletionHandler(Completion completion) {
  switch (loginState()) {
    case kLoginStateWk: refreshWkAccessTokenWithCompletionHandler(std::move(completion)); break;
    case kLoginStateTillo: refreshTilloAccessTokenWithCompletionHandler(std::move(completion)); break;
    default: break;
  }
}

void KyLoginManager::refreshWkAccessTokenWithCompletionHandler(Completion completion) {
  if (!completion) completion = [](bool) {};
  const std::string openid = this->openid(), token = accessToken();
  if (!isWkLoginAvailable()) {
    platform::DispatchQueue::main().async([completion] { completion(false); });
    return;
  }
  auto& s = settings();
  const std::string url = s.serviceURL(KyServiceSettings::kWkApiHost, kWkUserInfoPath) +
                          query({{"access_token", token},
                                 {"oauth_consumer_key", s.value(KyServiceSettings::kLoginWkAppID)},
                                 {"openid", openid}});
  get(url, false, "Error:", [this, openid, token, completion](const std::optional<Reply>& reply) {
    if (!reply) return completion(false);
    // A reply to a login that has since ended or changed changes nothing.
    if (!isWkAccountLogin() || this->openid() != openid || accessToken() != token) return completion(false);
    const auto& json = *reply->json;
    if (!json.IsObject() || integerMember(json, "ret") != std::optional<std::int64_t>(0)) {
      logoutAccount();
      return completion(false);
    }
    KyWkAcount account;
    const std::string large = stringMember(json, "figureurl_wk_2").value_or("");
    account.faceUrl = large.empty() ? stringMember(json, "figureurl_wk_1").value_or("") : large;
    account.nickName = stringMember(json, "nickname").value_or("");
    account.openIDString = openid;
    account.accessToken = token;
    account.accessTokenExpireTime = now().addingTimeInterval(kWkRenewedTokenLifetime);
    setWkAcount(account);
    completion(true);
  });
}

void KyLoginManager::refreshTilloAccessTokenWithCompletionHandler(Completion completion) {
  if (!completion) completion = [](bool) {};
  const auto record = tilloAccount();
  if (!record) {
    platform::DispatchQueue::main().async([completion] { completion(false); });
    return;
  }
  if (record->refreshTokenExpireTime && *record->refreshTokenExpireTime < now()) {
    logoutAccount();
    platform::DispatchQueue::main().async([completion] { completion(false); });
    return;
  }
  if (!isTilloLoginAvailable()) {
    platform::DispatchQueue::main().async([completion] { completion(false); });
    return;
  }
  const std::string refresh = refreshToken();
  const std::string url =
      settings().serviceURL(KyServiceSettings::kTilloApiHost, kTilloRefreshTokenPath) +
      query({{"appid", settings().value(KyServiceSettings::kLoginTilloAppID)},
             {"grant_type", "refresh_token"},
             {"refresh_token", refresh}});
  get(url, false, "refresh access token error", [this, record, refresh, completion](const std::optional<Reply>& reply) {
    if (!reply) return completion(false);
    if (!isTilloAccountLogin() || openid() != record->openID || refreshToken() != refresh) return completion(false);
    const auto& json = *reply->json;
    const auto token = stringMember(json, "access_token");
    const auto newRefresh = stringMember(json, "refresh_token");
    const auto openid = stringMember(json, "openid");
    const auto expires = integerMember(json, "expires_in");
    if (!json.IsObject() || !token || token->empty() || !newRefresh || newRefresh->empty() || !openid ||
        openid->empty() || !expires || *expires <= 0) {
      logoutAccount();
      return completion(false);
    }
    auto current = tilloAccount();
    KyTilloAccount account = current ? *current : *record;
    account.accessToken = *token;
    account.refreshToken = *newRefresh;
    account.openID = *openid;
    account.accessTokenExpireTime = now().addingTimeInterval(static_cast<double>(*expires));
    setTilloAccount(account);
    completion(true);
  });
}

// ---- Logout ----

void KyLoginManager::clearLoginAndStore() {
  std::string openid;
  {
    std::lock_guard<std::mutex> lock(mu_);
    openid = openid_;
    wkAcount_.reset();
    tilloAccount_.reset();
    openid_.clear();
    unionid_.clear();
    refreshToken_.clear();
    accessToken_.clear();
    loginState_ = kLoginStateNone;
  }
  removeTokens(openid);
  auto& db = KyDatabaseManager::sharedDB();
  db.removeObjectForKey(kCumuloUserKey);
  db.removeObjectForKey(kLoginInfoKey);
  db.removeObjectForKey(kLoginStateKey);
}

void KyLoginManager::logoutAccount() {
  if (loginState() != kLoginStateNone) clearLoginAndStore();
  KyDatabaseManager::sharedDB().removeObjectForKey(kLoginStateKey);
  platform::DispatchQueue::main().async([] {
    platform::NotificationCenter::defaultCenter().post(KyNLogoutSuccess);
    KyReportManager::reportManager().reportWithProtocol(kReportProtocol, kReportLogout);
  });
}

// ---- Restore ----

void KyLoginManager::restore() {
  auto& db = KyDatabaseManager::sharedDB();
  const std::int32_t state = db.int32ForKey(kLoginStateKey);
  // The token kept in the keychain for `openid`; a record stored before tokens moved there still holds its own,
  // which then moves into the keychain when the record is set again below.
  auto token = [&](const char* service, const std::string& openid, const std::string& archived) {
    if (!archived.empty() || openid.empty()) return archived;
    std::string value;
    return keychain().copy(service, openid, &value) == platform::security::Keychain::kSuccess ? value : std::string();
  };
  bool restored = false;
  if (state == kLoginStateWk) {
    if (auto record = db.objectForKey(kLoginInfoKey).object<KyWkAcount>()) {
      KyWkAcount account = *record;
      account.accessToken = token(kAccessTokenService, account.openIDString, account.accessToken);
      if (!account.openIDString.empty() && !account.accessToken.empty()) {
        setWkAcount(account);
        restored = true;
      }
    }
  } else if (state == kLoginStateTillo) {
    if (auto record = db.objectForKey(kLoginInfoKey).object<KyTilloAccount>()) {
      KyTilloAccount account = *record;
      account.accessToken = token(kAccessTokenService, account.openID, account.accessToken);
      account.refreshToken = token(kRefreshTokenService, account.openID, account.refreshToken);
      if (!account.unionID.empty() && !account.openID.empty() && !account.accessToken.empty()) {
        setTilloAccount(account);
        restored = true;
      } else {
        removeTokens(account.openID);
      }
    }
  }
  if (restored) {
    post(KyNLoginSuccess);
  } else {
    {
      std::lock_guard<std::mutex> lock(mu_);
      wkAcount_.reset();
      tilloAccount_.reset();
      openid_.clear();
      unionid_.clear();
      accessToken_.clear();
      refreshToken_.clear();
      loginState_ = kLoginStateNone;
    }
    if (state == kLoginStateWk || state == kLoginStateTillo) {
      db.setInt32(kLoginStateNone, kLoginStateKey);
      db.removeObjectForKey(kLoginInfoKey);
    }
  }
  if (db.int32ForKey(kLoginViewFormKey) == 0)
    db.setInt32(loginState() == kLoginStateWk ? kLoginViewFormBoth : kLoginViewFormTilloOnly, kLoginViewFormKey);
}

// ---- Test hooks ----

void KyLoginManager::setAccountForTesting(std::int32_t state, std::string nickname, std::string faceUrl) {
  std::lock_guard<std::mutex> lock(mu_);
  loginState_ = state;
  wkAcount_.reset();
  tilloAccount_.reset();
  if (state == kLoginStateWk) {
    wkAcount_ = std::make_shared<KyWkAcount>();
    wkAcount_->nickName = std::move(nickname);
    wkAcount_->faceUrl = std::move(faceUrl);
  } else if (state == kLoginStateTillo) {
    tilloAccount_ = std::make_shared<KyTilloAccount>();
    tilloAccount_->nickName = std::move(nickname);
    tilloAccount_->faceUrl = std::move(faceUrl);
  }
}

void KyLoginManager::setClockForTesting(std::function<platform::Date()> clock) {
  std::lock_guard<std::mutex> lock(mu_);
  clock_ = std::move(clock);
}

void KyLoginManager::setKeychainForTesting(platform::security::Keychain* keychain) {
  std::lock_guard<std::mutex> lock(mu_);
  keychain_ = keychain;
}

void KyLoginManager::restoreForTesting() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    tilloLoginState_.clear();
  }
  restore();
}

// ---- Album ids ----

KyAlbumIDStorage& KyAlbumIDStorage::sharedStorage() {
  static KyAlbumIDStorage storage;
  return storage;
}

std::string KyAlbumIDStorage::keyForOpenID(const std::string& openID) { return kAlbumIDKeyPrefix + openID; }

void KyAlbumIDStorage::saveAlbumID(const std::string& albumID, const std::string& openID) {
  if (albumID.empty() || openID.empty()) return;
  KyDatabaseManager::sharedDB().setObject(platform::Value(albumID), keyForOpenID(openID));
}

std::optional<std::string> KyAlbumIDStorage::albumIDForOpenID(const std::string& openID) const {
  if (openID.empty()) return std::nullopt;
  const platform::Value value = KyDatabaseManager::sharedDB().objectForKey(keyForOpenID(openID));
  if (const auto* s = value.asString()) return *s;
  return std::nullopt;
}
