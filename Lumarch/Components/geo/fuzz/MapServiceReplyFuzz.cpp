// libFuzzer target over the replies of the map services: reverse geocoding (a placemark from the reply) and IP
// location (a coordinate), and the annotation id of the map page's request targets. Seeds: fuzz/replies.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/Components/geo/KyGeocoder.h"
#include "Lumarch/Components/geo/KyIPLocateService.h"
#include "Lumarch/Components/geo/KyMapHTTPServer.h"

namespace {

std::size_t gAccepted = 0;  // replies that gave a place or a position (the replay checks its seeds get there)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gAccepted; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  std::optional<platform::Error> error;
  auto placemark = KyGeocoder::placemarkFromReply(body, nullptr, error);
  if (!placemark && !error) __builtin_trap();  // a refused reply always says why
  if (KyIPLocateService::coordinateFromReply(body) || placemark) ++gAccepted;
  (void)KyMapHTTPServer::annotationIDFromURL(body);
  return 0;
}
