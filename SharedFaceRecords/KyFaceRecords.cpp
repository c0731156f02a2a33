/*
 * Keeps and archives the faces found in a picture. Rectangles, shapes, features and labels are
 * parallel lists in which one position means one face, so a removal strikes the same position from
 * each list. The picture record guards its fields with mu_, and its label changes pass through
 * setFaceIDsLocked, which decides whether the record counts as modified. Label lists are held by
 * shared pointer and may belong to several records; removals therefore put a new list in place
 * instead of editing the old one.
 */
#include "SharedFaceRecords/KyFaceRecords.h"

#include <algorithm>
#include <mutex>

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

using platform::ArchiveClass;
using platform::ClassSet;
using platform::Value;

namespace {

// Collects the elements that are a T and leaves out the others; a value that is no array gives an
// empty list, not an error.
template <class T>
std::vector<std::shared_ptr<T>> objectsOf(const Value& v) {
  std::vector<std::shared_ptr<T>> out;
  if (const auto* a = v.asArray()) {
    out.reserve(a->size());
    for (const auto& e : *a)
      if (auto p = e.object<T>()) out.push_back(std::move(p));
  }
  return out;
}

template <class T>
Value arrayOf(const std::vector<std::shared_ptr<T>>& objects) {
  Value::Array a;
  a.reserve(objects.size());
  for (const auto& o : objects) a.emplace_back(o);
  return Value(std::move(a));
}

// Classes a face record's object keys accept.
ClassSet faceInfoClasses() {
  // One set serves the rectangle, feature and label keys, so it admits more than each key needs.
  // The finer check comes afterwards: objectsOf keeps its own type, and labels must be integers.
  return ClassSet{ArchiveClass::kArray, ArchiveClass::kNumber, KyFaceFeature::kClassName, KyFaceRect::kClassName,
                  KyFaceShape::kClassName};
}

}  // namespace

// --- KyPoint, KyFaceRect ---

void KyPoint::encodeWithCoder(platform::KeyedArchiver& coder) const {
  // The archive holds floats though the members are doubles: 0.1 comes back as about 0.100000001.
  // Values that started as floats, such as detected landmarks, survive exactly.
  coder.encodeFloat(static_cast<float>(x_), "x");
  coder.encodeFloat(static_cast<float>(y_), "y");
}

bool KyPoint::initWithCoder(platform::KeyedUnarchiver& coder) {
  x_ = coder.decodeFloat("x");
  y_ = coder.decodeFloat("y");
  return true;
}

void KyFaceRect::encodeWithCoder(platform::KeyedArchiver& coder) const {
  // Whole pixel positions stay exact as floats up to 16777216.
  coder.encodeFloat(static_cast<float>(x_), "x");
  coder.encodeFloat(static_cast<float>(y_), "y");
  coder.encodeFloat(static_cast<float>(w_), "w");
  coder.encodeFloat(static_cast<float>(h_), "h");
  coder.encodeFloat(static_cast<float>(confidence_), "confidence");
}

bool KyFaceRect::initWithCoder(platform::KeyedUnarchiver& coder) {
  x_ = coder.decodeFloat("x");
  y_ = coder.decodeFloat("y");
  w_ = coder.decodeFloat("w");
  h_ = coder.decodeFloat("h");
  confidence_ = coder.decodeFloat("confidence");
  return true;
}

// --- KyFaceFeature ---

std::shared_ptr<KyFaceFeature> KyFaceFeature::KyFaceFeatureWithFeatures(std::vector<float> values) {
  auto f = std::make_shared<KyFaceFeature>();
  f->feature_ = std::move(values);
  return f;
}

void KyFaceFeature::encodeWithCoder(platform::KeyedArchiver& coder) const {
  Value::Array a;
  a.reserve(feature_.size());
  for (float v : feature_) a.emplace_back(v);
  coder.encodeObject(Value(std::move(a)), "feature");
}

