#pragma once
// Reverse geocoding of a position into a KyPlacemark.
//
// With a map web service configured (the service settings "mapServiceBaseURL", an https address, and
// "mapServiceKey"; earlier versions read the standard defaults "KyMapServiceBaseURL" and "KyMapServiceKey", which
// still count when the settings leave both empty), each request is one HTTPS GET of "<base>ws/geocoder/v1/?location=<lat>,<lon>&key=<key>&
// coord_type=1". Without one (the default) the offline geocoder answers in the same reply shape from the GeoNames
// cities shipped with the program, so places work on a new machine and nothing leaves it.
//
// A reply counts only when it is a JSON object whose "status" is present and 0 and whose "result" is an object;
// anything else is an error. At most four requests are in flight at once; the others wait their turn. The key
// never reaches a log.
//
// Threads: safe from any thread. Answers come on a worker thread, never inside the call that asked.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

class KyLocation;
class KyPlacemark;
namespace platform {
class Value;
namespace net {
struct HttpsGetOptions;
}
}

inline constexpr const char* kKyReverseGeoErrorDomain = "com.orvane.halcyra.reversegeo";

// The map web service settings. Empty base: the offline geocoder.
struct KyMapServiceSettings {
  static constexpr const char* kBaseURLKey = "KyMapServiceBaseURL";
  static constexpr const char* kKeyKey = "KyMapServiceKey";
  std::string baseURL;  // with a trailing "/"; empty when unset or not https
  std::string key;
  static KyMapServiceSettings current();
  // How the service is reached: its certificate is checked against the system's store and the service settings'
  // extra anchors ("trustAnchorsFile"), as every other service's.
  static platform::net::HttpsGetOptions transportOptions();
};

// One GET: the body, or nothing with `error` set. Tests put a fake in; the default is HTTPS over libcurl
// (certificate checked against the system's store and the service settings' "trustAnchorsFile", no redirects,
// replies capped at 1 MiB).
using KyHttpFetch = std::function<std::optional<std::string>(const std::string& url, platform::Error* error)>;

class KyGeocoder {
 public:
  // placemark and no error; no placemark and an error.
  using Completion = std::function<void(std::shared_ptr<KyPlacemark> placemark, std::optional<platform::Error> error)>;

  static constexpr int kMaxRequestsInFlight = 4;

  // Starts one request and returns at once; `completion` runs exactly once on a worker thread.
  void reverseGeocodeLocation(const std::shared_ptr<KyLocation>& location, Completion completion);

  // The request URL (the key in it: never log it).
  static std::string requestURL(const KyMapServiceSettings& settings, double latitude, double longitude);
  // The placemark of a reply body, or the error it stands for. `location` becomes the placemark's position.
  static std::shared_ptr<KyPlacemark> placemarkFromReply(const std::string& body,
                                                         const std::shared_ptr<KyLocation>& location,
                                                         std::optional<platform::Error>& error);

  // Replaces the transport (null: the real one) and the settings source (null: the standard defaults). Tests.
  static void setFetchForTesting(KyHttpFetch fetch);
  static void setSettingsForTesting(std::function<KyMapServiceSettings()> settings);
  // Waits until no request is queued or running. Tests.
  static void waitUntilIdleForTesting();
};

// JSON text to a property-list value (objects become dictionaries). Nothing for text that is not JSON; nesting is
// capped at 64 levels.
std::optional<platform::Value> KyJSONValue(const std::string& text);
