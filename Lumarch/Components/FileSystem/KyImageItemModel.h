#pragma once
// The record of one image or video as every page sees it: the file node, pixel size, image properties, GPS
// position, placemark, grade, faces, shot date, info-panel texts, and the forwarding of user commands to the page
// that owns it. A reduced copy (no nodes, no delegate, no caches) is stored in the key-value database under the
// file's decimal inode; records travel to the face service secure-coded.
//
// Stored records and reused inodes: the file system reuses the inode numbers of deleted files. A stored record
// whose path, size or creation time differs from the file now found under its inode belongs to an earlier file:
// recordForNode() treats it as absent, drops everything kept under that inode (record, grade tag, EXIF summary,
// faces) and stores a record of the new file, so a new file never inherits another file's grade, date or faces.
//
// Threads: pages use a record from the main thread and hand it to background work that reads it; every field is
// guarded by the record's lock (taken briefly). Loading the properties holds a second, per-record lock across the
// file read, so two threads never read one file's header twice. The delegate is held weakly.
//
// Grades: before the one-time tag migration the grade is the record's own field; afterwards grade() and
// setGrade() read and write the tag store ("tag<inode>"). A file the migration never saw (it was out of reach) has
// no tag: its grade is still the field's until it is graded again.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Lumarch/Common/KyScreenHelper.h"
#include "Lumarch/Components/Database/DataStoreageCompatProtocol.h"
#include "platform/data/Coding.h"
#include "platform/data/DeferredValue.h"
#include "platform/data/Value.h"
#include "platform/foundation/CompactMutex.h"
#include "platform/foundation/Date.h"

class KyFileSystemItem;
class KyFSImageItem;
class KyFSVideoItem;
class KyExifInfoModel;
class KyImageItemModel;
class KyLocation;

// The page that owns records: user commands and grade changes arrive here (on the thread that sent them, the
// main thread for user actions). The page answers the grade operations by storing the record.
class KyImageItemModelDelegate {
 public:
  virtual ~KyImageItemModelDelegate() = default;
  virtual void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>& model) = 0;
  virtual void onImageSelected(bool selected, std::int64_t index) = 0;
  virtual void onDeleteSelectedImageToTrash() = 0;
  virtual void onCopySelectedImage() = 0;
  virtual void onCopySelectDaysImage() = 0;
  virtual void onImageRename(const std::shared_ptr<KyImageItemModel>& model, const std::filesystem::path& newPath) = 0;
  virtual void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) = 0;
  virtual void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) = 0;
  virtual void showDayInfoController() {}
  virtual void onCompressSelectedImage() {}
  virtual void onCompressSelectDaysImage() {}
};

// How records open files: the desktop's default applications and the viewer windows. The program installs one
// (KyDesktopOpenEnvironment); without it opening does nothing and answers false.
class KyImageOpenEnvironment {
 public:
  struct Application {
    std::string bundleIdentifier;  // e.g. the desktop file id
    std::string bundleFileName;    // the application's file name, "Halcyra.app" for this program
  };
  virtual ~KyImageOpenEnvironment() = default;
  virtual std::optional<Application> defaultApplicationForFile(const std::filesystem::path& path) = 0;
  // Opens the file with the application of that identifier, or the default one when it is empty or unknown.
  virtual bool openFile(const std::filesystem::path& path, const std::string& bundleIdentifier) = 0;
  // Opens the record in a viewer window that browses `models`.
  virtual void popupViewer(const std::shared_ptr<KyImageItemModel>& model,
                           const std::vector<std::shared_ptr<KyImageItemModel>>& models) = 0;
};

