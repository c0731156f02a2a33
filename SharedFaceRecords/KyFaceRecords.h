#pragma once
// The records that describe the faces found in one image, built into both the program and the face service so
// that each side decodes what the other encodes (secure-coded keyed archives), and stored by the program under
// "f_info_v2_<inode>". Coordinates and scores are doubles in memory and 32-bit floats in every archive.
//
// Threads: a KyImageFaceInfo guards its fields with its own lock, so the service may report a record while a
// cluster pass rewrites another; the label list it holds may be shared with a copy (see copy()), and changes made
// through one record show in the other. The small records are immutable once made unless said otherwise.
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/data/Coding.h"

// One landmark point.
class KyPoint : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyPoint";
  KyPoint() = default;
  KyPoint(double x, double y) : x_(x), y_(y) {}
  double x() const { return x_; }
  double y() const { return y_; }

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  double x_ = 0, y_ = 0;
};

// One detected face rectangle, in pixels of the picture the service analysed.
class KyFaceRect : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyFaceRect";
  KyFaceRect() = default;
  KyFaceRect(double x, double y, double w, double h, double confidence)
      : x_(x), y_(y), w_(w), h_(h), confidence_(confidence) {}
  double x() const { return x_; }
  double y() const { return y_; }
  double w() const { return w_; }
  double h() const { return h_; }
  double confidence() const { return confidence_; }

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  double x_ = 0, y_ = 0, w_ = 0, h_ = 0, confidence_ = 0;
};

// The feature vector of one face: the service fills it with 257 values, 256 feature values then the quality.
class KyFaceFeature : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyFaceFeature";
  // The length of a complete face vector; only such vectors enter clustering.
  static constexpr std::size_t kVectorLength = 257;

  KyFaceFeature() = default;
  static std::shared_ptr<KyFaceFeature> KyFaceFeatureWithFeatures(std::vector<float> values);
  const std::vector<float>& feature() const { return feature_; }
  std::vector<float> UxFeatures() const { return feature_; }

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  std::vector<float> feature_;
};

// The landmarks of one face: eight lists of points, in the order of the landmark shape's components.
class KyFaceShape : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyFaceShape";
  using Points = std::vector<std::shared_ptr<KyPoint>>;
  enum Component { kFaceProfile, kLeftEyebrow, kRightEyebrow, kLeftEye, kRightEye, kNose, kMouth, kPupil, kCount };
  static constexpr const char* kKeys[kCount] = {"faceProfile", "leftEyebrow", "rightEyebrow", "leftEye",
                                                "rightEye",    "nose",        "mouth",        "pupil"};

  KyFaceShape() = default;
  const Points& component(Component c) const { return components_[c]; }
  void setComponent(Component c, Points points) { components_[c] = std::move(points); }

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  Points components_[kCount];
};

// The faces of one image. Invariant: entry i of the rectangle, shape, feature and label lists (where present)
// describe face i. faceInfo: 0 not analysed, 1 faces found, 2 analysed and no face.
class KyImageFaceInfo : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyImageFaceInfo";
  using Labels = std::vector<std::int64_t>;
  // What indexWithLabel answers for an absent label.
  static constexpr std::int64_t kNotFound = std::numeric_limits<std::int64_t>::max();

  KyImageFaceInfo() = default;

  std::vector<std::shared_ptr<KyFaceRect>> faceRects() const;
  void setFaceRects(std::vector<std::shared_ptr<KyFaceRect>> v);
  std::vector<std::shared_ptr<KyFaceShape>> faceShapes() const;
  void setFaceShapes(std::vector<std::shared_ptr<KyFaceShape>> v);
  std::vector<std::shared_ptr<KyFaceFeature>> faceFeatures() const;
  void setFaceFeatures(std::vector<std::shared_ptr<KyFaceFeature>> v);
  std::uint64_t faceInfo() const;
  void setFaceInfo(std::uint64_t v);
  // The label list; null when the record has none. The list object is held, not copied.
  std::shared_ptr<Labels> faceIDs() const;
  // Marks the record modified when it had no list, the counts differ, or a value differs; then holds `ids`.
  void setFaceIDs(std::shared_ptr<Labels> ids);
  std::shared_ptr<Labels> tempFaceIDs() const;
  void setTempFaceIDs(std::shared_ptr<Labels> ids);
  bool modified() const;
  void setModified(bool v);

  // A new record with the three lists and faceInfo, sharing this record's label list (the copy is modified).
  std::shared_ptr<KyImageFaceInfo> copy() const;
  // Label `index` becomes -100 (not a person) in place; `modified` is not touched. Ignored out of range.
  void updateInvalidIds(std::int64_t index);
  // Keeps the first face of each label and drops later faces with a label already seen, from every list.
  void idsDuplicateRemoval();
  std::int64_t indexWithLabel(std::int64_t label) const;
  // For each label in order: removes the first face carrying it from every list.
  void removeFaceLabels(const std::vector<std::int64_t>& labels);
  bool containerFaceLabels(const std::vector<std::int64_t>& labels) const;
  std::string faceIdsStr() const;

  // A new list without element `index`; an empty list (no list) when the index is out of range, so a list too
  // short for a position ends empty rather than misaligned.
  template <class T>
  static std::vector<T> removeFaceInfos(const std::vector<T>& list, std::int64_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return {};
    std::vector<T> out = list;
    out.erase(out.begin() + index);
    return out;
  }

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  void setFaceIDsLocked(std::shared_ptr<Labels> ids);

  mutable std::mutex mu_;  // guards every member below
  std::vector<std::shared_ptr<KyFaceRect>> faceRects_;
  std::vector<std::shared_ptr<KyFaceShape>> faceShapes_;
  std::vector<std::shared_ptr<KyFaceFeature>> faceFeatures_;
  std::uint64_t faceInfo_ = 0;
  std::shared_ptr<Labels> faceIDs_;
  std::shared_ptr<Labels> tempFaceIDs_;
  bool modified_ = false;
};

// Makes the face records known to the unarchiver. Idempotent. The calls to the face service also carry the
// program's image records: KyFaceTransferRegisterClasses (FaceTransObject.h) registers those too.
void KyFaceRecordsRegisterClasses();
