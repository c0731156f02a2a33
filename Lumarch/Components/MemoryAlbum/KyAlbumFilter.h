#pragma once
// The first two steps of the memory-album chain: a day of images, and the filters that keep files by extension and
// days by item count. Each run of the chain makes its filters anew from the shared configuration (filter()); a
// filter and a day belong to the operation that made them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/MemoryAlbum/KyAlbumConfig.h"
#include "platform/foundation/Date.h"

class KyFileSystemItem;
class KyLocationCluster;
class KyLocationClusterAdapter;

// The images of one calendar day, in the order they were added. The pipeline fills the day step by step: its
// files, then their located adapters, then the place clusters of those.
class KyAlbumDayCluster : public KyAlbumBase {
 public:
  explicit KyAlbumDayCluster(platform::Date date);  // with the shared configuration
  KyAlbumDayCluster(platform::Date date, std::shared_ptr<KyAlbumConfig> config)
      : KyAlbumBase(std::move(config)), date_(date) {}

  void addImageData(std::shared_ptr<KyFileSystemItem> item) { dataArray_.push_back(std::move(item)); }
  platform::Date date() const { return date_; }
  void setDate(platform::Date date) { date_ = date; }
  const std::vector<std::shared_ptr<KyFileSystemItem>>& dataArray() const { return dataArray_; }
  void setDataArray(std::vector<std::shared_ptr<KyFileSystemItem>> items) { dataArray_ = std::move(items); }
  // The day's located files, in file order (empty until the position step ran).
  const std::vector<std::shared_ptr<KyLocationClusterAdapter>>& adapters() const { return adapters_; }
  void setAdapters(std::vector<std::shared_ptr<KyLocationClusterAdapter>> a) { adapters_ = std::move(a); }
  // The day's places, in the order the clustering made them.
  const std::vector<std::shared_ptr<KyLocationCluster>>& locationClusters() const { return clusters_; }
  void setLocationClusters(std::vector<std::shared_ptr<KyLocationCluster>> c) { clusters_ = std::move(c); }

 private:
  platform::Date date_;
  std::vector<std::shared_ptr<KyFileSystemItem>> dataArray_;
  std::vector<std::shared_ptr<KyLocationClusterAdapter>> adapters_;
  std::vector<std::shared_ptr<KyLocationCluster>> clusters_;
};

// A filter of the chain: whether one value of kind T is kept.
template <class T>
class KyAlbumFilterInterface {
 public:
  virtual ~KyAlbumFilterInterface() = default;
  virtual bool passWithValue(const T& value) const = 0;
};

// Keeps a file whose extension is one of the configured "Album_ImageSuffix" entries. Both sides compare
// lower-cased, so "PNG" in the configuration takes "x.png" and "x.PNG"; entries that are not strings are skipped.
class KyAlbumImageSuffixFilter : public KyAlbumBase, public KyAlbumFilterInterface<KyFileSystemItem> {
 public:
  explicit KyAlbumImageSuffixFilter(std::shared_ptr<KyAlbumConfig> config) : KyAlbumBase(std::move(config)) {}
  static std::shared_ptr<KyAlbumImageSuffixFilter> filter();
  static std::shared_ptr<KyAlbumImageSuffixFilter> filter(std::shared_ptr<KyAlbumConfig> config);

  bool passWithValue(const KyFileSystemItem& item) const override;
  // The same test for a bare path.
  bool passWithPath(const std::string& path) const;
  const std::vector<std::string>& validSuffixs() const { return validSuffixs_; }
  void setValidSuffixs(std::vector<std::string> suffixes);

 private:
  std::vector<std::string> validSuffixs_;  // lower-cased
};

// Keeps a day holding at least "Album_MinNumberOfDay" items. A negative configured minimum counts as 0.
class KyAlbumDayNumberFilter : public KyAlbumBase, public KyAlbumFilterInterface<KyAlbumDayCluster> {
 public:
  explicit KyAlbumDayNumberFilter(std::shared_ptr<KyAlbumConfig> config) : KyAlbumBase(std::move(config)) {}
  static std::shared_ptr<KyAlbumDayNumberFilter> filter();
  static std::shared_ptr<KyAlbumDayNumberFilter> filter(std::shared_ptr<KyAlbumConfig> config);

  bool passWithValue(const KyAlbumDayCluster& day) const override;
  std::uint64_t numberOfDay() const { return numberOfDay_; }
  void setNumberOfDay(std::uint64_t n) { numberOfDay_ = n; }

 private:
  std::uint64_t numberOfDay_ = 10;
};
