/*
 * Stores map annotations under an ID made from their hash and coordinates, and renders them as
 * JSON, either one object per annotation or one array per field. Two maps, ID to annotation and
 * annotation address to ID, are changed together under one mutex. pinColumns() and pinListJSON()
 * touch neither the maps nor the mutex, so a pin list can be built in parts and joined.
 */
#include "Lumarch/Components/geo/KyMapAnnotationMananger.h"

#include <openssl/sha.h>

#include <cinttypes>
#include <cstdio>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

std::uint64_t KyMapAnnotationMananger::hashOf(const std::string& path, std::uint64_t iNode) {
  std::string bytes = path;
  // The zero byte keeps path and number apart: without it "/a1" with 2 and "/a" with 12 would both
  // hash "/a12".
  bytes.push_back('\0');
  bytes += std::to_string(iNode);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::uint64_t h = 0;
  // Takes the first eight digest bytes, highest first, so the result does not depend on the
  // machine's byte order: 0x01 then 0x02 gives 0x0102.
  for (int i = 0; i < 8; ++i) h = h << 8 | digest[i];
  return h;
}

std::string KyMapAnnotationMananger::annotationID(const KyMapAnnotation& a) {
  char buf[96];
  // Hash 5 at 35.68, 139.76 gives "5l_35.680000_139.760000". Annotations with the same hash whose
  // coordinates print alike to six decimals share an ID.
  std::snprintf(buf, sizeof buf, "%" PRIu64 "l_%f_%f", a.hash, a.latitude, a.longitude);
  return buf;
}

void KyMapAnnotationMananger::addAnnotations(const std::vector<std::shared_ptr<const KyMapAnnotation>>& list) {
  std::lock_guard lock(mu_);
  idOf_.reserve(idOf_.size() + list.size());
  for (const auto& a : list) {
    if (!a) continue;
    std::string id = annotationID(*a);
    // An annotation with an ID already present takes the place of the earlier one. The ID is moved
    // from only after this use.
    byID_[id] = a;
    idOf_[a.get()] = std::move(id);
  }
}

void KyMapAnnotationMananger::removeAnnotation(const std::shared_ptr<const KyMapAnnotation>& a) {
  if (!a) return;
  std::lock_guard lock(mu_);
  // Looked up by address: another object with equal fields is not found, and nothing is removed.
  const auto it = idOf_.find(a.get());
  if (it == idOf_.end()) return;
  // The ID is read from the idOf_ entry, so that entry has to be erased second.
  byID_.erase(it->second);
  idOf_.erase(it);
}

void KyMapAnnotationMananger::removeAllAnnotations() {
  std::lock_guard lock(mu_);
  byID_.clear();
  idOf_.clear();
}

// Returns null for an unknown ID; a returned annotation stays valid after its removal from the
// store.
std::shared_ptr<const KyMapAnnotation> KyMapAnnotationMananger::annotationForAnnotationID(const std::string& id) const {
  std::lock_guard lock(mu_);
  const auto it = byID_.find(id);
  return it == byID_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<const KyMapAnnotation>> KyMapAnnotationMananger::annotations() const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<const KyMapAnnotation>> out;
  out.reserve(byID_.size());
  for (const auto& [id, a] : byID_) out.push_back(a);
  return out;
}

std::string KyMapAnnotationMananger::annotationJSONString() const {
  std::lock_guard lock(mu_);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartArray();
  // Entries are never null, as addAnnotations() skips those.
  for (const auto& [id, a] : byID_) {
    w.StartObject();
    w.Key("id");
    w.String(id.c_str(), static_cast<rapidjson::SizeType>(id.size()));
    w.Key("lat");
    w.Double(a->latitude);
    w.Key("lon");
    w.Double(a->longitude);
    w.Key("title");
    w.String(a->title.c_str(), static_cast<rapidjson::SizeType>(a->title.size()));
    w.Key("subtitle");
    w.String(a->subtitle.c_str(), static_cast<rapidjson::SizeType>(a->subtitle.size()));
    w.Key("ext");
    w.String(a->ext.c_str(), static_cast<rapidjson::SizeType>(a->ext.size()));
    w.Key("kind");
    w.Uint64(a->kind);
    w.EndObject();
  }
  w.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string KyMapAnnotationMananger::pinListJSONString() const {
  std::lock_guard lock(mu_);
  // Holds pointers into byID_, not copies, so the lock must last until pinColumns() has written
  // them out.
  std::vector<IdentifiedAnnotation> pins;
  pins.reserve(byID_.size());
  for (const auto& [id, a] : byID_) pins.emplace_back(&id, a.get());
  return pinListJSON({pinColumns(pins)});
}

KyMapAnnotationMananger::PinColumns KyMapAnnotationMananger::pinColumns(const std::vector<IdentifiedAnnotation>& pins) {
  // One column: a JSON array of one value of each pin.
  auto column = [&](auto&& write) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    // Further decimals are cut off, not rounded: 35.1234567 becomes 35.123456.
    w.SetMaxDecimalPlaces(6);
    w.StartArray();
    // Each column walks the pins in the same order, so position i in every array belongs to the
    // same pin.
    for (const auto& [id, a] : pins) write(w, *id, *a);
    w.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
  };
  using W = rapidjson::Writer<rapidjson::StringBuffer>;
  PinColumns c;
  c.id = column([](W& w, const std::string& id, const KyMapAnnotation&) {
    w.String(id.c_str(), static_cast<rapidjson::SizeType>(id.size()));
  });
  c.lat = column([](W& w, const std::string&, const KyMapAnnotation& a) { w.Double(a.latitude); });
  c.lon = column([](W& w, const std::string&, const KyMapAnnotation& a) { w.Double(a.longitude); });
  c.title = column([](W& w, const std::string&, const KyMapAnnotation& a) {
    w.String(a.title.c_str(), static_cast<rapidjson::SizeType>(a.title.size()));
  });
  return c;
}

std::string KyMapAnnotationMananger::pinListJSON(const std::vector<PinColumns>& parts) {
  // Each part's column is "[...]": its inside goes in, parts apart by a comma, empty ones left out.
  auto join = [&](std::string PinColumns::*member) {
    std::string out = "[";
    for (const auto& part : parts) {
      const std::string& c = part.*member;
      // Skips "[]", which would otherwise leave a stray comma.
      if (c.size() <= 2) continue;
      if (out.size() > 1) out += ',';
      // Copies what is between the brackets: "[1,2]" and "[3]" join to "[1,2,3]".
      out.append(c, 1, c.size() - 2);
    }
    return out + "]";
  };
  // The columns are already JSON and go in unquoted. With no parts, all four arrays are empty.
  return R"({"id":)" + join(&PinColumns::id) + R"(,"lat":)" + join(&PinColumns::lat) + R"(,"lon":)" +
         join(&PinColumns::lon) + R"(,"title":)" + join(&PinColumns::title) + "}";
}
