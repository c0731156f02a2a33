#pragma once
// The people model behind the people page: persons (`KyFigureItemModel`), named groups of persons
// (`KyFigureGroupModel`; group 0 holds the top, familiar, persons; the others are the user's groups and the smart
// circle) and the shared manager that rebuilds the top and other persons from the face client's result and keeps
// the groups in the key-value store under "Ky_Figure_Gropu_Model_Manager_Key".
//
// Threads: main thread only. The face client hops its callbacks to the main queue before it calls the manager;
// pages call it there. A person's image list and avatar are caches filled on first read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "platform/data/Coding.h"

class KyImageItemModel;

inline constexpr const char* Ky_Preference_NeedCalculateFirstFigureCircle = "Ky_Preference_NeedCalculateFirstFigureCircle";

// One person, identified by its label.
class KyFigureItemModel : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyFigureItemModel";

  KyFigureItemModel() = default;  // an empty person (the new-person entry of the person chooser)
  // A person made from its images: the avatar image is chosen among them and the label is that image's label.
  explicit KyFigureItemModel(KyPersonImages images);

  std::optional<std::int32_t> figureAvatarLabel() const { return label_; }
  void setFigureAvatarLabel(std::optional<std::int32_t> label) { label_ = label; }
  // The name stored for the label (never a value set on the object); nothing when none is stored.
  std::optional<std::string> dispalyName() const;
  void setDispalyName(std::string name) { name_ = std::move(name); }
  // The person's images: the cached list, else the face client's list for the label (kept).
  const KyPersonImages& imageModelList();
  bool hasImageModelList() const { return images_.has_value(); }
  void setImageModelList(KyPersonImages images) { images_ = std::move(images); }
  void clearImageModelList() { images_.reset(); }
  // The avatar image: cached, else chosen among the images (kept).
  std::shared_ptr<KyImageItemModel> avatarModel();
  void resetAvatarModel() { avatar_.reset(); avatarChosen_ = false; }
  bool selected() const { return selected_; }
  void setSelected(bool v) { selected_ = v; }
  bool isTopFigure() const { return isTopFigure_; }
  void setIsTopFigure(bool v) { isTopFigure_ = v; }
  bool isSamePerson(const KyFigureItemModel& other) const {
    return label_.has_value() && other.label_.has_value() && *label_ == *other.label_;
  }
  // A new person with the same label and display name only.
  std::shared_ptr<KyFigureItemModel> copy() const;

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  std::optional<std::int32_t> label_;
  std::string name_;
  std::optional<KyPersonImages> images_;
  std::shared_ptr<KyImageItemModel> avatar_;
  bool avatarChosen_ = false;
  bool selected_ = false;
  bool isTopFigure_ = false;
};

using KyFigureItems = std::vector<std::shared_ptr<KyFigureItemModel>>;

class KyFigureGroupModelDelegate {
 public:
  virtual ~KyFigureGroupModelDelegate() = default;
  virtual void onUpdatedAllFigureItems() {}
};

// An ordered, optionally named group of persons.
class KyFigureGroupModel : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyFigureGroupModel";

  const KyFigureItems& figureItems() const { return items_; }
  const std::optional<std::string>& groupName() const { return name_; }
  void setGroupName(std::optional<std::string> name) { name_ = std::move(name); }
  // Held weakly.
  void setDelegeta(std::weak_ptr<KyFigureGroupModelDelegate> d) { delegate_ = std::move(d); }

  std::shared_ptr<KyFigureItemModel> itemModelAtIndex(std::int64_t index) const;
  bool containsFigureItem(const KyFigureItemModel& person) const;
  void addFigureItem(const std::shared_ptr<KyFigureItemModel>& person);
  // Appends each person the group did not hold before the call (a person listed twice is appended twice).
  void addFigureItems(const KyFigureItems& persons);
  // Requires: index <= number of persons.
  void insertFigureItem(const std::shared_ptr<KyFigureItemModel>& person, std::size_t index);
  void removeFigureItem(const KyFigureItemModel& person);
  void removeFigureItems(const KyFigureItems& persons);
  void removeFigureItemWithLabel(const std::vector<std::int64_t>& labels);
  void updateFigureItemWithLabel(std::int32_t label);
  void updateAllFigureItems();
  void updateFigureItemAvatarModelWithLabel(std::int32_t label);
  void updateFigureItems(const KyFigureItems& persons) { items_ = persons; }
  // A new group sharing the persons and the name, without delegate.
  std::shared_ptr<KyFigureGroupModel> copy() const;

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  void tellDelegate();

  KyFigureItems items_;
  std::optional<std::string> name_;
  std::weak_ptr<KyFigureGroupModelDelegate> delegate_;
};

using KyFigureGroups = std::vector<std::shared_ptr<KyFigureGroupModel>>;

class KyFigureModelManager {
 public:
  static constexpr const char* kGroupModelsKey = "Ky_Figure_Gropu_Model_Manager_Key";

  // The shared manager, made on first use from the stored groups.
  static KyFigureModelManager& figureModelManager();
  // Test hook: forget everything in memory and read the stored groups again.
  void reloadForTesting();

  const KyFigureGroups& groupModels() const { return groups_; }
  const KyFigureItems& topFaces() const { return topFaces_; }
  const KyFigureItems& normalFaces() const { return normalFaces_; }
  bool hasSmartCircle() const { return hasSmartCircle_; }
  static std::string groupModelsKey() { return kGroupModelsKey; }

  void configModels();
  void updateGroupModels();
  bool isClusterDone() const;
  // The client's result with named persons first (each part in the client's order); nothing without a result.
  std::optional<std::vector<KyPersonImages>> sortedFaceClusterImages() const;
  void addGroupModel(const std::shared_ptr<KyFigureGroupModel>& group);
  void removeGroupModel(const std::shared_ptr<KyFigureGroupModel>& group);
  std::shared_ptr<KyFigureGroupModel> groupModelAtIndex(std::int64_t index) const;
  void clearGroupModels();
  void removeFaceLabels(const std::vector<std::int64_t>& labels);
  void updateFaceLabelImages(std::int32_t label);
  void updateAllFaceLabels();
  void updateFigureGroupAvatarModelWithLabel(std::int32_t label);
  void updateFamiliarImages();
  void saveFigureGroupModelsToDB(bool synchronous);
  std::optional<std::string> dispalyNameForLabel(std::int32_t label) const;
  void createGroupModelWithItem(const std::shared_ptr<KyFigureItemModel>& person);
  void addFigureItem(const std::shared_ptr<KyFigureItemModel>& person, std::int64_t toIndex);
  void moveGroupModel(const std::shared_ptr<KyFigureGroupModel>& group, std::int64_t toIndex);

 private:
  KyFigureModelManager();
  void loadStored();
  void configOldFamiliarImages(const std::vector<KyPersonImages>& familiar);
  void configModelsWithClusterImages(const std::vector<KyPersonImages>& sorted, std::size_t topPeple);
  std::optional<std::vector<std::int64_t>> firstCircleLabels();

  KyFigureGroups groups_;
  KyFigureItems topFaces_;
  KyFigureItems normalFaces_;
  bool hasSmartCircle_ = false;
};

// Makes the people-model records known to the unarchiver. Idempotent.
void KyFigureModelsRegisterClasses();
