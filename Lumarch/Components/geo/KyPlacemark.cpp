#include "Lumarch/Components/geo/KyPlacemark.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>

#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/data/Value.h"

namespace {

// The text fields with their coder keys, in the order they are written.
struct TextField {
  const char* key;
  KyPlacemark::Text KyPlacemark::*member;
};
constexpr TextField kTextFields[] = {
    {"address", &KyPlacemark::address},       {"adcode", &KyPlacemark::adcode},
    {"countryCode", &KyPlacemark::countryCode}, {"cityCode", &KyPlacemark::cityCode},
    {"name", &KyPlacemark::name},             {"recommend", &KyPlacemark::recommend},
    {"rough", &KyPlacemark::rough},           {"nation", &KyPlacemark::nation},
    {"province", &KyPlacemark::province},     {"city", &KyPlacemark::city},
    {"district", &KyPlacemark::district},     {"street", &KyPlacemark::street},
    {"streetNumber", &KyPlacemark::streetNumber}, {"ad_level_1", &KyPlacemark::ad_level_1},
    {"ad_level_2", &KyPlacemark::ad_level_2}, {"ad_level_3", &KyPlacemark::ad_level_3},
    {"locality", &KyPlacemark::locality},
};

// A reply value as text: strings as they stand, numbers in decimal; nothing for a missing or other value.
std::optional<std::string> textOf(const platform::Value& v) {
  if (const auto* s = v.asString()) return *s;
  if (v.isInteger()) {
    if (v.isUnsignedInteger()) return std::to_string(v.uint64Value());
    return std::to_string(v.int64Value());
  }
  if (v.isReal()) {
    const double d = v.doubleValue();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", d);
    return std::string(buf);
  }
  if (v.isBool()) return std::string(v.boolValue() ? "1" : "0");
  return std::nullopt;
}

std::optional<std::string> at(const platform::Value& result, std::initializer_list<const char*> path) {
  const platform::Value* v = &result;
  for (const char* key : path) {
    if (!v->isDictionary()) return std::nullopt;
    v = &v->valueForKey(key);
  }
  return textOf(*v);
}

}  // namespace

long long KyPlacemarkIntegerValue(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::size_t i = 0;
  const std::string& s = *text;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long n = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    if (n > 100000000000000000LL) break;  // far beyond any code; stop before overflowing
    n = n * 10 + (s[i] - '0');
  }
  return negative ? -n : n;
}

void KyPlacemark::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    KyExifLocation::registerClass();
    platform::CodingRegistry::registerClass<KyPlacemark>(kClassName);
  });
}

std::shared_ptr<KyPlacemark> KyPlacemark::copy() const { return std::make_shared<KyPlacemark>(*this); }

bool KyPlacemark::isEqual(const platform::Coding& other) const {
  if (this == &other) return true;
  const auto* p = dynamic_cast<const KyPlacemark*>(&other);
  if (p == nullptr || !location || !p->location) return false;
  return location->latitude() == p->location->latitude() && location->longitude() == p->location->longitude();
}

std::size_t KyPlacemark::hash() const {
  if (!location) return 0;
  const std::size_t a = std::hash<double>{}(location->latitude());
  const std::size_t b = std::hash<double>{}(location->longitude());
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

bool KyPlacemark::isChina() const { return KyPlacemarkIntegerValue(countryCode) == 156; }

void KyPlacemark::encodeWithCoder(platform::KeyedArchiver& coder) const {
  if (location)
    coder.encodeObject(platform::Value(std::make_shared<KyExifLocation>(location->latitude(), location->longitude())),
                       "location");
  for (const auto& f : kTextFields)
    if (const auto& v = this->*f.member) coder.encodeString(*v, f.key);
}

bool KyPlacemark::initWithCoder(platform::KeyedUnarchiver& coder) {
  if (const auto loc = coder.decodeObjectOfClass<KyExifLocation>("location", KyExifLocation::kClassName))
    location = std::make_shared<KyLocation>(loc->latitude(), loc->longitude());
  for (const auto& f : kTextFields) this->*f.member = coder.decodeString(f.key);
  return true;
}

std::shared_ptr<KyPlacemark> KyPlacemarkFactory::placemarkFromJSONObject(const platform::Value& reply) {
  auto p = std::make_shared<KyPlacemark>();
  const platform::Value& result = reply.isDictionary() ? reply.valueForKey("result") : platform::Value::null();
  p->address = at(result, {"address"});
  p->countryCode = at(result, {"ad_info", "nation_code"});
  p->adcode = at(result, {"ad_info", "adcode"});
  p->cityCode = at(result, {"ad_info", "city_code"});
  p->name = at(result, {"ad_info", "name"});
  p->recommend = at(result, {"formatted_addresses", "recommend"});
  p->rough = at(result, {"formatted_addresses", "rough"});
  p->nation = at(result, {"address_component", "nation"});
  p->province = at(result, {"address_component", "province"});
  p->city = at(result, {"address_component", "city"});
  p->district = at(result, {"address_component", "district"});
  p->street = at(result, {"address_component", "street"});
  p->streetNumber = at(result, {"address_component", "street_number"});
  if (!p->isChina()) {
    p->ad_level_1 = at(result, {"address_component", "ad_level_1"});
    p->ad_level_2 = at(result, {"address_component", "ad_level_2"});
    p->ad_level_3 = at(result, {"address_component", "ad_level_3"});
    p->locality = at(result, {"address_component", "locality"});
  }
  return p;
}
