#pragma once
// Everything Exiv2 reads from one image file: every EXIF, IPTC and XMP datum as a small record keyed by the datum's
// key, the EXIF keys grouped by directory, the MIME type, the file comment, the pixel size and the shot and
// digitised dates. Read by the metadata window, the viewer, the EXIF resolve operation (shot date fallback) and the
// screenshot recogniser. Made afresh on every request; immutable once returned, so it may be read from any thread.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Value.h"
#include "platform/foundation/Date.h"

class KyMetadataModel {
 public:
  // Keys of a datum record (an immutable dictionary of exactly these seven entries).
  static constexpr const char* kName = "name";          // the tag name ("FNumber")
  static constexpr const char* kType = "type";          // Exiv2's type id (unsigned)
  static constexpr const char* kTypeName = "typeName";  // Exiv2's name of the type; "" when it has none
  static constexpr const char* kLabel = "label";        // the human-readable tag label
  static constexpr const char* kString = "string";      // the plain text value ("28/10", "-1/3", "1 2 3")
  static constexpr const char* kFloat = "float";        // component 0 of a numeric type as a float, else 0
  static constexpr const char* kLong = "long";          // component 0 of a numeric type as an integer, else 0

  // Reads the file at `path`. Nothing (without a log line: callers treat it as no metadata) when no file is
  // there, the format is unknown or damaged, or the library fails in any way. Runs on the calling thread; keeps no
  // state between calls.
  static std::shared_ptr<const KyMetadataModel> metadataWithImagePath(const std::string& path);

  // Whether an Exiv2 type id is read as a number here: ids up to 18 whose bit is set in 0x73F3A.
  static bool isNumericType(unsigned typeId);

  // The keys of an EXIF directory ("Exif", "IFD0", "GPSInfo", ...) in the file's order; nothing when absent.
  const std::vector<std::string>* namesForType(const std::string& ifdName) const;
  // The datum record of a key ("Exif.Image.Make"); a null value when absent.
  const platform::Value& objectForKey(const std::string& key) const;
  // True when "Xmp.exif.UserComment" has a text that contains "Screenshot" (case-sensitive).
  bool isHaveScreenShotMeta() const;

  const std::map<std::string, std::vector<std::string>>& ifdNames() const { return ifdNames_; }
  const platform::Value::Dictionary& metadata() const { return metadata_; }
  const std::string& fileName() const { return fileName_; }  // the path as given
  const std::string& mimeType() const { return mimeType_; }
  const std::optional<std::string>& comment() const { return comment_; }  // nothing when not valid UTF-8
  double imageWidth() const { return imageWidth_; }
  double imageHeight() const { return imageHeight_; }
  // From "Exif.Photo.DateTimeOriginal" / "...DateTimeDigitized", "yyyy:MM:dd HH:mm:ss" read as GMT.
  const std::optional<platform::Date>& originalDate() const { return originalDate_; }
  const std::optional<platform::Date>& digitizedDate() const { return digitizedDate_; }

 private:
  struct Reader;
  std::map<std::string, std::vector<std::string>> ifdNames_;
  platform::Value::Dictionary metadata_;
  std::string fileName_;
  std::string mimeType_;
  std::optional<std::string> comment_;
  double imageWidth_ = 0;
  double imageHeight_ = 0;
  std::optional<platform::Date> originalDate_;
  std::optional<platform::Date> digitizedDate_;
};
