#include "Lumarch/Components/Launch/KyNewVersionCheck.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Launch/KyAppVersion.h"
#include "platform/data/UserDefaults.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "platform/net/HttpClient.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/system/Bundle.h"

namespace KyNewVersionCheck {

namespace {

std::string withoutTrailingSlashes(std::string site) {
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site;
}

}  // namespace

std::string productWebSite() {
  std::string site = platform::UserDefaults::standardUserDefaults().stringForKey(kWebSiteKey).value_or("");
  if (site.empty()) site = kDefaultWebSite;
  return withoutTrailingSlashes(std::move(site));
}

std::string endpoint() {
  const std::string site = withoutTrailingSlashes(
      platform::UserDefaults::standardUserDefaults().stringForKey(kWebSiteKey).value_or(""));
  return site.empty() ? std::string() : site + "/newversion";
}

namespace {

std::string numberText(const rapidjson::Value& v) {
  if (v.IsInt64()) return std::to_string(v.GetInt64());
  if (v.IsUint64()) return std::to_string(v.GetUint64());
  char buf[64];
  for (int precision = 1; precision <= 17; ++precision) {  // the shortest text that reads back the same
    std::snprintf(buf, sizeof buf, "%.*g", precision, v.GetDouble());
    if (std::strtod(buf, nullptr) == v.GetDouble()) break;
  }
  return buf;
}

}  // namespace

std::optional<std::string> serverVersion(std::string_view body) {
  rapidjson::Document doc;
  doc.Parse(body.data(), body.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  const auto it = doc.FindMember("version");
  if (it == doc.MemberEnd()) return std::nullopt;
  const rapidjson::Value& v = it->value;
  if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
  if (v.IsNumber()) return numberText(v);
  if (v.IsBool()) return std::string(v.GetBool() ? "1" : "0");
  if (v.IsNull()) return std::string("<null>");
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  v.Accept(writer);
  return std::string(out.GetString(), out.GetSize());
}

KyNewVersionVerdict verdictFor(const std::optional<std::string>& body, std::string_view localVersion) {
  if (!body) return KyNewVersionVerdict::kNoReply;
  const auto server = serverVersion(*body);
  KyLogInfo("new-version reply: %s", server ? server->c_str() : "(no version)");
  if (!server) return KyNewVersionVerdict::kNoVersion;
  return KyAppVersion::compare(localVersion, *server) < 0 ? KyNewVersionVerdict::kNewer
                                                          : KyNewVersionVerdict::kNotNewer;
}

std::optional<std::string> fetchOverHttps(const std::string& url) {
  platform::net::HttpRequest request;
  request.url = url;
  platform::net::HttpOptions options;
  options.maxResponseBytes = kMaxReplyBytes;
  options.timeoutMs = 60000;
  options.trustAnchorsFile = KyServiceSettings::sharedInstance().value(KyServiceSettings::kTrustAnchorsFile);
  platform::Error error;
  auto response = platform::net::HttpClient::send(request, options, &error);
  if (!response) {
    if (error.code == platform::net::kHttpErrorUnsupportedURL)
      KyLogError("new-version check: refusing a non-https address");
    else
      KyLogInfo("new-version check: no reply (%s)", error.description().c_str());
    return std::nullopt;
  }
  return std::move(response->body);
}

void checkPeloraNewVersion(std::function<void(KyNewVersionVerdict, const std::optional<std::string>&)> done,
                           Fetch fetch, std::string localVersion) {
  if (!fetch) fetch = fetchOverHttps;
  if (localVersion.empty()) localVersion = platform::Bundle::main().shortVersion();
  platform::DispatchQueue::global().async(
      [done = std::move(done), fetch = std::move(fetch), local = std::move(localVersion), url = endpoint()] {
        // No configured site: no request at all.
        auto body = url.empty() ? std::nullopt : fetch(url);
        const auto verdict = verdictFor(body, local);
        platform::DispatchQueue::main().async([done, verdict, body = std::move(body)] { done(verdict, body); });
      });
}

}  // namespace KyNewVersionCheck
