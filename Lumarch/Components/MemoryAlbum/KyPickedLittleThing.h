#pragma once
// A memory album made by the user (a person album, type 4, or a good-images album, type 8) and the store of such
// albums, as far as the people pages make them; the automatic album chain lives beside them.
//
// Store format (key-value store, keyed archives with the root key "root"):
// - "KyModifiedLittleThing_<type>": an array of the album identifiers made under that type, newest last;
// - "KyModifiedLittleThing_<identifier>": a dictionary {"title", "subTitle", "iNodeNumber" (the cover's inode as
//   decimal text), "nodeTypes" (array of numbers), "filePaths" (array of texts), "userAddingTime" (seconds since
//   1970), "albumType"}.
//
// Threads: the record is made and read on one thread at a time; the store is safe from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Value.h"

class KyImageItemModel;

class KyPickedLittleThing {
 public:
  static constexpr std::uint64_t kPersonAlbum = 4;
  static constexpr std::uint64_t kGoodImagesAlbum = 8;

  KyPickedLittleThing(std::vector<std::shared_ptr<KyImageItemModel>> images, std::string albumUUID,
                      std::uint64_t albumType, platform::Value::Dictionary albumInfo);

  const std::vector<std::shared_ptr<KyImageItemModel>>& imageModels() const { return images_; }
  const std::string& albumUUID() const { return uuid_; }
  std::uint64_t albumType() const { return type_; }
  const platform::Value::Dictionary& albumInfo() const { return info_; }
  std::string title() const;
  double userAddingTime() const { return addingTime_; }
  void setUserAddingTime(double secondsSince1970) { addingTime_ = secondsSince1970; }
  // The dictionary the store keeps for the album (see the format above).
  platform::Value::Dictionary storedDictionary() const;

 private:
  std::vector<std::shared_ptr<KyImageItemModel>> images_;
  std::string uuid_;
  std::uint64_t type_;
  platform::Value::Dictionary info_;
  double addingTime_ = 0;
};

class KyModifiedLittleThingCache {
 public:
  static KyModifiedLittleThingCache& sharedCache();
  // The stored dictionary of the album when its identifier is listed under the type, else nothing.
  std::optional<platform::Value::Dictionary> getLittleThingInfo(const std::string& albumUUID, std::uint64_t type) const;
  // Writes the album's dictionary under its identifier and lists the identifier under the type (queued writes).
  void saveLittleThing(const KyPickedLittleThing& album, std::uint64_t type);
  static std::string listKey(std::uint64_t type);
  static std::string albumKey(const std::string& albumUUID);
};
