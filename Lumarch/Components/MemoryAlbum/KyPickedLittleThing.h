#pragma once
// A memory album (place memory, group photos, person or good images) and the store that keeps them in the
// key-value database. The manager (KyPickedCollectMemoryDataManager) keeps the list the pages show.
//
// Stored (key-value database, values, no archives):
// - "kMemoryLocationPlacemarkKey_1", "kModifiedLittleThingPeopleClusterKey_1", "kModifiedLittleThingPeopleKey_1",
//   "kModifiedLittleThingGoodImgsKey_1": [string], the identifiers of the albums of type 1, 2, 4 and 8;
// - "<identifier>": {"title": string, "subTitle": string, "iNodeNumber": uint64, "models": [path],
//   "nodetypes": [uint64], "time": double seconds since 1970, "userAddingTime": date (only when set)}, or the
//   hidden marker {"hidden": 1} of a place memory the user deleted.
// Albums of the earlier format ({"uuid", "type", "info", "inodes", "paths"} records and the list
// "picked_little_thing_list") are converted once when the store is made; none is lost.
//
// Threads: an album has no lock (build it on one thread, then read it anywhere); the store's id lists are guarded by
// its lock; record writes are queued by the database. Covers read files: render them off the main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Image/CGImagePtr.h"
#include "platform/data/Value.h"
#include "platform/foundation/Date.h"

class KyFileSystemItem;
class KyImageItemModel;
struct KyFaceLabelItem;

class KyPickedLittleThing {
 public:
  // The album's information: "place", "date", "userAddingTime", "title", "subTitle", "iNodeNumber" (a stored record
  // is passed unchanged).
  using Info = platform::Value::Dictionary;
  using Items = std::vector<std::shared_ptr<KyImageItemModel>>;
  // The persons seen in the items (KyFaceClusterUtils' person items); null until the face step ran.
  using FaceInfo = std::shared_ptr<const std::vector<KyFaceLabelItem>>;
  static constexpr std::uint64_t kTypePlace = 1;
  static constexpr std::uint64_t kTypeGroupPhotos = 2;
  static constexpr std::uint64_t kTypePerson = 4;
  static constexpr std::uint64_t kTypeGoodImages = 8;

  KyPickedLittleThing(Items images, std::string albumUUID, std::uint64_t albumType, const Info& albumInfo = {});
  virtual ~KyPickedLittleThing() = default;

  const std::string& uuid() const { return uuid_; }
  void setUuid(std::string v) { uuid_ = std::move(v); }
  std::uint64_t type() const { return type_; }
  void setType(std::uint64_t v) { type_ = v; }
  const std::string& title() const { return title_; }
  void setTitle(std::string v) { title_ = std::move(v); }
  const std::string& subTitle() const { return subTitle_; }
  void setSubTitle(std::string v) { subTitle_ = std::move(v); }
  const std::string& place() const { return place_; }
  void setPlace(std::string v) { place_ = std::move(v); }
  platform::Date date() const { return date_; }
  void setDate(platform::Date v) { date_ = v; }
  std::optional<platform::Date> userAddingTime() const { return userAddingTime_; }
  void setUserAddingTime(std::optional<platform::Date> v) { userAddingTime_ = v; }
  const Items& imageModels() const { return images_; }
  void setImageModels(Items v) { images_ = std::move(v); }
  std::uint64_t iNodeNumber() const { return iNodeNumber_; }
  void setINodeNumber(std::uint64_t v) { iNodeNumber_ = v; }
  // The persons seen in the items; absent until the face step ran, empty when it found nobody.
  const FaceInfo& faceInfo() const { return faceInfo_; }
  void setFaceInfo(FaceInfo v) { faceInfo_ = std::move(v); }
  bool isUploadSeleted() const { return isUploadSeleted_; }  // never stored
  void setIsUploadSeleted(bool v) { isUploadSeleted_ = v; }

  // The same object, or an object of exactly this class with the same uuid; items, titles and type do not count.
  bool isEqual(const KyPickedLittleThing& other) const;

  // Writes the album through the store under its own type, then tells the manager (not waiting).
  void save() const;
  // Drops every item equal to one of `models` (same class, inode and path), then saves.
  void removeImageModelArray(const Items& models);

  // The date albums are sorted by: type 1 the cover's date; 2 and 4 the adding time, else the cover's date; any
  // other type now. Now whenever the chosen value is absent.
  platform::Date orderTime() const;
  // The albums newest first by orderTime, each album's time taken once and "now" once for the whole sort; equal
  // times keep their order.
  static std::vector<std::shared_ptr<KyPickedLittleThing>> sortedByOrderTime(
      std::vector<std::shared_ptr<KyPickedLittleThing>> albums);
  // orderTime with `now` standing for the current time.
  platform::Date orderTimeAt(platform::Date now) const;
  static std::optional<platform::Date> originalDate(const std::shared_ptr<KyImageItemModel>& model);
  // The item whose file node has the cover inode, else the first; null for an empty album.
  std::shared_ptr<KyImageItemModel> coverItemModel() const;
  // The first file or video node with the cover inode, else the first item's file node, else its video node.
  std::shared_ptr<KyFileSystemItem> coverFileItem() const;
  // The thumbnail cache category of a cover node: "littleThingClips_<inode>new2".
  static std::string imageItemKey(const KyFileSystemItem& node);

