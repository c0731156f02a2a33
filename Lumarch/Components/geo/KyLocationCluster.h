#pragma once
// The value records of places: the box of coordinates (latitude on the x axis, longitude on the y axis, every
// border inclusive), the located-image unit of the spatial index, the city (a group of located files with its
// placemark and naming rules) and the country.
//
// Plain values without locks: a cluster is built on one thread and published whole; once published it is only
// read (removals make new clusters).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KyExifInfoModel;
class KyFileSystemItem;
class KyLocation;
class KyPlacemark;

struct KyBoundingBox {
  double x0 = 0;  // smallest latitude
  double y0 = 0;  // smallest longitude
  double xf = 0;  // largest latitude
  double yf = 0;  // largest longitude
  bool operator==(const KyBoundingBox&) const = default;
};

inline KyBoundingBox KyBoundingBoxMake(double x0, double y0, double xf, double yf) { return {x0, y0, xf, yf}; }
inline bool KyBoundingBoxContainsCoordinate(const KyBoundingBox& box, double latitude, double longitude) {
  return box.x0 <= latitude && latitude <= box.xf && box.y0 <= longitude && longitude <= box.yf;
}
inline bool KyBoundingBoxIntersectsBoundingBox(const KyBoundingBox& a, const KyBoundingBox& b) {
  return a.x0 <= b.xf && a.xf >= b.x0 && a.y0 <= b.yf && a.yf >= b.y0;
}
KyBoundingBox KyBoundingBoxUnion(const KyBoundingBox& a, const KyBoundingBox& b);

// Asks for the memory `offset` bytes from `p` to be brought near. Any address will do (null included): asking
// never faults, and the sum is taken on the address's number, not on the pointer.
inline void KyPrefetchNear(const void* p, std::ptrdiff_t offset) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(offset)));
}

// Lets the pointers of `list` go in order and empties it. The objects lie anywhere in memory; one made with
// make_shared has its count just before it, so the counts of the next few are asked for early.
template <class T>
void KyReleaseSharedInOrder(std::vector<std::shared_ptr<T>>& list) {
  constexpr std::size_t kAhead = 8;
  const std::size_t n = list.size();
  for (std::size_t i = 0; i < n && i < kAhead; ++i) KyPrefetchNear(list[i].get(), -16);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) KyPrefetchNear(list[i + kAhead].get(), -16);
    list[i].reset();
  }
  list.clear();
}

struct KyCoordinate {
  double latitude = 0;
  double longitude = 0;
};

// One located file: the file and its stored EXIF summary, which holds the position.
class KyLocationClusterAdapter {
 public:
  static std::shared_ptr<KyLocationClusterAdapter> createAdapter(std::shared_ptr<KyFileSystemItem> fileItem,
                                                                 std::shared_ptr<KyExifInfoModel> exifInfo);
  const std::shared_ptr<KyFileSystemItem>& fileItem() const { return fileItem_; }
  const std::shared_ptr<KyExifInfoModel>& exifInfo() const { return exifInfo_; }
  // The summary's position; (0, 0) when it has none.
  KyCoordinate coordinate() const { return coordinate_; }
  // Adapters are equal when their files have the same inode number: what equalityKey() answers (0 without a file).
  bool isEqual(const KyLocationClusterAdapter& other) const { return equalityKey() == other.equalityKey(); }
  std::uint64_t equalityKey() const;

 private:
  std::shared_ptr<KyFileSystemItem> fileItem_;
  std::shared_ptr<KyExifInfoModel> exifInfo_;
  KyCoordinate coordinate_;
};

// A group of located files at one place: a city of the places page, or a place of a memory album.
class KyLocationCluster {
 public:
  using Adapters = std::vector<std::shared_ptr<KyLocationClusterAdapter>>;
  using Files = std::vector<std::shared_ptr<KyFileSystemItem>>;

