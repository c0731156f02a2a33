#pragma once
// The person page without widgets: one person's images divided into titled sections (by shot month, by created
// month or by the number of persons on the image), a last section of related persons, the header texts, the
// model behind an index path, the grid's layout numbers, and what is left after images leave the page (a trash,
// a move to another person, a removal from the person).
//
// Threads: main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/FaceCluster/KyFaceClusterDisplayRule.h"
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/People/KyPeoplePageModel.h"

class KyXPCConnectionFaceCluster;

class KyPersonPageModel {
 public:
  // The grouping titles, at once the entries of the grouping pop-up.
  static constexpr const char* kByPersonCount = "照片人数";
  static constexpr const char* kByCreated = "创建时间";
  static constexpr const char* kByShot = "拍摄时间";  // the default

  struct Layout {
    std::int64_t columns;
    double extraItemHeight, lineSpacing, interItemSpacing;
    double insetTop, insetLeft, insetBottom, insetRight;
    double headerWidth, headerHeight;
  };

  // Keeps a copy of the images and rebuilds the sections.
  void updatePersonImages(KyPersonImages images);
  const KyPersonImages& personImages() const { return images_; }
  // Chooses the grouping by its title; an unknown title leaves the sections as they are (false).
  bool setSortType(const std::string& title);
  const std::string& sortType() const { return sortType_; }
  const std::vector<KyFaceClusterSection>& sections() const { return sections_; }

  void setRelatedCount(std::size_t n) { related_ = n; }
  std::size_t relatedCount() const { return related_; }
  // The image sections, then the related section when there are related persons and at least one image section.
  std::size_t numberOfSections() const;
  std::size_t numberOfItems(std::size_t section) const;
  bool isRelatedSection(std::size_t section) const;
  // The image at an index path of an image section; null out of range, for a placeholder and in the related section.
  std::shared_ptr<KyImageItemModel> itemModelAt(KyIndexPath p) const;
  // The images behind the selected paths, in the selection's order; related persons are skipped.
  KyPersonImages selectedImages(const std::vector<KyIndexPath>& selected) const;

  // The person's representative image (key photo, else a single-face image whose file exists, else the last one).
  std::shared_ptr<KyImageItemModel> representative() const;
  std::int64_t personLabel() const;  // the representative's person label; -1 without images
  std::string countText() const;     // "12张"
  std::int64_t totalFileSize() const;

  // The images left the page (moved to the trash or to another person): they are dropped and the sections
  // rebuilt. True when nothing is left, so the page closes.
  bool removeImages(const KyPersonImages& gone);

  static Layout layout(bool relatedSection, std::int64_t imageRowCount);

  // The name field: 121 wide when empty, else the measured text width (at most 483) plus 3. The text is measured
  // within the page width less 140 and the count and size labels' widths, each truncated to a whole number.
  static constexpr double kEmptyNameWidth = 121;
  static constexpr double kMaxNameWidth = 483;
  static double nameFieldWidth(bool empty, double measuredWidth);
  static double nameMeasureWidth(double viewWidth, double countLabelWidth, double sizeLabelWidth);

  // Removes `selected` from the page's person: each image's face of that person is marked as no person (-100) in
  // its stored face record ("f_info_v2_<inode>"), the person's group in the client's result loses the images (an
  // emptied group goes) and the page keeps the group's remaining images. Answers the images taken off the page;
  // refused (nothing) unless analysis is done. Without a group in the result only the face records change.
  static KyPersonImages removeFromPerson(KyXPCConnectionFaceCluster& client, KyPersonPageModel& page,
                                         const KyPersonImages& selected);
  // Every new related-persons answer replaces the list; the related section shows only with image sections.

 private:
  void rebuild();

  KyPersonImages images_;
  std::string sortType_ = kByShot;
  std::vector<KyFaceClusterSection> sections_;
  std::size_t related_ = 0;
};