  // Covers. The list cover is 600 x 330 points at the main screen's scale: an image covers the frame (its
  // relatively shorter side fits), centred, cut at the edges, as premultiplied RGBA; a video gives its first frame
  // (at most 600 x 300 pixels). The small cover is 160 x 90 points of the cover image (videos give none).
  static constexpr int kListCoverWidth = 600;
  static constexpr int kListCoverHeight = 330;
  static constexpr int kSmallCoverWidth = 160;
  static constexpr int kSmallCoverHeight = 90;
  static constexpr const char* kSmallCoverCategory = "LittleThingCover";
  // The list cover as the thumbnail cache holds it, or empty; never decodes (fine on the main thread).
  CGImagePtr cacheCoverImageForList() const;
  // The list cover from the cache, else rendered and stored there; empty when the cover file cannot be read.
  // Reads the file: call it off the main thread.
  CGImagePtr coverImageForList() const;
  // The small cover from the cache ("LittleThingCover"), else rendered and stored; empty for a video.
  CGImagePtr getCoverImage() const;
  // `image` (upright, straight alpha) drawn to cover a frame of width x height points at `scale` pixels a point.
  static platform::Bitmap renderCover(const platform::Bitmap& image, int width, int height, double scale);
  // The scale covers are rendered at: the main screen's, 1 without a screen; a test may fix it (0: the screen).
  static double coverScale();
  static void setCoverScaleForTesting(double scale);

  // "yyyy年" and the festival of the date's month and day, else its solar term, else "M月d日" (local calendar).
  static std::string convertDateToFesstival(platform::Date date);
  // "yyyy年" and the festival or solar-term name of the date, or "" when the day has neither.
  static std::string festivalCaption(platform::Date date);
  // The festival or solar-term name of a date, when it has one; installed by the festival tables. Unset: none.
  using SpecialDayName = std::function<std::optional<std::string>(platform::Date)>;
  static void setSpecialDayName(SpecialDayName lookup);

  // File nodes for stored paths, in order: node type 2 a video node, 1 (or no type at that index) an image node,
  // any other type no node. A path inside a ".photoslibrary" folder is marked as such. Existence is not tested.
  static std::vector<std::shared_ptr<KyFileSystemItem>> creatImageItemsWithFilePathArray(
      const std::vector<std::string>& paths, const std::vector<std::uint64_t>& types);
  // Item records for the nodes, in order: the stored record of each inode with the node attached, else a new one.
  static Items convertImageFileNodes2Models(const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes);
  static Items convertImageFilePaths2Models(const std::vector<std::string>& paths,
                                            const std::vector<std::uint64_t>& types);

 private:
  std::string uuid_;
  std::uint64_t type_ = 0;
  std::string title_;
  std::string subTitle_;
  std::string place_;
  platform::Date date_;
  std::optional<platform::Date> userAddingTime_;
  Items images_;
  std::uint64_t iNodeNumber_ = 0;
  FaceInfo faceInfo_;
  bool isUploadSeleted_ = false;
};

class KyModifiedLittleThingCache {
 public:
  using IDList = std::vector<std::string>;
  static KyModifiedLittleThingCache& sharedCache();
  // The database key of a type's id list; empty for a type other than 1, 2, 4, 8.
  static std::string keyForType(std::uint64_t type);

  // A copy of the type's id list; nothing for an unsupported type.
  std::optional<IDList> getLittleThingIDArray(std::uint64_t type) const;
  bool isExistLittleThingID(const std::string& uuid, std::uint64_t type) const;
  void addLittleThingID(const std::string& uuid, std::uint64_t type);
  // Unlists the uuid. A place memory stays listed (at the end) with the hidden marker as its record, so that it is
  // never made again; any other album's record is removed.
  void deleteLittleThingID(const std::string& uuid, std::uint64_t type);
  // The stored record when the uuid is listed under the type.
  std::optional<KyPickedLittleThing::Info> getLittleThingInfo(const std::string& uuid, std::uint64_t type) const;
  void saveLittleThing(const KyPickedLittleThing& album, std::uint64_t type);
  // The album rebuilt from its record, without the files that have gone (the record is rewritten without them);
  // an album with no file left is deleted. A file on a volume that is not mounted stays in the record, unshown.
  // A record that cannot be read is left as it is (and stays listed), with an error in the log: null.
  std::shared_ptr<KyPickedLittleThing> getLittleThing(const std::string& uuid, std::uint64_t type);

  // What is wrong with a stored album record, or nothing when it can be read.
  static std::optional<std::string> recordProblem(const platform::Value& record);
  static bool isHiddenRecord(const platform::Value& record);

  // The mount points of this machine (default: this process's mount table); tests fake it.
  using MountPoints = std::function<std::vector<std::filesystem::path>()>;
  static void setMountPointsForTesting(MountPoints mountPoints);
  // False for a path on a removable-disk folder (/media/$USER/<v>, /run/media/$USER/<v>, /mnt/<v>) whose volume
  // folder is not mounted: its files are away, not gone.
  static bool isVolumePresent(const std::filesystem::path& path);

  // Re-reads the lists (after the database was swapped) and converts albums of the earlier format.
  void reloadForTesting();

 private:
  KyModifiedLittleThingCache();
  void load();
  void convertEarlierAlbums();
  IDList* listFor(std::uint64_t type);
  void writeList(std::uint64_t type, const IDList& ids);

  mutable std::mutex lock_;  // guards littleThingIDSet_
  // Per type text ("1", "2", "4", "8"): the id list and its database key.
  std::map<std::string, IDList> littleThingIDSet_;
  std::map<std::string, std::string> littleThingMap_;
};
