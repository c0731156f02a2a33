#pragma once
// The EXIF summary record of one file: its shot date, GPS position and pixel size, stored under
// "exif_info_<inode>" through KyExifModelDAO so that the places pages, the day sets and the memory albums never read
// the file twice. The EXIF resolve service fills it in; the places subsystem adds the placemark.
//
// Inode numbers are reused by the file system, so a record also keeps the size and birth time of the file it was read
// from: `describesFile()` tells whether it still belongs to the file now under its inode (the rule of the image
// records). A record without them (written before they were kept) describes no file and is read again.
// A plain value object: confine one instance to one thread at a time, or share it only for reading.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/data/Coding.h"
#include "platform/foundation/Date.h"

// A GPS position as the summary stores it, archived under the class name "CLLocation" with the reals "latitude" and
// "longitude" (degrees, north and east positive). Immutable once made.
class KyExifLocation : public platform::Coding {
 public:
  static constexpr const char* kClassName = "CLLocation";
  KyExifLocation() = default;
  KyExifLocation(double latitude, double longitude) : latitude_(latitude), longitude_(longitude) {}
  static void registerClass();

  double latitude() const { return latitude_; }
  double longitude() const { return longitude_; }

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  double latitude_ = 0;
  double longitude_ = 0;
};

class KyExifInfoModel : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyExifInfoModel";
  // Archive class name of the placemark the places subsystem sets.
  static constexpr const char* kPlacemarkClassName = "CLPlacemark";
  // `resolvedState` values.
  static constexpr std::int64_t kNeverResolved = 0;
  static constexpr std::int64_t kResolvedNothing = 1;  // read, but no date, position or EXIF data was found
  static constexpr std::int64_t kResolved = 2;         // a date, a position or EXIF data was found

  // Makes the record's classes known to the unarchiver (idempotent, thread-safe). The store calls it when it opens.
  static void registerClass();

  // "exif_info_<inode>", the inode in decimal.
  static std::string databaseKeyByINode(std::uint64_t iNode);
  std::string databaseKey() const { return databaseKeyByINode(iNode); }

  // True when the record was read from a file of this size and birth time (whole seconds; an absent time matches
  // only an absent one). False for a record that kept neither.
  bool describesFile(std::int64_t sizeBytes, const std::optional<platform::Date>& birthTime) const;
  // Keeps the identity of the file the record is read from (the birth time in whole seconds).
  void setFileIdentity(std::int64_t sizeBytes, const std::optional<platform::Date>& birthTime);

  // The position's latitude and longitude; (0, 0) without a position. The map pages use the record as an annotation.
  std::pair<double, double> coordinate() const;

  std::uint64_t iNode = 0;
  std::int64_t resolvedState = kNeverResolved;
  // EXIF pixel dimensions (PixelXDimension, PixelYDimension); zero when not read.
  double pixelWidth = 0;
  double pixelHeight = 0;
  // When the picture or video was taken: the EXIF original date-time, else the original date of the file's
  // metadata, else a video's creation date; may be absent.
  std::optional<platform::Date> shotDate;
  std::shared_ptr<platform::Coding> placeMark;  // set by the places subsystem
  std::shared_ptr<KyExifLocation> location;     // signed latitude and longitude
  std::optional<std::string> latRef;            // "N" or "S" as read ("N" for videos)
  std::optional<std::string> lonRef;            // "E" or "W" as read ("E" for videos)
  // Identity of the file the record was read from; see describesFile().
  std::optional<std::int64_t> fileSize;
  std::optional<std::int64_t> fileBirthSeconds;  // whole seconds since 1970; absent for a file without one
  bool hasFileIdentity = false;

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }
};
