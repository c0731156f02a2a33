#pragma once
// The machine's approximate position from the map web service ("<base>ws/location/v1/ip?key=<key>"). Without a
// configured service nothing is asked and the position stays invalid. A reply counts only when it is an object
// whose "status" is present and 0 and whose "result" is an object holding "location.lat" and "location.lng"
// (read as single-precision numbers). The server's certificate is checked as the geocoder's is.
//
// Threads: safe from any thread; the completion runs on the main queue.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Lumarch/Components/geo/KyLocationCluster.h"

class KyIPLocateService {
 public:
  using Completion = std::function<void(bool success, std::optional<KyCoordinate> coordinate)>;

  static KyIPLocateService& defaultService();

  void updateLocationWithCompleteHandler(Completion completion);
  // The last good coordinate; nothing (the invalid coordinate) before one came.
  std::optional<KyCoordinate> coordinate() const;
  void setCoordinate(std::optional<KyCoordinate> coordinate);

  // The coordinate of a reply body, or nothing.
  static std::optional<KyCoordinate> coordinateFromReply(const std::string& body);

 private:
  mutable std::mutex mu_;  // guards coordinate_
  std::optional<KyCoordinate> coordinate_;
};
