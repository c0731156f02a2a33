#pragma once
// Two process-wide caches from a geographic position to a name: points of interest (`OvraStoryDataPOI`) and
// location (city) names (`OvraStoryDataKyLocation`). Each keeps its map in a property list in the story data
// folder, collects the positions that have no name yet, and hands them in batches to a downloader that reports
// back through its delegate; when the last running batch has reported, the map is saved and a change is posted.
// No name service is configured on this platform: both downloaders answer every batch at once with no names, so a
// batched position maps to the empty text.
//
// Every operation takes the cache's recursive lock (a batch answered at once from tryRequestPart re-enters it on the
// same thread); notifications are posted on the answering thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

inline constexpr const char* OvraStoryDataPOIChanged = "OvraStoryDataPOIChanged";
inline constexpr const char* OvraStoryDataKyLocationChanged = "OvraStoryDataKyLocationChanged";

// A position: degrees, north and east positive.
struct OvraCoordinate {
  double latitude = 0;
  double longitude = 0;
};

class OvraKyPOIDownloader;
class OvraKyLocationDownloader;

class OvraKyPOIDownloaderDelegate {
 public:
  virtual ~OvraKyPOIDownloaderDelegate() = default;
  // `maps` is null when the lookup failed.
  virtual void finishPOI(OvraKyPOIDownloader& downloader, const std::map<std::string, std::string>* maps) = 0;
};

class OvraKyLocationDownloaderDelegate {
 public:
  virtual ~OvraKyLocationDownloaderDelegate() = default;
  virtual void finishLocation(OvraKyLocationDownloader& downloader,
                              const std::map<std::string, std::string>* maps) = 0;
};

class OvraKyPOIDownloader {
 public:
  std::set<std::string> requestingPOIs() const;
  void setRequestingPOIs(std::set<std::string> keys);
  std::string location() const;
  void setLocation(std::string location);
  // Not owned: the caches are process-wide and outlive their downloaders.
  OvraKyPOIDownloaderDelegate* delegate = nullptr;
  // Answers the batch at once, on the calling thread, with no names.
  void startBatch();

 private:
  mutable std::mutex mu_;  // guards the two fields below
  std::set<std::string> requestingPOIs_;
  std::string location_;
};

class OvraKyLocationDownloader {
 public:
  std::set<std::string> requestingLocations() const;
  void setRequestingLocations(std::set<std::string> keys);
  OvraKyLocationDownloaderDelegate* delegate = nullptr;  // not owned (see above)
  // Answers the batch at once, on the calling thread, with no names: no lookup service is configured.
  void start();

 private:
  mutable std::mutex mu_;  // guards requestingLocations_
  std::set<std::string> requestingLocations_;
};

struct OvraPOIDBItem {
  std::string clasterId;
  std::string location;
  std::string poi;
  std::string city;
};

namespace ovra_detail {

// What the two caches share: the map and its file, the pending keys and the running batches.
class PlaceNameCache {
 public:
  PlaceNameCache(std::string fileName, std::string notification);
  std::optional<std::string> name(const std::string& key, bool onlyCache);
  bool inRequesting(const std::string& key) const;
  bool isFinished() const;
  void store();
  void clear();
  std::size_t pendingCount() const;
  std::map<std::string, std::string> map() const;

 protected:
  // Takes the pending keys as a batch when there are at least `count`; empty when not.
  std::optional<std::set<std::string>> takeBatch(std::int64_t count);
  void addRunning(const void* downloader, std::set<std::string> keys, std::shared_ptr<void> owner);
  void finish(const void* downloader, const std::map<std::string, std::string>* maps);
  std::string filePath() const;

  mutable std::recursive_mutex mu_;  // guards every field below
  std::map<std::string, std::string> map_;
  std::set<std::string> pending_;
  struct Running {
    const void* downloader;
    std::set<std::string> keys;
    std::shared_ptr<void> owner;
  };
  std::vector<Running> running_;

 private:
  const std::string fileName_;
  const std::string notification_;
};

}  // namespace ovra_detail

class OvraStoryDataPOI : public ovra_detail::PlaceNameCache, public OvraKyPOIDownloaderDelegate {
 public:
  static OvraStoryDataPOI& sharedInstance();
  // Reads the map from its file (an empty map when it is missing or damaged).
  OvraStoryDataPOI();

  // "%.4f,%.4f" of (longitude, latitude).
  static std::string keyOf(const OvraCoordinate& position);
  // The cached name (the empty text after a lookup without result); nothing when there is none. Unless
  // `onlyCache`, an unknown position waits for the next batch (once).
  std::optional<std::string> kyPOI(const std::optional<OvraCoordinate>& position, bool onlyCache);
  void tryRequestPart(std::int64_t count);
  void finishPOI(OvraKyPOIDownloader& downloader, const std::map<std::string, std::string>* maps) override;
  std::map<std::string, std::string> POIMap() const { return map(); }
};

class OvraStoryDataKyLocation : public ovra_detail::PlaceNameCache, public OvraKyLocationDownloaderDelegate {
 public:
  static OvraStoryDataKyLocation& sharedInstance();
  OvraStoryDataKyLocation();

  // "%f,%f" of (longitude, latitude).
  static std::string keyOf(const OvraCoordinate& position);
  std::optional<std::string> kyLoaction(const std::optional<OvraCoordinate>& position, bool onlyCache);
  void tryRequestPart(std::int64_t count);
  void finishLocation(OvraKyLocationDownloader& downloader, const std::map<std::string, std::string>* maps) override;
  std::size_t preRequestLocationsCount() const { return pendingCount(); }
  std::map<std::string, std::string> locationMap() const { return map(); }
  // The text cut at the first of "-", "&", "及", "，", "," and trimmed of white space; nothing for nothing.
  static std::optional<std::string> sysLoaction(const std::optional<std::string>& text);
};
