#pragma once
// The program's one client of the face service ("com.orvane.halcyra.mosswick"): it keeps the service connection,
// sends the service the program's view of its image files, mirrors the service's state for the pages, stores every
// face record the service reports under "f_info_v2_<inode>", and holds the current person result, over which it
// answers the people model's and the pages' queries (one person's images, group photos, familiar persons, key
// photos, names).
//
// Threads: the mirrored values (`state`, `isPending`, `isNeedFixData`, `maxPeopelNumber`, `version`,
// `clusterImages`, `familiarImages`) change only on the main thread, so page observers run there; every service
// callback hops to the main queue before it touches them or the people model (face records are stored from the
// delivery queue: the store is safe from any thread). Readers on other threads see either the old or the new
// value. Service sends with a fresh split of the image files, the new analysis and connection rebuilds run on the
// shared "connection queue". The queries, `updateClusterImages`, the familiar and key-photo operations and the
// commands are called on the main thread.
//
// Connection states: none --start()--> connected (built, resumed; the service starts on the first message)
// --interrupted / invalidated--> rebuilt on the connection queue (a mirrored state 2 becomes 3 until the service
// reports its state to the new connection). The service reports its state to every new connection at once, so
// one that sends nothing within `kFaceServiceAnswerTimeout` of our first message (hung, stuck in its set-up) counts
// as an interruption too; a hung service this client started is killed, and the next message starts another.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Common/KyObservable.h"
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/XPCConnections/KyXPCKit.h"
#include "platform/foundation/NotificationCenter.h"

class KyFSImageItem;
class KyImageItemModel;

#include "Lumarch/Components/FaceCluster/KyFaceClusterNotifications.h"
inline constexpr const char* D_AUTH_URL_CHANGED = "D_AUTH_URL_CHANGED";

// Makes every record class of faces and persons known to the unarchiver (the face records the service sends and
// the store keeps, the stored person groups and group photos). Idempotent; the program calls it at start, before
// anything reads a stored record, and the client when it is made.
void KyFaceClusterRegisterClasses();

// How long a new connection waits for the face service's first word before it counts as interrupted. A service
// reports only after its set-up and the work the last connection left queued, which on a slow disk or a loaded
// machine takes seconds; the bound is far above that, since a wrong verdict kills a working service.
inline constexpr std::chrono::milliseconds kFaceServiceAnswerTimeout{30000};

