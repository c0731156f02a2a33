#pragma once
// The annotations of one map view: a set keyed by annotation id, read by the map server's threads while the main
// thread adds and removes. An annotation's id is "<hash>l_<lat>_<lon>" (six decimals); the hash is made from the
// file's path and inode, so ids do not change between runs and do not reveal addresses. Removal uses the id
// stored when the annotation was added. Safe from any thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct KyMapAnnotation {
  std::uint64_t hash = 0;
  double latitude = 0;
  double longitude = 0;
  std::string title, subtitle, ext;
  std::uint64_t kind = 0;
  std::string filePath;  // the file the picture comes from
  std::uint64_t iNode = 0;
  std::string pictureKey;  // where the drawn picture is kept between maps (the file's identity); empty: nowhere
};

class KyMapAnnotationMananger {
 public:
  // The id of an annotation at its current values.
  static std::string annotationID(const KyMapAnnotation& annotation);
  // A stable hash of (path, inode): the first 8 bytes of their SHA-256.
  static std::uint64_t hashOf(const std::string& path, std::uint64_t iNode);

  void addAnnotations(const std::vector<std::shared_ptr<const KyMapAnnotation>>& annotations);
  void addAnnotation(std::shared_ptr<const KyMapAnnotation> annotation) { addAnnotations({std::move(annotation)}); }
  void removeAnnotation(const std::shared_ptr<const KyMapAnnotation>& annotation);
  void removeAllAnnotations();
  std::shared_ptr<const KyMapAnnotation> annotationForAnnotationID(const std::string& id) const;
  std::vector<std::shared_ptr<const KyMapAnnotation>> annotations() const;
  // [{"id","lat","lon","title","subtitle","ext","kind"}...], compact; "[]" when empty.
  std::string annotationJSONString() const;
  // What the map page draws, in columns: {"id":[...],"lat":[...],"lon":[...],"title":[...]}, positions to six
  // decimals (as in the ids). Half the list's size, and read by the page much faster than the list of objects.
  std::string pinListJSONString() const;

  // The pin list's four columns for some pins (id and annotation), each a JSON array; pinListJSON joins the columns
  // of several parts, in order, into one pin list. The same text as pinListJSONString() gives for those pins.
  struct PinColumns {
    std::string id, lat, lon, title;
  };
  using IdentifiedAnnotation = std::pair<const std::string*, const KyMapAnnotation*>;
  static PinColumns pinColumns(const std::vector<IdentifiedAnnotation>& pins);
  static std::string pinListJSON(const std::vector<PinColumns>& parts);

 private:
  mutable std::mutex mu_;  // guards both maps
  std::map<std::string, std::shared_ptr<const KyMapAnnotation>> byID_;
  std::unordered_map<const KyMapAnnotation*, std::string> idOf_;
};
