/*
 * Turns a position into a placemark, through a map web service when one is configured and the
 * offline geocoder otherwise. reverseGeocodeLocation puts the work on one shared queue; there the
 * settings are read, the URL is built and fetched, and the reply is checked and converted before
 * the completion runs. Both sources give the same reply shape, so one factory builds the
 * placemark. Tests can replace the settings and the transport, which are process-wide and guarded
 * by one lock.
 */
#include "Lumarch/Components/geo/KyGeocoder.h"

#include "Lumarch/Common/KyServiceSettings.h"

#include <cstdio>
#include <mutex>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/geo/KyOfflineGeocoder.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "platform/data/UserDefaults.h"
#include "platform/data/Value.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/HttpsGet.h"

namespace {

// Depth counts from 0 at the outermost value, so a value at depth 64 is still converted and one at
// 65 makes the whole text count as unreadable.
constexpr int kMaxJsonDepth = 64;

std::mutex testMu;  // guards the two overrides below
KyHttpFetch fetchOverride;
std::function<KyMapServiceSettings()> settingsOverride;

// Created at first use and not deleted, so requests still running while the process ends do not
// meet a destroyed queue. All KyGeocoder objects share it, which makes the limit hold for the
// process and not per object.
platform::OperationQueue& requestQueue() {
  static auto* queue = [] {
    auto* q = new platform::OperationQueue("KyGeocoderQueue");
    q->setMaxConcurrentOperationCount(KyGeocoder::kMaxRequestsInFlight);
    return q;
  }();
  return *queue;
}

std::optional<platform::Value> toValue(const rapidjson::Value& v, int depth) {
  if (depth > kMaxJsonDepth) return std::nullopt;
  if (v.IsNull()) return platform::Value();
  if (v.IsBool()) return platform::Value(v.GetBool());
  // The order of the number tests matters: whole numbers stay exact, 18446744073709551615 is too
  // big for the first test and taken by the second, and 1.5 falls through to double.
  if (v.IsInt64()) return platform::Value(v.GetInt64());
  if (v.IsUint64()) return platform::Value(v.GetUint64());
  if (v.IsNumber()) return platform::Value(v.GetDouble());
  if (v.IsString()) return platform::Value(std::string(v.GetString(), v.GetStringLength()));
  if (v.IsArray()) {
    platform::Value::Array a;
    for (const auto& e : v.GetArray()) {
      auto x = toValue(e, depth + 1);
      // One part nested too deeply fails the whole value; a partly filled array would pass for a
      // complete reply.
      if (!x) return std::nullopt;
      a.push_back(std::move(*x));
    }
    return platform::Value(std::move(a));
  }
  platform::Value::Dictionary d;
  for (const auto& m : v.GetObject()) {
    auto x = toValue(m.value, depth + 1);
    if (!x) return std::nullopt;
    // When a name occurs twice in an object, the later value wins.
    d.insert_or_assign(std::string(m.name.GetString(), m.name.GetStringLength()), std::move(*x));
  }
  return platform::Value(std::move(d));
}

KyMapServiceSettings settings() {
  {
    std::lock_guard lock(testMu);
    // The override runs while testMu is held, so it must not call either of the setters for tests.
    if (settingsOverride) return settingsOverride();
  }
  return KyMapServiceSettings::current();
}

std::optional<std::string> fetch(const std::string& url, platform::Error* error) {
  KyHttpFetch f;
  {
    std::lock_guard lock(testMu);
    // Copied so that the call below runs without the lock; otherwise requests would wait for one
    // another and for the setters.
    f = fetchOverride;
  }
  if (f) return f(url, error);
  return platform::net::httpsGet(url, KyMapServiceSettings::transportOptions(), error);
}

}  // namespace

platform::net::HttpsGetOptions KyMapServiceSettings::transportOptions() {
  platform::net::HttpsGetOptions options;
  options.caFile = KyServiceSettings::sharedInstance().value(KyServiceSettings::kTrustAnchorsFile);
  return options;
}

KyMapServiceSettings KyMapServiceSettings::current() {
  const auto& settings = KyServiceSettings::sharedInstance();
  KyMapServiceSettings s;
  s.baseURL = settings.value(KyServiceSettings::kMapServiceBaseURL);
  s.key = settings.value(KyServiceSettings::kMapServiceKey);
  // The older keys count only when both new ones are empty, so a new address is not paired with an
  // old key.
  if (s.baseURL.empty() && s.key.empty()) {  // a configuration of an earlier version
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    s.baseURL = defaults.stringForKey(kBaseURLKey).value_or("");
    s.key = defaults.stringForKey(kKeyKey).value_or("");
  }
  if (s.baseURL.rfind("https://", 0) != 0) s.baseURL.clear();  // plain http would send the key in clear
  if (!s.baseURL.empty() && s.baseURL.back() != '/') s.baseURL += '/';
  return s;
}