  KyLocationCluster() = default;
  KyLocationCluster(std::shared_ptr<KyLocation> location, Adapters adapters)
      : location_(std::move(location)), adapters_(std::move(adapters)) {}
  KyLocationCluster(const KyLocationCluster&) = default;
  KyLocationCluster(KyLocationCluster&&) = default;
  KyLocationCluster& operator=(const KyLocationCluster&) = default;
  KyLocationCluster& operator=(KyLocationCluster&&) = default;
  ~KyLocationCluster() {
    KyReleaseSharedInOrder(annotations_);
    KyReleaseSharedInOrder(adapters_);
  }

  const std::shared_ptr<KyLocation>& location() const { return location_; }
  void setLocation(std::shared_ptr<KyLocation> location) { location_ = std::move(location); }
  const std::shared_ptr<const KyPlacemark>& placeMark() const { return placeMark_; }
  void setPlaceMark(std::shared_ptr<const KyPlacemark> placemark) { placeMark_ = std::move(placemark); }
  const KyBoundingBox& boundingBox() const { return boundingBox_; }
  void setBoundingBox(const KyBoundingBox& box) { boundingBox_ = box; }

  // The members while clustering (and in memory albums): the located-file units.
  const Adapters& adapters() const { return adapters_; }
  void setAdapters(Adapters adapters) { adapters_ = std::move(adapters); }
  void addAdapters(const Adapters& adapters);
  // The members once the geo index has merged the cities: the files themselves.
  const Files& annotations() const { return annotations_; }
  void setAnnotations(Files files) { annotations_ = std::move(files); }
  // Appends (nothing for an empty list).
  void addAnnotations(const Files& files);
  // Drops every member that is one of `files` (the file items' own equality), order kept.
  void removeAnnotations(const Files& files);
  // The member count: files once merged, else adapters.
  std::size_t memberCount() const { return annotations_.empty() ? adapters_.size() : annotations_.size(); }

  // Naming rules. "Present": the field exists and is not empty.
  std::optional<std::string> localityOrCity() const;  // locality, city, province, ad_level_3; else nothing
  // The same field in the placemark itself (valid while the placemark lives), or null.
  const std::string* localityOrCityField() const;
  std::optional<std::string> locationTitle() const { return localityOrCity(); }
  std::string recommendOrStreet() const;  // recommend if it exists (even empty), else street if it exists, else ""
  bool isChina() const;
  std::string locationDescribe() const { return isChina() ? chinaName() : foreignName(); }
  std::string chinaName() const;    // city without one trailing "市", province, address, recommend; else ""
  std::string foreignName() const;  // ad_level_1, ad_level_2, locality, nation, address; else ""

  // Clusters are the same place when their representative points are the same coordinate.
  bool isEqual(const KyLocationCluster& other) const;

 private:
  std::shared_ptr<KyLocation> location_;
  std::shared_ptr<const KyPlacemark> placeMark_;
  Adapters adapters_;
  Files annotations_;
  KyBoundingBox boundingBox_;
};

// One country of the places page with its cities.
class KyCountryCluster {
 public:
  using Cities = std::vector<std::shared_ptr<KyLocationCluster>>;

  static std::shared_ptr<KyCountryCluster> countryClusterWithCityList(Cities cities, std::string countryName,
                                                                      std::string countryCode);
  const std::string& countryName() const { return countryName_; }
  const std::string& countryCode() const { return countryCode_; }
  const Cities& cities() const { return cities_; }
  const KyBoundingBox& boundingBox() const { return boundingBox_; }

  void addCityCluster(std::shared_ptr<KyLocationCluster> city);
  // By member count, largest first (stable, so equal counts keep their order).
  void sortCities();
  void updateBoundingBox();
  void setCities(Cities cities) { cities_ = std::move(cities); }

  std::int64_t totalImageCount() const;
  bool isChina() const;

 private:
  Cities cities_;
  std::string countryName_;
  std::string countryCode_;
  KyBoundingBox boundingBox_;
};

// The published list of countries: never changed once made.
using KyCountryList = std::vector<std::shared_ptr<const KyCountryCluster>>;
