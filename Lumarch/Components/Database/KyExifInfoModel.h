#pragma once
// The EXIF summary record of one file, stored under "exif_info_<inode>" through KyExifModelDAO. Only what the
// store and the file model read is here (inode, resolve state, shot date) with the record's key helpers; the image
// subsystem that resolves EXIF grows this class with its other fields and keeps these coding keys.
// A plain value object: confine one instance to one thread at a time, or share it only for reading.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/data/Coding.h"
#include "platform/foundation/Date.h"

class KyExifInfoModel : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyExifInfoModel";
  // `resolvedState` values.
  static constexpr std::int64_t kResolvedNothing = 1;  // read, but neither an EXIF nor a GPS dictionary was found
  static constexpr std::int64_t kResolved = 2;         // an EXIF or a GPS dictionary was read

  // Makes the class known to the unarchiver (idempotent, thread-safe). The store calls it when it opens.
  static void registerClass();

  // "exif_info_<inode>", the inode in decimal.
  static std::string databaseKeyByINode(std::uint64_t iNode);
  std::string databaseKey() const { return databaseKeyByINode(iNode); }

  std::uint64_t iNode = 0;
  std::int64_t resolvedState = 0;
  // The EXIF original date-time, else the original date of the file's metadata; may be absent.
  std::optional<platform::Date> shotDate;

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }
};
