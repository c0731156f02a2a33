#pragma once
// The least of the memory albums that other pages save into: an album record (its images, identifier, album type
// and information), the list of saved albums and the per-type list of album identifiers the user made or changed.
//
// Stored in the key-value database (values, no archives):
// - "<identifier>": {"uuid": string, "type": int, "info": {string: string}, "inodes": [int], "paths": [string]}
// - "picked_little_thing_list": [{"uuid": string, "type": int, "userAddingTime": double seconds since 1970}],
//   newest first;
// - "kModifiedLittleThingPeopleClusterKey_1" (type 2, group photos) or "kModifiedLittleThingKey_<type>": [string].
//
// Threads: the list and the identifier cache are guarded by their own locks; writes are queued by the store.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class KyImageItemModel;

class KyPickedLittleThing {
 public:
  using Info = std::map<std::string, std::string>;
  static constexpr std::uint64_t kTypeGroupPhotos = 2;

  KyPickedLittleThing(std::vector<std::shared_ptr<KyImageItemModel>> images, std::string albumUUID,
                      std::uint64_t albumType, Info albumInfo);

  const std::string& albumUUID() const { return uuid_; }
  std::uint64_t albumType() const { return type_; }
  const Info& albumInfo() const { return info_; }
  const std::vector<std::shared_ptr<KyImageItemModel>>& imageModels() const { return images_; }
  // The title, else the place, else the date text of the information.
  std::string title() const;
  double userAddingTime() const { return userAddingTime_; }
  void setUserAddingTime(double t) { userAddingTime_ = t; }
  bool isEqual(const KyPickedLittleThing& other) const { return uuid_ == other.uuid_ && type_ == other.type_; }

  // Stores the album under its identifier.
  void save() const;

 private:
  std::vector<std::shared_ptr<KyImageItemModel>> images_;
  std::string uuid_;
  std::uint64_t type_;
  Info info_;
  double userAddingTime_ = 0;
};

class KyPickedLittleThingList {
 public:
  static KyPickedLittleThingList& sharedManager();
  // Replaces an equal album or inserts the new one first; its user-adding time becomes now; the list is stored.
  void addLittleThing(const std::shared_ptr<KyPickedLittleThing>& album);
  std::vector<std::shared_ptr<KyPickedLittleThing>> littleThings() const;
  void reloadForTesting();

 private:
  KyPickedLittleThingList();
  mutable std::mutex mu_;  // guards items_
  std::vector<std::shared_ptr<KyPickedLittleThing>> items_;
};

class KyModifiedLittleThingCache {
 public:
  static KyModifiedLittleThingCache& sharedCache();
  static std::string keyForType(std::uint64_t type);
  void addLittleThingID(const std::string& identifier, std::uint64_t type);
  bool containsLittleThingID(const std::string& identifier, std::uint64_t type) const;
  // The information stored with the album when the identifier is registered for the type, else nothing.
  std::optional<KyPickedLittleThing::Info> getLittleThingInfo(const std::string& identifier, std::uint64_t type) const;

 private:
  KyModifiedLittleThingCache() = default;
  mutable std::mutex mu_;  // serialises read-modify-write of the stored lists
};
