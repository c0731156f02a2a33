#pragma once
// The group-photo result page without widgets: the images on which all persons of a query appear together,
// grouped by the chosen sort (persons on the image, created month, shot month), an optional first section of the
// queried persons, the one mapping from index paths to sections used by every grid answer, the layout numbers, the
// title rules, how "back" leaves, what the selection announces and the memory-album identifier of the query.
//
// Threads: main thread only.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterDisplayRule.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/People/KyPeoplePageModel.h"

class KyXPCConnectionFaceCluster;

class KyGroupPhotoResultModel {
 public:
  // The sort names, at once the entries of the sort menu in its order.
  static constexpr const char* kByPersonCount = "合照人数";
  static constexpr const char* kByCreated = "创建时间";
  static constexpr const char* kByShot = "拍摄时间";  // the sort at creation
  static std::vector<std::string> sortTitles() { return {kByPersonCount, kByCreated, kByShot}; }
  static constexpr const char* kDefaultTitle = "合照";

  struct Layout {
    std::int64_t columns;
    double extraItemHeight, interItemSpacing, lineSpacing;
    double insetTop, insetLeft, insetBottom, insetRight;
    double headerWidth, headerHeight;
  };

  KyGroupPhotoResultModel() = default;
  KyGroupPhotoResultModel(std::vector<std::int64_t> labels, KyPersonImages images, std::string title);

  const std::vector<std::int64_t>& labels() const { return labels_; }
  const KyPersonImages& origImageList() const { return images_; }
  // New images (a repeated query): regrouped by the current sort.
  void setOrigImageList(KyPersonImages images);
  const std::string& groupTitle() const { return title_; }
  const std::string& selectedSortType() const { return sortType_; }
  // Any other name than the two month sorts groups by creation month, as the menu offers only the three.
  void setSortType(const std::string& name);
  const std::vector<KyFaceClusterSection>& groupedImageList() const { return sections_; }

  // The queried persons that have images of their own (first image as avatar), in the query's order.
  void setRelatePersonArray(std::vector<KyFaceLabelItem> persons) { persons_ = std::move(persons); }
  const std::vector<KyFaceLabelItem>& relatePersonArray() const { return persons_; }
  static std::vector<KyFaceLabelItem> relatedPersons(const KyXPCConnectionFaceCluster& client,
                                                     const std::vector<std::int64_t>& labels);

  // --- The one mapping of the grid ---
  // The persons section is section 0 when there are persons and at least one image group.
  bool hasPersonsSection() const { return !persons_.empty() && !sections_.empty(); }
  bool isPersonsSection(std::int64_t section) const { return hasPersonsSection() && section == 0; }
  std::int64_t numberOfSections() const;
  std::int64_t numberOfItems(std::int64_t section) const;
  // The image group shown in `section`, or null (persons section, out of range).
  const KyFaceClusterSection* groupAt(std::int64_t section) const;
  // The image at the path: null for the persons section, out of range, and for placeholder records.
  std::shared_ptr<KyImageItemModel> itemModelForIndexPath(std::optional<KyIndexPath> p) const;
  std::optional<KyFaceLabelItem> personAt(KyIndexPath p) const;
  // The images behind `paths` in their order, paths without an image skipped.
  KyPersonImages imagesAt(const std::vector<KyIndexPath>& paths) const;
  // The images whose face record lists exactly as many faces as the query has labels.
  KyPersonImages exactImageList() const;
  static Layout layout(bool personsSection, std::int64_t imageRowCount);

  std::string countText() const;  // "%lu张"

  // --- Title ---
  // The typed text stripped of the characters a title may not consist of alone.
  static std::string strippedTitle(const std::string& typed);
  enum class TitleEdit { Unchanged, Accepted, Refused };
  // Unchanged: the same title; Accepted: `groupTitle` is the text as typed; Refused: the old title comes back.
  TitleEdit updateGroupTitle(const std::string& typed);

  // --- Navigation ---
  enum class Back { LeaveAlone, CloseParentToo };
  static Back backAction(bool openFromGroupList, bool queryFromGroupList, bool hasSavedQueries);

  // --- Selection and album ---
  // The main window's selection info: the count of paths (persons included), the images' summed size, "image",
  // the images in path order and the single image when exactly one path is selected and it has one.
  std::map<std::string, std::any> selectionInfo(const std::vector<KyIndexPath>& paths) const;
  // "KyFaceKey_<version>" and "_<label>" per label in ascending order; the labels stay sorted afterwards.
  std::string creatLittleThingKey(std::uint64_t version);
  static std::string albumTitle(const std::optional<std::string>& titleField);

  // Images that left (moved to the trash): dropped, the rest regrouped.
  void removeImages(const KyPersonImages& gone);

  // The sort menu's anchor from the sort button's origin in window coordinates, its width and the window frame.
  static std::pair<double, double> sortMenuPoint(double buttonX, double buttonY, double buttonWidth, double windowX,
                                                 double windowY, double windowHeight);

 private:
  void regroup();

  std::vector<std::int64_t> labels_;
  KyPersonImages images_;
  std::string title_ = kDefaultTitle;
  std::string sortType_ = kByShot;
  std::vector<KyFaceClusterSection> sections_;
  std::vector<KyFaceLabelItem> persons_;
};