std::optional<platform::Value> KyJSONValue(const std::string& text) {
  rapidjson::Document doc;
  // Parsing ends with the first complete value: text that follows it is ignored and does not make
  // the reply invalid.
  doc.Parse<rapidjson::kParseStopWhenDoneFlag>(text.data(), text.size());
  if (doc.HasParseError()) return std::nullopt;
  return toValue(doc, 0);
}

std::string KyGeocoder::requestURL(const KyMapServiceSettings& s, double latitude, double longitude) {
  char query[96];
  std::snprintf(query, sizeof query, "location=%f,%f", latitude, longitude);
  std::string key;
  // The bytes must be unsigned: std::isalnum is undefined for negative values, and "%02X" would
  // print more than two digits for them. A two-byte character such as é becomes %C3%A9.
  for (const unsigned char c : s.key) {  // percent-encode: the key is a setting, not trusted text
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      key += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      key += buf;
    }
  }
  return s.baseURL + "ws/geocoder/v1/?" + query + "&key=" + key + "&coord_type=1";
}

std::shared_ptr<KyPlacemark> KyGeocoder::placemarkFromReply(const std::string& body,
                                                            const std::shared_ptr<KyLocation>& location,
                                                            std::optional<platform::Error>& error) {
  error.reset();
  const auto reply = KyJSONValue(body);
  if (!reply) {
    KyLogDebug("Reverse geo error, can't parse data %zu bytes", body.size());
    error = platform::Error(kKyReverseGeoErrorDomain, -1, "the reply is not JSON");
    return nullptr;
  }
  if (!reply->isDictionary()) {
    KyLogDebug("Reverse geo error, can't parse data (not an object)");
    error = platform::Error(kKyReverseGeoErrorDomain, -1, "the reply is not an object");
    return nullptr;
  }
  const auto& status = reply->valueForKey("status");
  // A missing status is not a number and counts as a failure with code -1; a status of 310 becomes
  // the error's code.
  if (!status.isNumber() || status.int64Value(-1) != 0) {
    const std::string message = reply->valueForKey("message").stringValue();
    KyLogDebug("Reverse geo error,  %s", message.c_str());
    error = platform::Error(kKyReverseGeoErrorDomain, status.isNumber() ? status.int64Value() : -1, message);
    return nullptr;
  }
  if (!reply->valueForKey("result").isDictionary()) {
    error = platform::Error(kKyReverseGeoErrorDomain, -1, "the reply has no result");
    return nullptr;
  }
  auto placemark = KyPlacemarkFactory::placemarkFromJSONObject(*reply);
  // The placemark carries the position that was asked for, so it can later be found again by that
  // position.
  placemark->location = location;
  return placemark;
}

void KyGeocoder::reverseGeocodeLocation(const std::shared_ptr<KyLocation>& location, Completion completion) {
  requestQueue().addOperationWithBlock([location, completion = std::move(completion)] {
    if (!location) {
      completion(nullptr, platform::Error(kKyReverseGeoErrorDomain, -1, "no position"));
      return;
    }
    // Read when the operation runs and not when it was queued, so a changed setting applies to
    // requests still waiting.
    const auto s = settings();
    std::optional<platform::Error> error;
    std::shared_ptr<KyPlacemark> placemark;
    if (s.baseURL.empty()) {
      // The offline stand-in: the same reply shape, made here.
      const auto reply = KyOfflineGeocoder::shared().replyForCoordinate(location->latitude(), location->longitude());
      const auto& status = reply.valueForKey("status");
      if (status.int64Value(-1) == 0) {
        placemark = KyPlacemarkFactory::placemarkFromJSONObject(reply);
        placemark->location = location;
      } else {
        error = platform::Error(kKyReverseGeoErrorDomain, status.int64Value(), reply.valueForKey("message").stringValue());
      }
    } else {
      platform::Error transport;
      const auto body = fetch(requestURL(s, location->latitude(), location->longitude()), &transport);
      if (!body || body->empty()) {
        KyLogDebug("Reverse geo error %s data length %zu", transport.description().c_str(), body ? body->size() : 0);
        error = transport;
      } else {
        placemark = placemarkFromReply(*body, location, error);
      }
    }
    // Runs inside the queue's operation: a slow completion keeps one of the places for requests
    // occupied.
    completion(std::move(placemark), std::move(error));
  });
}

void KyGeocoder::setFetchForTesting(KyHttpFetch f) {
  // A request that has already copied the former transport finishes with it; the new one serves
  // those that come after.
  std::lock_guard lock(testMu);
  fetchOverride = std::move(f);
}

void KyGeocoder::setSettingsForTesting(std::function<KyMapServiceSettings()> s) {
  std::lock_guard lock(testMu);
  settingsOverride = std::move(s);
}

// Must not be called from a completion, which is part of an operation this waits for.
void KyGeocoder::waitUntilIdleForTesting() { requestQueue().waitUntilAllOperationsAreFinished(); }