class KyImageItemModel : public platform::Coding,
                         public DataStoreageCompatProtocol,
                         public std::enable_shared_from_this<KyImageItemModel> {
 public:
  static constexpr const char* kClassName = "KyImageItemModel";
  // Archive class names of values owned by other subsystems.
  static constexpr const char* kFaceInfoClassName = "KyImageFaceInfo";
  static constexpr const char* kPlacemarkClassName = "CLPlacemark";

  enum NodeType : std::uint64_t { kNodeTypeImage = 1, kNodeTypeVideo = 2, kNodeTypePlaceholder = 3 };

  using OpenCallback =
      std::function<bool(const std::shared_ptr<KyImageItemModel>&, const std::vector<std::shared_ptr<KyImageItemModel>>&)>;

  // --- Creation ---
  KyImageItemModel();  // empty (decoding, the placeholder of month sets)
  KyImageItemModel(const std::shared_ptr<KyFSImageItem>& node, std::weak_ptr<KyImageItemModelDelegate> delegate = {});
  KyImageItemModel(const std::shared_ptr<KyFSVideoItem>& node, std::weak_ptr<KyImageItemModelDelegate> delegate = {});
  // A record for the file at `url` without a node: name, creation date and size read from the file.
  static std::shared_ptr<KyImageItemModel> withFilePath(const std::filesystem::path& url,
                                                        std::weak_ptr<KyImageItemModelDelegate> delegate = {});
  KyImageItemModel(const KyImageItemModel&) = delete;
  KyImageItemModel& operator=(const KyImageItemModel&) = delete;
  ~KyImageItemModel() override;

  // The record for a file node as every page obtains it: the stored record with the live node attached, or (none
  // stored, or the stored one belongs to an earlier file under the same inode) a new record, stored at once. A
  // node without an inode gets a new record that is not stored. Null for a node that is neither image nor video.
  static std::shared_ptr<KyImageItemModel> recordForNode(const std::shared_ptr<KyFileSystemItem>& node,
                                                         std::weak_ptr<KyImageItemModelDelegate> delegate = {});
  // The same for many nodes, the stored records found in one look-up; in the nodes' order, null where
  // recordForNode() gives null.
  static std::vector<std::shared_ptr<KyImageItemModel>> recordsForNodes(
      const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes);
  // The record stored under `key`, as stored (no check); null when none.
  static std::shared_ptr<KyImageItemModel> storedRecordForKey(const std::string& key);
  // True when the stored record describes the file of `node`: same size and creation time. The path is not
  // compared: a file renamed or moved within its file system keeps its inode, size and creation time, and must keep
  // its grade and faces; a new file under a reused inode differs in creation time (or size). A record dated by the
  // file's birth time (as earlier versions dated files) counts as well; it is given the node's date and stored again.
  static bool isStoredRecordCurrent(KyImageItemModel& stored, const KyFileSystemItem& node);
  // When a record of another file is stored under `node`'s inode, drops everything kept under that inode
  // (forgetFileData) and answers true.
  static bool dropStoredDataIfStale(const KyFileSystemItem& node);
  // Removes the stored record, the grade tag, the EXIF summary, the faces and the screenshot verdict of an inode.
  static void forgetFileData(std::uint64_t iNode);

  // A copy for another page: the same node and delegate, header, size, placemark, position, grade, faces, node
  // type and external flag; not the face index, duration text, location or index (0).
  std::shared_ptr<KyImageItemModel> copy() const;

  // --- Nodes and identity ---
  std::shared_ptr<KyFSImageItem> fileNode() const;
  void setFileNode(const std::shared_ptr<KyFSImageItem>& node);  // also node type 1, URL, name and inode
  std::shared_ptr<KyFSVideoItem> videoNode() const;
  void setVideoNode(const std::shared_ptr<KyFSVideoItem>& node);  // also node type 2, URL, name and inode
  // The node's decimal inode (video node for type 2, file node for type 1); nothing otherwise.
  std::optional<std::string> getIdentifier() const;
  std::optional<std::uint64_t> getInodeNumber() const;
  // A fresh image node made from the record's URL, else the record's own node.
  std::shared_ptr<KyFSImageItem> getExistsFileNode() const;
  // Same object; or, both exactly of this class (no subclass), the same inode and URL. Equal records give equal
  // hash().
  bool isEqualToRecord(const KyImageItemModel& other) const;
  std::size_t hash() const;
  bool isEqual(const platform::Coding& other) const override;

  // --- Plain fields ---
  // The name and the path are those of the node the record was made from (or was last given) until a name or a
  // path of its own is set (a rename): that one then stands whatever the node says.
  std::string fileName() const;
  void setFileName(std::string name);
  std::filesystem::path filePath() const;  // the file URL, as a local path; empty for none
  void setFilePath(std::filesystem::path url);
  std::filesystem::path imagePath() const { return filePath(); }
  std::uint64_t iNodeNumber() const;
  void setINodeNumber(std::uint64_t n);
  std::shared_ptr<platform::Coding> placeMark() const;  // a placemark of the places subsystem
  void setPlaceMark(std::shared_ptr<platform::Coding> placemark);
  std::shared_ptr<KyLocation> location() const;  // given by the places subsystem; not stored or copied
  void setLocation(std::shared_ptr<KyLocation> location);
  std::int64_t width() const;
  void setWidth(std::int64_t w);
  std::int64_t height() const;
  void setHeight(std::int64_t h);
  // Nothing when unknown or earlier than one day after 1970.
  std::optional<platform::Date> createdDateTime() const;
  void setCreatedDateTime(std::optional<platform::Date> date);
  std::optional<std::int64_t> size() const;  // bytes; nothing when it could not be read
  void setSize(std::optional<std::int64_t> bytes);
  std::shared_ptr<KyImageItemModelDelegate> delegate() const;
  void setDelegate(std::weak_ptr<KyImageItemModelDelegate> delegate);
  std::int64_t usingFaceIndex() const;
  void setUsingFaceIndex(std::int64_t i);
  std::uint64_t nodeType() const;
  void setNodeType(std::uint64_t type);
  std::optional<std::string> videoTime() const;
  void setVideoTime(std::optional<std::string> text);
  std::int64_t index() const;
  void setIndex(std::int64_t i);
  // The properties dictionary as loaded; null until then.
  platform::Value imageHeader() const;
  void setImageHeader(platform::Value header);

  // --- Derived ---
  std::int64_t fileSize() const;  // the node's size (video node for type 2)
  bool isExternalDeviceFile() const;  // the node's flag or the record's own
  void setIsExternalDeviceFile(bool v);
  bool isPhotoLibraryFile() const;
  std::int64_t getGrade() const { return grade(); }
  std::string getImageType() const;       // the extension of filePath as it stands
  std::string fileExtensionType() const;  // the extension of fileName, lower case
  std::string getImageFolderName() const;
  // The creation date the day and month views group by: createdDateTime(), or the shot date the node took as its
  // creation date when that is earlier.
  std::optional<platform::Date> originalDate() const;
  static bool preferAsyncLoadMode(const KyImageItemModel&) { return true; }

  // --- Properties and size ---
  // The header, loaded from the file first when missing (a failure is retried on the next call).
  platform::Value resetImageHeader();
  bool hasResolvedInfo() const;
  // Loads the header on the default-priority global queue; the record is held weakly meanwhile.
  void updateImageHeader();
  // Loads the header when missing, then width and height from it, swapped for the rotated orientations 5 to 8.
  void updateImageWidthAndHeight();
  void updateImageDimensionInfo() { updateImageWidthAndHeight(); }
  // updateImageWidthAndHeight(), then width × height.
  std::pair<std::int64_t, std::int64_t> imageSize();
  // The GPS position of the header (south and west negative); nothing without one, or with a zero coordinate.
  std::shared_ptr<KyLocation> imageLocation();
  void setImageLocation(std::shared_ptr<KyLocation> location);
  // Once per record: loads the header, size and position and stores the record under its node's inode.
  void updateImageInfo();
  // The key of the stored copy updateImageInfo() would read (its node's inode); nothing when it reads none (the
  // record is resolved, or has no node with an inode). For readers of many records, who read the copies together.
  std::optional<std::string> storedInfoKey() const;
  // updateImageInfo() with the stored copy already read under storedInfoKey() (null: none stored).
  void updateImageInfoFromStored(const std::shared_ptr<KyImageItemModel>& stored);
  // True while the decoded header is held in memory.
  bool holdsImageHeader() const;
  // For bulk readers that needed a record's header once (the month's place search reads every record's): once its
  // size and position are taken (updateImageInfo() and imageLocation()), lets go of the header, decoded or as
  // stored. The record still counts as resolved; the next store of the record takes the header from the stored one,
  // and a reader of the whole header (the info panel) reads the file again.
  void releaseImageHeader();

  // --- Grade ---
  std::int64_t grade() const;
  // False when the tag store refused the grade (a full disk): then the record keeps its grade, so nothing shows a
  // grade that was not stored.
  bool setGrade(std::int64_t grade);
  // The grade kept in the record itself, whatever the tag store says.
  std::int64_t storedGrade() const;
  // grade() of each record (0 for a null one), for a month of a large folder counted by grade: the store is asked
  // by ranges of inodes whether it holds any of their tags, and only the tags of the ranges that hold one are read.
  static std::vector<std::int64_t> gradesOfRecords(std::span<const std::shared_ptr<KyImageItemModel>> records);
  // setGrade(), then the delegate's updateImageModelGrade / updateSelfImageModelGrade.
  void updateGrade(std::int64_t grade);
  void updateSelfGrade(std::int64_t grade);

  // --- Faces and shot date ---
  // The faces: the field, else loaded from "f_info_v2_<inode>" (a missing one is looked up again next time).
  std::shared_ptr<platform::Coding> imageFaceInfo();
  void setImageFaceInfo(std::shared_ptr<platform::Coding> info);
  // From the resolved EXIF summary; the first answer, absent included, is kept until a summary is handed in below.
  std::optional<platform::Date> shotDate() const;
  // A summary resolved after shotDate() was first asked: a resolved one (state 2) replaces the kept answer, so a
  // record shown before its file was read learns its shot date, and its node takes that date as its creation date
  // when it is earlier. Answers whether the shot date or the creation date changed.
  bool takeShotDateFromSummary(const KyExifInfoModel& summary);

  // --- Texts ---
  static std::optional<std::string> formatTimeString(const std::optional<platform::Date>& date,
                                                     const std::string& pattern);
  std::optional<std::string> createdDateStringCN() const;     // "M月d日"
  std::optional<std::string> createdTimeString() const;       // "yyyy-MM-dd HH:mm:ss"
  std::optional<std::string> createdDateString() const;       // "yyyy-MM-dd"
  std::optional<std::string> createdDateStringYMDCN() const;  // "yyyy年M月d日"
  std::string imageDataSizeString() const;
  // "W ✕ H" (a video's first track, else the record's size), or "----".
  std::string imageFrameSizeString();
  std::string imageColorModelString();  // "undefined" without one
  std::string getImageDPI();            // "<dpi> pixel/inch", or ""
  // A video's duration: "hh:mm:ss", "mm:ss" or "<s> 秒", rounded up to whole seconds; "----" when unreadable or
  // under one second. Kept on the record and its video node.
  std::string videoTimeLengthString();

  // --- Commands forwarded to the delegate ---
  void showImage();
  void setSelected(bool selected);  // nothing for a file on an external device
  void deleteImage();
  void copyImage();
  void copySelectDaysImage();
  void compressImage();
  void compressSelectDaysImage();
  // Asks the page to rename the file to `newFileName` in its folder.
  void imageRename(const std::string& newFileName);
  // Renames now: the record takes the new name at once and the file is moved on a background queue. An existing
  // file under the new name is never replaced (the move then fails and is logged).
  void changeFileName(const std::string& newBaseName);
  // The viewer frame for this image in `visibleFrame`: the image size, scaled down to fit, at least 400 × 264,
  // centred. The no-argument form uses the main screen.
  KyScreenRect previewWindowFrame(const KyScreenRect& visibleFrame) const;
  KyScreenRect previewWindowFrame() const;

  // --- Opening ---
  static void setOpenEnvironment(std::shared_ptr<KyImageOpenEnvironment> environment);
  bool openFileWithModels(const std::vector<std::shared_ptr<KyImageItemModel>>& models);
  static OpenCallback openFileWithApplication(std::optional<std::string> bundleIdentifier);
  static OpenCallback openImageFile();

  // --- Storage and coding ---
  std::shared_ptr<platform::Coding> dataStoreObject() const override;
  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  // recordForNode() with the record stored under the node's key already looked up (null: none).
  static std::shared_ptr<KyImageItemModel> recordFromStored(const std::shared_ptr<KyFileSystemItem>& node,
                                                            std::shared_ptr<KyImageItemModel> stored,
                                                            std::weak_ptr<KyImageItemModelDelegate> delegate);
  // The header, loading it first when missing; null when it cannot be read.
  std::shared_ptr<const platform::Value> loadedImageHeader();
  void initFromNode(const KyFileSystemItem& node);
  void getFileInfo(const std::filesystem::path& url);
  template <class F>
  void forward(F&& f) const;

  // Four-byte locks, and the small members beside them: a large folder has a record per file.
  mutable platform::CompactMutex headerLoadMu_;  // held while a header is read from the file
  mutable platform::CompactMutex mu_;            // guards every member below
  bool isExternalDeviceFile_ = false;
  bool headerReleased_ = false;  // releaseImageHeader(): resolved, the header left in the store
  // Where the path and the name are read: the URL of the node the record was made from (a large folder's records
  // keep no second copy of them), or the record's own text once one was set apart from the node (a rename).
  enum class PathSource : std::uint8_t { kOwn, kFileNode, kVideoNode };
  PathSource pathSource_ = PathSource::kOwn;
  PathSource nameSource_ = PathSource::kOwn;
  std::int64_t grade_ = 0;
  std::shared_ptr<KyFSImageItem> fileNode_;
  std::unique_ptr<std::string> ownName_;  // the name when it is the record's own (null: empty); requires mu_
  // The path as text when it is the record's own (null: empty); requires mu_.
  std::unique_ptr<std::string> ownPath_;
  // The path's text; requires mu_.
  const std::string& pathTextLocked() const;
  // The URL text of the node `source` names (empty for none); requires mu_.
  const std::string& nodeTextLocked(PathSource source) const;
  std::string fileNameLocked() const;
  void setOwnNameLocked(std::string name);
  // Gives the record a path of its own (`text`); requires mu_.
  void setOwnPathLocked(std::string text);
  // Makes `text` the record's own (`source` kOwn; `own` null for an empty text).
  static void setOwnText(PathSource& source, std::unique_ptr<std::string>& own, std::string text);
  // The record made from `node` (null: none) of `type`, its path and name read from it through `source`; requires mu_.
  void takeNodeLocked(std::uint64_t type, const KyFileSystemItem* node, PathSource source);
  std::uint64_t iNodeNumber_ = 0;
  // What few records hold (a place, faces, a video's length), kept apart so that the records of a large folder
  // do not each carry room for it. Made when one of them is set; requires mu_.
  struct Rare {
    std::shared_ptr<platform::Coding> placeMark;
    std::shared_ptr<KyLocation> location;
    std::shared_ptr<platform::Coding> imageFaceInfo;
    std::int64_t usingFaceIndex = 0;
    std::optional<std::string> videoTime;
  };
  Rare& rare() {
    if (!rare_) rare_ = std::make_unique<Rare>();
    return *rare_;
  }
  std::unique_ptr<Rare> rare_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  platform::OptionalDate createdDateTime_;
  std::optional<std::int64_t> size_;
  std::weak_ptr<KyImageItemModelDelegate> delegate_;
  std::shared_ptr<KyFSVideoItem> videoNode_;
  std::uint64_t nodeType_ = 0;
  std::int64_t index_ = 0;
  // The header; requires mu_. A stored record's header is read from its archive when first asked for.
  std::shared_ptr<const platform::Value> headerLocked() const;
  // Immutable once set, so copies of the record (the stored copy among them) share it instead of copying it.
  mutable std::shared_ptr<const platform::Value> imageHeader_;
  // The header as stored, not read yet (then imageHeader_ is null); copies share it and its one read.
  mutable platform::DeferredValue storedHeader_;
  std::shared_ptr<KyLocation> imageLocation_;
  mutable platform::LookedUpDate shotDate_;
};
