#pragma once
// A reverse-geocoded place, as the map web service (or the offline geocoder standing in for it) names it, and the
// factory that reads one from the service's reply. Placemarks are archived under the class name "KyPlacemark"
// with one key per field (the position as a "CLLocation"); the placemark cache stores a list of them.
//
// Immutable once shared: the factory's caller sets the position, then hands the placemark on. Safe to read from
// any thread.
#include <memory>
#include <optional>
#include <string>

#include "platform/data/Coding.h"

namespace platform {
class Value;
}
class KyLocation;

class KyPlacemark : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyPlacemark";
  using Text = std::optional<std::string>;

  // Makes the class known to the unarchiver (idempotent, thread-safe).
  static void registerClass();

  std::shared_ptr<KyLocation> location;  // the point that was geocoded
  Text address, countryCode, adcode, cityCode, name, recommend, rough, nation, province, city, district, street,
      streetNumber, ad_level_1, ad_level_2, ad_level_3, locality;

  // A copy with every field equal (the position object shared).
  std::shared_ptr<KyPlacemark> copy() const;

  // Placemarks are equal when both have a position at the same coordinate; no other field takes part.
  bool isEqual(const platform::Coding& other) const override;
  std::size_t hash() const;

  // True for the country code 156 (China), read as an integer.
  bool isChina() const;

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }
};

// Reads a text as the service's integer fields are read: leading blanks, an optional sign, the digits; 0 when none.
long long KyPlacemarkIntegerValue(const std::optional<std::string>& text);

class KyPlacemarkFactory {
 public:
  KyPlacemarkFactory() = delete;
  // A new placemark from the decoded reverse-geocoding reply (a dictionary). Every path starts at "result"; a
  // missing key leaves its field absent. Numbers become their decimal text. The four administrative-level fields
  // are read only outside China. The position is left for the caller.
  static std::shared_ptr<KyPlacemark> placemarkFromJSONObject(const platform::Value& reply);
};
