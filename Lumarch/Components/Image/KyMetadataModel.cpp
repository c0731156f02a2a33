#include "Lumarch/Components/Image/KyMetadataModel.h"

#include <filesystem>
#include <system_error>

#include "platform/imageio/ImageMetadata.h"
#include "platform/system/DateFormatter.h"

namespace {

// The seven-entry record of one datum.
platform::Value datumRecord(const platform::MetadataDatum& d) {
  platform::Value floatValue = std::int64_t{0};
  platform::Value longValue = std::int64_t{0};
  if (KyMetadataModel::isNumericType(d.typeId) && d.count > 0) {
    // Single precision, as the record's readers expect ("28/10" reads 2.8f).
    if (d.floatValue) floatValue = static_cast<double>(static_cast<float>(*d.floatValue));
    if (d.longValue) longValue = *d.longValue;
  }
  platform::Value::Dictionary record;
  record[KyMetadataModel::kName] = d.tagName;
  record[KyMetadataModel::kType] = static_cast<std::uint64_t>(d.typeId);
  record[KyMetadataModel::kTypeName] = d.typeName;
  record[KyMetadataModel::kLabel] = d.label;
  record[KyMetadataModel::kString] = d.text;
  record[KyMetadataModel::kFloat] = std::move(floatValue);
  record[KyMetadataModel::kLong] = std::move(longValue);
  return platform::Value(std::move(record));
}

}  // namespace

struct KyMetadataModel::Reader {
  static void fill(KyMetadataModel& m, const platform::ImageMetadata& read) {
    for (const auto& d : read.data) {
      if (d.family == platform::MetadataDatum::Family::Exif) {
        // The directory's array exists even when its only datum is left out below.
        auto& names = m.ifdNames_[d.groupName];
        if (d.key == "Exif.Photo.0xea1c" || d.key == "Exif.Photo.MakerNote") continue;  // padding, maker note
        names.push_back(d.key);
      }
      // A key that occurs more than once keeps its last datum.
      m.metadata_[d.key] = datumRecord(d);
    }
    m.mimeType_ = read.mimeType;
    m.comment_ = read.comment;
    m.imageWidth_ = read.pixelWidth;
    m.imageHeight_ = read.pixelHeight;
    // The camera's wall-clock time is read as if it were GMT.
    static const auto* exifDates = new platform::DateFormatter("yyyy:MM:dd HH:mm:ss", "en_US_POSIX", "GMT");
    const auto dateOf = [&](const char* key) -> std::optional<platform::Date> {
      const auto* text = m.objectForKey(key).valueForKey(kString).asString();
      return text != nullptr ? exifDates->date(*text) : std::nullopt;
    };
    m.originalDate_ = dateOf("Exif.Photo.DateTimeOriginal");
    m.digitizedDate_ = dateOf("Exif.Photo.DateTimeDigitized");
  }
};

bool KyMetadataModel::isNumericType(unsigned typeId) { return typeId <= 18 && ((0x73F3Au >> typeId) & 1u) != 0; }

std::shared_ptr<const KyMetadataModel> KyMetadataModel::metadataWithImagePath(const std::string& path) {
  // A missing file (or a folder) is told by the read itself, which opens only regular files.
  if (path.empty()) return nullptr;
  const auto read = platform::ImageMetadata::readAtPath(path);
  if (!read) return nullptr;  // unknown format, damaged or unreadable file: callers take it as no metadata
  auto model = std::make_shared<KyMetadataModel>();
  Reader::fill(*model, *read);
  model->fileName_ = path;
  return model;
}
const std::vector<std::string>* KyMetadataModel::namesForType(const std::string& ifdName) const {
  const auto it = ifdNames_.find(ifdName);
  return it == ifdNames_.end() ? nullptr : &it->second;
}

const platform::Value& KyMetadataModel::objectForKey(const std::string& key) const {
  static const platform::Value kNull;
  const auto it = metadata_.find(key);
  return it == metadata_.end() ? kNull : it->second;
}

bool KyMetadataModel::isHaveScreenShotMeta() const {
  const auto* text = objectForKey("Xmp.exif.UserComment").valueForKey(kString).asString();
  return text != nullptr && text->find("Screenshot") != std::string::npos;
}
