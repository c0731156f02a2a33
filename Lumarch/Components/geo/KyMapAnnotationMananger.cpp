#include "Lumarch/Components/geo/KyMapAnnotationMananger.h"

#include <openssl/sha.h>

#include <cinttypes>
#include <cstdio>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

std::uint64_t KyMapAnnotationMananger::hashOf(const std::string& path, std::uint64_t iNode) {
  std::string bytes = path;
  bytes.push_back('\0');
  bytes += std::to_string(iNode);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::uint64_t h = 0;
  for (int i = 0; i < 8; ++i) h = h << 8 | digest[i];
  return h;
}

std::string KyMapAnnotationMananger::annotationID(const KyMapAnnotation& a) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%" PRIu64 "l_%f_%f", a.hash, a.latitude, a.longitude);
  return buf;
}

void KyMapAnnotationMananger::addAnnotations(const std::vector<std::shared_ptr<const KyMapAnnotation>>& list) {
  std::lock_guard lock(mu_);
  idOf_.reserve(idOf_.size() + list.size());
  for (const auto& a : list) {
    if (!a) continue;
    std::string id = annotationID(*a);
    byID_[id] = a;
    idOf_[a.get()] = std::move(id);
  }
}

void KyMapAnnotationMananger::removeAnnotation(const std::shared_ptr<const KyMapAnnotation>& a) {
  if (!a) return;
  std::lock_guard lock(mu_);
  const auto it = idOf_.find(a.get());
  if (it == idOf_.end()) return;
  byID_.erase(it->second);
  idOf_.erase(it);
}

void KyMapAnnotationMananger::removeAllAnnotations() {
  std::lock_guard lock(mu_);
  byID_.clear();
  idOf_.clear();
}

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
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.SetMaxDecimalPlaces(6);
  w.StartObject();
  w.Key("id");
  w.StartArray();
  for (const auto& [id, a] : byID_) w.String(id.c_str(), static_cast<rapidjson::SizeType>(id.size()));
  w.EndArray();
  w.Key("lat");
  w.StartArray();
  for (const auto& [id, a] : byID_) w.Double(a->latitude);
  w.EndArray();
  w.Key("lon");
  w.StartArray();
  for (const auto& [id, a] : byID_) w.Double(a->longitude);
  w.EndArray();
  w.Key("title");
  w.StartArray();
  for (const auto& [id, a] : byID_) w.String(a->title.c_str(), static_cast<rapidjson::SizeType>(a->title.size()));
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}
