#include "Lumarch/Components/geo/KyIPLocateService.h"

#include "Lumarch/Components/geo/KyGeocoder.h"
#include "platform/data/Value.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/net/HttpsGet.h"

KyIPLocateService& KyIPLocateService::defaultService() {
  static auto* service = new KyIPLocateService();
  return *service;
}

std::optional<KyCoordinate> KyIPLocateService::coordinate() const {
  std::lock_guard lock(mu_);
  return coordinate_;
}

void KyIPLocateService::setCoordinate(std::optional<KyCoordinate> c) {
  std::lock_guard lock(mu_);
  coordinate_ = c;
}

std::optional<KyCoordinate> KyIPLocateService::coordinateFromReply(const std::string& body) {
  const auto reply = KyJSONValue(body);
  if (!reply || !reply->isDictionary()) return std::nullopt;
  const auto& status = reply->valueForKey("status");
  if (!status.isNumber() || status.int64Value(-1) != 0) return std::nullopt;
  const auto& result = reply->valueForKey("result");
  if (!result.isDictionary()) return std::nullopt;
  const auto& location = result.valueForKey("location");
  const auto& lat = location.valueForKey("lat");
  const auto& lng = location.valueForKey("lng");
  if (!lat.isNumber() || !lng.isNumber()) return std::nullopt;
  return KyCoordinate{static_cast<double>(static_cast<float>(lat.doubleValue())),
                      static_cast<double>(static_cast<float>(lng.doubleValue()))};
}

void KyIPLocateService::updateLocationWithCompleteHandler(Completion completion) {
  const auto settings = KyMapServiceSettings::current();
  if (settings.baseURL.empty()) {  // nothing configured: nothing leaves the machine
    if (completion) platform::DispatchQueue::main().async([completion] { completion(false, std::nullopt); });
    return;
  }
  const auto options = KyMapServiceSettings::transportOptions();
  platform::DispatchQueue::global().async([this, settings, options, completion] {
    std::string key;
    for (const unsigned char c : settings.key)
      if (std::isalnum(c) || c == '-') key += static_cast<char>(c);  // the key's own alphabet only
    platform::Error error;
    const auto body = platform::net::httpsGet(settings.baseURL + "ws/location/v1/ip?key=" + key, options, &error);
    const auto c = body ? coordinateFromReply(*body) : std::nullopt;
    platform::DispatchQueue::main().async([this, c, completion] {
      if (c) setCoordinate(c);
      if (completion) completion(c.has_value(), c);
    });
  });
}