bool KyFaceFeature::initWithCoder(platform::KeyedUnarchiver& coder) {
  const Value v = coder.decodeObjectOfClasses("feature", ClassSet{ArchiveClass::kArray, ArchiveClass::kNumber});
  // Emptied first, so decoding into a used object does not append. A value that is no array leaves
  // the feature empty and still succeeds.
  feature_.clear();
  if (const auto* a = v.asArray()) {
    feature_.reserve(a->size());
    for (const auto& e : *a) {
      if (!e.isNumber()) return false;  // a list of anything but numbers is no feature
      feature_.push_back(static_cast<float>(e.doubleValue()));
    }
  }
  return true;
}

// --- KyFaceShape ---

void KyFaceShape::encodeWithCoder(platform::KeyedArchiver& coder) const {
  // Each component has its own key, and decoding walks the same kKeys table; changing an entry
  // cuts off the points archived under the old key.
  for (int c = 0; c < kCount; ++c) coder.encodeObject(arrayOf(components_[c]), kKeys[c]);
}

bool KyFaceShape::initWithCoder(platform::KeyedUnarchiver& coder) {
  for (int c = 0; c < kCount; ++c)
    components_[c] = objectsOf<KyPoint>(coder.decodeObjectOfClasses(kKeys[c], ClassSet{ArchiveClass::kArray,
                                                                                        KyPoint::kClassName}));
  return true;
}

// --- KyImageFaceInfo ---

#define KY_FACE_INFO_FIELD(Type, getter, setter, member) \
  Type KyImageFaceInfo::getter() const {                 \
    std::lock_guard lock(mu_);                           \
    return member;                                       \
  }                                                      \
  void KyImageFaceInfo::setter(Type v) {                 \
    std::lock_guard lock(mu_);                           \
    member = std::move(v);                               \
  }

// The getters return copies taken under the lock, so a caller can walk a list while another thread
// sets a new one; the objects the pointers lead to are still shared. These setters leave modified_
// alone, apart from setModified itself.
KY_FACE_INFO_FIELD(std::vector<std::shared_ptr<KyFaceRect>>, faceRects, setFaceRects, faceRects_)
KY_FACE_INFO_FIELD(std::vector<std::shared_ptr<KyFaceShape>>, faceShapes, setFaceShapes, faceShapes_)
KY_FACE_INFO_FIELD(std::vector<std::shared_ptr<KyFaceFeature>>, faceFeatures, setFaceFeatures, faceFeatures_)
KY_FACE_INFO_FIELD(std::uint64_t, faceInfo, setFaceInfo, faceInfo_)
KY_FACE_INFO_FIELD(std::shared_ptr<KyImageFaceInfo::Labels>, tempFaceIDs, setTempFaceIDs, tempFaceIDs_)
KY_FACE_INFO_FIELD(bool, modified, setModified, modified_)
#undef KY_FACE_INFO_FIELD

std::shared_ptr<KyImageFaceInfo::Labels> KyImageFaceInfo::faceIDs() const {
  std::lock_guard lock(mu_);
  // Hands out the list itself, not a copy, so a label overwritten in place by updateInvalidIds
  // shows through this pointer.
  return faceIDs_;
}

void KyImageFaceInfo::setFaceIDs(std::shared_ptr<Labels> ids) {
  std::lock_guard lock(mu_);
  setFaceIDsLocked(std::move(ids));
}

void KyImageFaceInfo::setFaceIDsLocked(std::shared_ptr<Labels> ids) {
  // The caller holds mu_. Contents are compared, not pointers: replacing 3, 8 by another list with
  // 3, 8 leaves modified_ as it was, while 3, 9 sets it. An empty list and null count as equal
  // once a list is present, but a record without a list is marked by whatever is set. The flag is
  // only raised here; clearing it is left to setModified.
  const std::size_t n = ids ? ids->size() : 0;
  if (!faceIDs_ || faceIDs_->size() != n || (ids && *faceIDs_ != *ids)) modified_ = true;
  faceIDs_ = std::move(ids);
}

