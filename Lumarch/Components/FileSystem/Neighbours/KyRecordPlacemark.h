#pragma once
// A place as reverse geocoding names it, as far as the file-system model reads one: its name and its city
// (`locality`). Image records hold it under "placeMark" and store it with themselves, archived under the class name
// "CLPlacemark" with the keys "name" and "locality" (each only when present). The places subsystem fills it from its
// own placemark (locality: the city name; name: the recommended short address, else the address). Immutable once
// made; share it freely.
#include <memory>
#include <optional>
#include <string>

#include "platform/data/Coding.h"

class KyRecordPlacemark : public platform::Coding {
 public:
  static constexpr const char* kClassName = "CLPlacemark";

  KyRecordPlacemark() = default;
  KyRecordPlacemark(std::optional<std::string> name, std::optional<std::string> locality)
      : name_(std::move(name)), locality_(std::move(locality)) {}

  // Makes the class known to the unarchiver (idempotent, thread-safe).
  static void registerClass();

  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& locality() const { return locality_; }

  // The fields of a placemark held as a plain coded object; nothing when it is null or not a placemark.
  static std::optional<std::string> nameOf(const std::shared_ptr<platform::Coding>& placemark);
  static std::optional<std::string> localityOf(const std::shared_ptr<platform::Coding>& placemark);

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  std::optional<std::string> name_;
  std::optional<std::string> locality_;
};
