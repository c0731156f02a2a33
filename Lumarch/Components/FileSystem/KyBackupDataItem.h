#pragma once
// What the backup and the photo-library split features need of an item they copy and sort into year and month
// folders. File nodes implement both; so does the camera-file adapter of the device pages.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"

class KyBackupDataItem {
 public:
  virtual ~KyBackupDataItem() = default;
  virtual std::string year() const = 0;        // "yyyy" of date(); "" without a date
  virtual std::string month() const = 0;       // "yyyyMM" of date(); "" without a date
  virtual std::int64_t fileSize() const = 0;   // bytes
  virtual std::string sizeString() const = 0;  // the size as people read it
  virtual std::optional<platform::Date> date() const = 0;
};

class KySplitDataItem {
 public:
  virtual ~KySplitDataItem() = default;
  virtual std::string year() const = 0;
  virtual std::string month() const = 0;
  virtual std::int64_t fileSize() const = 0;
  virtual std::string sizeString() const = 0;
  virtual std::optional<platform::Date> date() const = 0;
};