std::shared_ptr<KyImageFaceInfo> KyImageFaceInfo::copy() const {
  auto c = std::make_shared<KyImageFaceInfo>();
  // Only this record needs its lock, as no other thread can know the new one yet. The temporary
  // labels are not carried over, and the copy starts out modified because it had no labels before.
  std::lock_guard lock(mu_);
  c->faceRects_ = faceRects_;
  c->faceShapes_ = faceShapes_;
  c->faceFeatures_ = faceFeatures_;
  c->faceInfo_ = faceInfo_;
  c->setFaceIDsLocked(faceIDs_);  // the same list object: the two records share it
  return c;
}

void KyImageFaceInfo::updateInvalidIds(std::int64_t index) {
  std::lock_guard lock(mu_);
  // Overwrites the label and keeps the face's position, so the parallel lists still match. A
  // negative index or one past the end is ignored.
  if (faceIDs_ && index >= 0 && static_cast<std::size_t>(index) < faceIDs_->size())
    (*faceIDs_)[static_cast<std::size_t>(index)] = -100;
}

void KyImageFaceInfo::idsDuplicateRemoval() {
  std::lock_guard lock(mu_);
  if (!faceIDs_) return;
  // The first face with a label stays and later ones go. Labels 5, 7, 5, 7 give kept = 5, 7 and
  // duplicates = 2, 3; position 3 is then removed before position 2.
  Labels kept;
  std::vector<std::int64_t> duplicates;
  for (std::size_t i = 0; i < faceIDs_->size(); ++i) {
    const auto label = (*faceIDs_)[i];
    if (std::find(kept.begin(), kept.end(), label) != kept.end())
      duplicates.push_back(static_cast<std::int64_t>(i));
    else
      kept.push_back(label);
  }
  // Worked on as a copy, so a list that others hold through the pointer is not changed.
  std::vector<std::int64_t> temp = tempFaceIDs_ ? *tempFaceIDs_ : std::vector<std::int64_t>{};
  // Highest position first, so every position still names the face it named before any removal.
  for (auto it = duplicates.rbegin(); it != duplicates.rend(); ++it) {
    faceRects_ = removeFaceInfos(faceRects_, *it);
    faceShapes_ = removeFaceInfos(faceShapes_, *it);
    faceFeatures_ = removeFaceInfos(faceFeatures_, *it);
    temp = removeFaceInfos(temp, *it);
  }
  // A record without temporary labels stays without them rather than getting an empty list.
  if (tempFaceIDs_) tempFaceIDs_ = std::make_shared<Labels>(std::move(temp));
  // Without duplicates the new list equals the old one, and the record is not marked modified.
  setFaceIDsLocked(std::make_shared<Labels>(std::move(kept)));
}

std::int64_t KyImageFaceInfo::indexWithLabel(std::int64_t label) const {
  std::lock_guard lock(mu_);
  if (!faceIDs_) return kNotFound;
  auto it = std::find(faceIDs_->begin(), faceIDs_->end(), label);
  // The first match wins if a label occurs twice. A record without labels and a label that is
  // absent both give kNotFound.
  return it == faceIDs_->end() ? kNotFound : it - faceIDs_->begin();
}

void KyImageFaceInfo::removeFaceLabels(const std::vector<std::int64_t>& labels) {
  std::lock_guard lock(mu_);
  for (const auto label : labels) {
    if (!faceIDs_) return;
    // Searched anew for each label, because the removal before it shifted the positions: removing
    // 4 and 6 from 4, 5, 6 uses position 0 and then position 1. Only the first face with a label
    // goes; unknown labels are skipped.
    auto it = std::find(faceIDs_->begin(), faceIDs_->end(), label);
    if (it == faceIDs_->end()) continue;
    // Kept as a number because the iterator belongs to the list that the next statement replaces.
    const std::int64_t p = it - faceIDs_->begin();
    setFaceIDsLocked(std::make_shared<Labels>(removeFaceInfos(*faceIDs_, p)));
    faceRects_ = removeFaceInfos(faceRects_, p);
    faceShapes_ = removeFaceInfos(faceShapes_, p);
    faceFeatures_ = removeFaceInfos(faceFeatures_, p);
    if (tempFaceIDs_) tempFaceIDs_ = std::make_shared<Labels>(removeFaceInfos(*tempFaceIDs_, p));
  }
}

