#include "Lumarch/Components/FileSystem/Neighbours/KyPlacemark.h"

#include <mutex>

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

void KyPlacemark::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] { platform::CodingRegistry::registerClass<KyPlacemark>(kClassName); });
}

std::optional<std::string> KyPlacemark::nameOf(const std::shared_ptr<platform::Coding>& placemark) {
  const auto* p = dynamic_cast<const KyPlacemark*>(placemark.get());
  return p != nullptr ? p->name() : std::nullopt;
}

std::optional<std::string> KyPlacemark::localityOf(const std::shared_ptr<platform::Coding>& placemark) {
  const auto* p = dynamic_cast<const KyPlacemark*>(placemark.get());
  return p != nullptr ? p->locality() : std::nullopt;
}

void KyPlacemark::encodeWithCoder(platform::KeyedArchiver& coder) const {
  if (name_) coder.encodeString(*name_, "name");
  if (locality_) coder.encodeString(*locality_, "locality");
}

bool KyPlacemark::initWithCoder(platform::KeyedUnarchiver& coder) {
  name_ = coder.decodeString("name");
  locality_ = coder.decodeString("locality");
  return true;
}