class KyXPCConnectionFaceCluster : public KyXPCConnectionBase,
                                   public FaceClusterCallBack,
                                   public FaceClusterProperty {
 public:
  static constexpr const char* kServiceName = kFaceClusterServiceName;
  static constexpr const char* kResultVersionKey = "Ky_FACE_CLUSTER_RESULT_VERSION_KEY";
  using ImageFiles = std::vector<std::shared_ptr<KyFSImageItem>>;
  using Images = std::vector<std::shared_ptr<KyImageItemModel>>;
  using Persons = std::vector<KyPersonImages>;
  // A result as the client holds it: shared and immutable, so readers take it without copying 50,000 records;
  // null when there is none (after a clean).
  using PersonsSnapshot = std::shared_ptr<const Persons>;

  // Where the client gets what it sends; the defaults read the shared file-system model.
  struct Environment {
    std::string serviceName = kFaceClusterServiceName;
    platform::ipc::Connection::ServiceOptions serviceOptions = [] {
      platform::ipc::Connection::ServiceOptions o;
      o.firstAnswerTimeout = kFaceServiceAnswerTimeout;
      return o;
    }();
    std::function<ImageFiles()> imageFiles;       // the image files face analysis covers
    std::function<bool()> isLoading;              // the file-system model still loads
    std::function<std::size_t()> totalImageCount;  // every image of the file-system model (for the log)
  };

  // The one client of the process, made on first use (restores the mirrored state, builds the connection).
  static std::shared_ptr<KyXPCConnectionFaceCluster> sharedConnection();

  // A client of its own (tests, tools): restores the mirrored state at once; start() builds the connection.
  KyXPCConnectionFaceCluster();
  explicit KyXPCConnectionFaceCluster(Environment environment);
  ~KyXPCConnectionFaceCluster() override;
  // Builds the connection, observes the file-system model's end of loading and the folder-permission change.
  void start();

  // --- Mirrored values (observable: every set tells the observers) ---
  std::string serviceName() const override { return env_.serviceName; }
  std::int64_t state() const override { return state_.get(); }
  bool isPending() const override { return isPending_.get(); }
  bool isNeedFixData() const override { return isNeedFixData_.get(); }
  std::int64_t maxPeopelNumber() const override { return maxPeopelNumber_.get(); }
  std::uint64_t version() const { return version_.get(); }
  PersonsSnapshot clusterImages() const { return clusterImages_.get(); }
  PersonsSnapshot familiarImages() const { return familiarImages_.get(); }
  std::int64_t totalImageCountInQueue() const { return totalImageCount_.load(); }
  std::int64_t extractedImageCountInQueue() const { return extractedImageCount_.load(); }
  KyObservable<std::int64_t>& stateObservable() { return state_; }
  KyObservable<bool>& isPendingObservable() { return isPending_; }
  KyObservable<bool>& isNeedFixDataObservable() { return isNeedFixData_; }
  KyObservable<std::int64_t>& maxPeopelNumberObservable() { return maxPeopelNumber_; }
  KyObservable<std::uint64_t>& versionObservable() { return version_; }
  KyObservable<PersonsSnapshot>& clusterImagesObservable() { return clusterImages_; }
  KyObservable<PersonsSnapshot>& familiarImagesObservable() { return familiarImages_; }
  // Setters (main thread only).
  void setState(std::int64_t v);
  void setIsPending(bool v);
  void setIsNeedFixData(bool v);
  void setMaxPeopelNumber(std::int64_t v);
  void setVersion(std::uint64_t v);
  void setClusterImages(FaceClusterResult v);
  void setFamiliarImages(FaceClusterResult v);
  // Debug menu: writes the state without telling observers, stores it in the shared suite, posts the progress
  // notification on the caller's thread. The service is not told.
  void setDEbugState(std::int64_t state);

  // --- Service calls (return at once) ---
  void loadPreviousFaceClusterData();
  void fileSystemFinishLoading();
  void startFaceClusterIfFileSystemLoaded();
  void resumeFaceCluster();
  void suspendFaceCluster();
  // A new analysis of all faces: clears the result, the counts, the people model's groups, the saved group
  // photos and the four per-person and per-image key families, then asks the service to start over; `finish`
  // runs when the service has restarted.
  void cleanFaceClusterResultFinish(std::function<void()> finish);
  // Makes `images` the result, sends it to the service, posts the progress notification and refreshes the
  // people model's groups.
  void updateClusterImages(FaceClusterResult images);
  // Removes the images from the persons shown on the first image, then publishes the result.
  void removeImageModels(const Images& images);
  void updatePathAuth() override;
  void test();
  void invalidate();
  void resume();
  void suspend() {}  // the service channel has no suspended state of its own
  void resetXPCConnection() override;
  // The program ends: the connection is closed for good (nothing is rebuilt or sent afterwards) and the service
  // process at its other end is asked to end (SIGTERM), as a platform service ends with its program.
  void terminalXPC() override;

  // --- Queries over the result (main thread) ---
  std::optional<KyPersonImages> getImageModelsWithLabel(std::int32_t label) const;
  Images queryGroupPhotoWithLabelArray(const std::vector<std::int64_t>& labels) const;
  void addFamiliarWithLabels(const std::vector<std::int64_t>& labels);
  void removeFamiliarWithLabels(const std::vector<std::int64_t>& labels);
  void addFamiliarWithLabel(std::int32_t label) { addFamiliarWithLabels({label}); }
  void removeFamiliarWithLabel(std::int32_t label) { removeFamiliarWithLabels({label}); }
  Persons oldFamiliarImages() const;
  void clearOldFamiliarImages();
  void updateFamiliarImages(FaceClusterResult images);
  static void setKeyPhotoImageFile(const std::shared_ptr<KyFSImageItem>& file, std::int32_t label);
  static std::uint64_t keyPhotoINodeForLabel(std::int32_t label);

  // --- Person look-ups by name (find-images page) ---
  // Persons whose name contains `s` (case-sensitive; empty matches nothing), one single-entry map per name.
  std::vector<std::map<std::string, Persons>> searchByKyXPCConnectionFaceClusterwithInputStr(const std::string& s) const;
  // Display name -> the images of every person of that name (in order, each once); empty until analysis is done.
  std::map<std::string, KyPersonImages> getFaceClusterForFindImages() const;

  // --- FaceClusterCallBack (delivery queue) ---
  void stateChanged(std::int64_t state) override;
  void pendingChanged(bool pending) override;
  void needFixDataChanged(bool needFix) override;
  void maxPeoleNumberChanged(std::int64_t number) override;
  void imageFilesCountChanged(std::int64_t count) override;
  void resolveCountChanged(std::int64_t count) override;
  void clusterImagesChanged(FaceClusterResult images) override;
  void imageModelsFaceModified(std::shared_ptr<KyImageItemModel> model) override;
  void imageModelsClusterFinished() override;
  void imageFaceFeatureExtracted(std::shared_ptr<KyImageItemModel> model) override;

  // Splits `files` into the analysed images with faces (as records carrying their face record), the untreated
  // files and the files the service must track; answers the files whose labels and features disagree in number.
  static ImageFiles FaceClusterSplitImageFiles(const ImageFiles& files, Images* withFaces, ImageFiles* untreated,
                                               ImageFiles* tracked);
  // The key range [from, to) of one family of per-label or per-inode keys: `to` is the family's prefix with its
  // last character incremented, so every key of the family (any number) lies inside and no other family does.
  static std::pair<std::string, std::string> familyKeyRange(const std::string& prefix);
  // The person label of a person's image list (its first image), when it has one.
  static std::optional<std::int32_t> labelOfPerson(const KyPersonImages& person);

  // Test hook: the connection now in use (null before start()).
  std::shared_ptr<platform::ipc::Connection> connectionForTesting() const;

 protected:
  void didCreate() override { start(); }

 private:
  enum class SendKind { LoadPrevious, FinishLoading, Start, Resume };
  void buildConnection();
  void connectionBroke();
  void sendWithFreshSplit(SendKind kind);
  std::shared_ptr<FaceTransObject> freshSplit(const char* operation, bool withTotal);
  void storeFaceRecord(const std::shared_ptr<KyImageItemModel>& model);
  void postProgressQueued();
  void postFamiliarQueued();
  std::shared_ptr<FaceCluster> remote() const;
  bool isLoadingNow() const;
  // Runs `block` on the main queue holding this client weakly (never inside the caller).
  void onMain(std::function<void(KyXPCConnectionFaceCluster&)> block);

  const Environment env_;
  KyObservable<std::int64_t> state_;
  KyObservable<bool> isPending_;
  KyObservable<bool> isNeedFixData_;
  KyObservable<std::int64_t> maxPeopelNumber_;
  KyObservable<std::uint64_t> version_;
  KyObservable<PersonsSnapshot> clusterImages_;
  KyObservable<PersonsSnapshot> familiarImages_;
  std::atomic<std::int64_t> totalImageCount_{0};
  std::atomic<std::int64_t> extractedImageCount_{0};
  std::atomic<bool> ended_{false};  // terminalXPC ran: no connection is built any more

  mutable std::mutex mu_;  // guards the two members below (replaced on the connection queue, read anywhere)
  std::shared_ptr<platform::ipc::Connection> connection_;
  std::shared_ptr<FaceCluster> remote_;
  std::vector<platform::NotificationCenter::Token> observers_;
};