bool KyImageFaceInfo::containerFaceLabels(const std::vector<std::int64_t>& labels) const {
  std::lock_guard lock(mu_);
  if (!faceIDs_) return false;
  // One match is enough; an empty request gives false.
  for (const auto label : labels)
    if (std::find(faceIDs_->begin(), faceIDs_->end(), label) != faceIDs_->end()) return true;
  return false;
}

std::string KyImageFaceInfo::faceIdsStr() const {
  std::lock_guard lock(mu_);
  // Labels 3 and -100 read "face ids: - 3 - -100"; without labels only the prefix remains.
  std::string s = "face ids:";
  if (faceIDs_)
    for (const auto label : *faceIDs_) s += " - " + std::to_string(static_cast<int>(label));
  return s;
}

void KyImageFaceInfo::encodeWithCoder(platform::KeyedArchiver& coder) const {
  std::lock_guard lock(mu_);
  coder.encodeObject(arrayOf(faceRects_), "faceRects");
  coder.encodeObject(arrayOf(faceShapes_), "faceShapes");
  coder.encodeObject(arrayOf(faceFeatures_), "faceFeatures");
  coder.encodeUInt64(faceInfo_, "faceInfo");
  // The key is written only when there is a list, so an empty list is archived as such and differs
  // from having none. Temporary labels and the modified flag are not archived.
  if (faceIDs_) {
    Value::Array ids;
    ids.reserve(faceIDs_->size());
    for (const auto label : *faceIDs_) ids.emplace_back(label);
    coder.encodeObject(Value(std::move(ids)), "faceIDs");
  }
}

bool KyImageFaceInfo::initWithCoder(platform::KeyedUnarchiver& coder) {
  const ClassSet allowed = faceInfoClasses();
  // Everything is decoded into locals before the lock is taken, so a failure leaves the record as
  // it was and other threads do not wait for the decoding.
  auto rects = objectsOf<KyFaceRect>(coder.decodeObjectOfClasses("faceRects", allowed));
  auto features = objectsOf<KyFaceFeature>(coder.decodeObjectOfClasses("faceFeatures", allowed));
  const auto info = coder.decodeUInt64("faceInfo");
  const Value ids = coder.decodeObjectOfClasses("faceIDs", allowed);
  // Stays null if the archive has no label array, which keeps "no labels" apart from an empty
  // list.
  std::shared_ptr<Labels> labels;
  if (const auto* a = ids.asArray()) {
    labels = std::make_shared<Labels>();
    labels->reserve(a->size());
    for (const auto& e : *a) {
      const auto v = e.asInt64();
      if (!v) return false;  // a label that is no integer: the record is unusable
      labels->push_back(*v);
    }
  }
  std::lock_guard lock(mu_);
  faceRects_ = std::move(rects);
  faceFeatures_ = std::move(features);
  faceInfo_ = info;
  // Shapes are never read back: only the service, which computes them, holds them. Setting the labels on a
  // record without labels marks every decoded record modified.
  setFaceIDsLocked(std::move(labels));
  return true;
}

void KyFaceRecordsRegisterClasses() {
  static std::once_flag once;
  // The registrations run once however often this is called; a thread that arrives during the
  // first call waits until they are done.
  std::call_once(once, [] {
    platform::CodingRegistry::registerClass<KyPoint>(KyPoint::kClassName);
    platform::CodingRegistry::registerClass<KyFaceRect>(KyFaceRect::kClassName);
    platform::CodingRegistry::registerClass<KyFaceFeature>(KyFaceFeature::kClassName);
    platform::CodingRegistry::registerClass<KyFaceShape>(KyFaceShape::kClassName);
    platform::CodingRegistry::registerClass<KyImageFaceInfo>(KyImageFaceInfo::kClassName);
  });
}
