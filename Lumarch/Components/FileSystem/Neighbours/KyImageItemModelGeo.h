#pragma once
// Reverse geocoding of an image record's GPS position, as the day and month sets ask for it. The places subsystem
// installs the geocoder (its map web service); until it does, every request fails and answers null. Safe from any
// thread.
#include <functional>
#include <memory>

class KyImageItemModel;
class KyLocation;

namespace platform {
class Coding;
}

// Turns a position into a placemark. `answer` gets the last placemark of the geocoder's answer, or null on failure;
// it runs exactly once, on any thread, and never inside the call that started it.
class KyReverseGeocoder {
 public:
  using Answer = std::function<void(std::shared_ptr<platform::Coding> placemark)>;
  virtual ~KyReverseGeocoder() = default;
  virtual void reverseGeocodeLocation(const KyLocation& location, Answer answer) = 0;
};

class KyImageItemModelGeo {
 public:
  using Completion = std::function<void(std::shared_ptr<platform::Coding> placemark)>;

  KyImageItemModelGeo() = delete;

  // Installs the geocoder (null: none, every request fails).
  static void setReverseGeocoder(std::shared_ptr<KyReverseGeocoder> geocoder);

  // When the record has no placemark but has a GPS position, reverse-geocodes the position; on success the record's
  // placemark becomes the answer. `completion` then gets the record's placemark (null after a failure), on the
  // geocoder's answer thread. When the record already has a placemark or has no position, nothing happens and
  // `completion` is not called. The record is held until the answer arrives. Returns true when a request was
  // started (and `completion` will run), false when nothing happens.
  static bool updateGeoInfomationWithCompleteHandler(const std::shared_ptr<KyImageItemModel>& record,
                                                     Completion completion);
};
