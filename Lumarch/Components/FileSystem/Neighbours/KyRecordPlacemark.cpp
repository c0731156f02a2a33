#include "Lumarch/Components/FileSystem/Neighbours/KyRecordPlacemark.h"

#include <mutex>

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

void KyRecordPlacemark::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] { platform::CodingRegistry::registerClass<KyRecordPlacemark>(kClassName); });
}

std::optional<std::string> KyRecordPlacemark::nameOf(const std::shared_ptr<platform::Coding>& placemark) {
  const auto* p = dynamic_cast<const KyRecordPlacemark*>(placemark.get());
  return p != nullptr ? p->name() : std::nullopt;
}

std::optional<std::string> KyRecordPlacemark::localityOf(const std::shared_ptr<platform::Coding>& placemark) {
  const auto* p = dynamic_cast<const KyRecordPlacemark*>(placemark.get());
  return p != nullptr ? p->locality() : std::nullopt;
}

void KyRecordPlacemark::encodeWithCoder(platform::KeyedArchiver& coder) const {
  if (name_) coder.encodeString(*name_, "name");
  if (locality_) coder.encodeString(*locality_, "locality");
}

bool KyRecordPlacemark::initWithCoder(platform::KeyedUnarchiver& coder) {
  name_ = coder.decodeString("name");
  locality_ = coder.decodeString("locality");
  return true;
}
