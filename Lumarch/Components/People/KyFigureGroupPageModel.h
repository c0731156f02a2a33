#pragma once
// The figure-group page without widgets: one named group of persons shown as a members section (an add item, the
// member avatars, and a more or collapse item), the pooled images of every member (one record per file), the
// related group photos (pooled images with two or more faces) and the related persons (persons on the pooled
// images who are not members). It answers the grid's section kinds, counts, items and layout numbers, the header
// texts, the name field's width and the group's renaming, the selection report, and the commands on members and
// on the pooled images.
//
// Also the figure-group tile of the people page (which box, the count overlay, when the smart-circle hint is asked).
//
// Threads: main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/People/KyPeoplePageModel.h"

class KyXPCConnectionFaceCluster;

class KyFigureGroupPageModel {
 public:
  enum SectionKind : std::int64_t { kMembers = 0, kImages = 1, kRelatedGroup = 2, kRelatedPersons = 3, kNoSection = 4 };
  // The member item's layouts: a member, the add item, the more (or collapse) item.
  enum MemberItemType : std::int64_t { kNoItem = 0, kMemberItem = 1, kAddItem = 2, kMoreItem = 3 };
  static constexpr std::int64_t kCollapsedItems = 16;  // add item, 14 members and "全部"
  static constexpr std::int64_t kCollapsedMembers = 14;
  static constexpr const char* kMoreTitle = "全部";
  static constexpr const char* kCollapseTitle = "收起";
  static constexpr const char* kRelatedGroupTitle = "相关合照";
  static constexpr const char* kRelatedPersonsTitle = "相关人物";
  static constexpr double kEmptyNameWidth = 121;
  static constexpr double kMaxNameWidth = 600;

  struct Layout {
    std::int64_t columns = 0;
    double insetTop = 0, insetLeft = 0, insetBottom = 0, insetRight = 0;
    double lineSpacing = 0, interItemSpacing = 0;
    double heightMinusWidth = 0;
    double headerHeight = 0;  // the header is as wide as the page
    bool operator==(const Layout&) const = default;
  };

  struct MemberItem {
    MemberItemType type = kNoItem;
    std::shared_ptr<KyFigureItemModel> person;  // the member, or a new empty person
    std::string moreLabel;                      // "收起" expanded, "全部" collapsed
  };

  enum class MemberClick { None, AddMember, Expanded, Collapsed };

  struct SelectionReport {
    std::size_t count = 0;  // selected index paths
    std::int64_t totalBytes = 0;
    KyPersonImages records;                       // in selection order
    std::shared_ptr<KyImageItemModel> single;     // only with exactly one selected path that names a record
  };

  // Shows a group: the pooled list is dropped and the related group photos are computed again at once. The
  // related persons stay until the next answer.
  void setGroup(std::shared_ptr<KyFigureGroupModel> group);
  const std::shared_ptr<KyFigureGroupModel>& group() const { return group_; }
  std::size_t memberCount() const { return group_ ? group_->figureItems().size() : 0; }
  // The members' labels, in member order (members without one are skipped).
  std::vector<std::int64_t> memberLabels() const;

  // The pooled list: every member's images in member order, one record per local file path (a later record of
  // the same path takes the earlier one's place in the map), in the path order of the map. Kept until dropped.
  const KyPersonImages& imageList();
  void dropImageList() { pooled_.reset(); }
  // The group's persons changed: computes the list again; true when it differs from the one before.
  bool refreshImageList();

  // Pooled records whose face record names two or more faces, in pool order.
  void updateRelateGroup();
  const KyPersonImages& relateGroup() const { return relateGroup_; }
  // Related persons from the face query's answer: items whose label is no member's, then the person of the
  // people model's other persons with that label (the last one when several); items without one are dropped.
  static KyFigureItems relatedPersonsFromAnswer(const std::vector<KyFaceLabelItem>& answer,
                                                const std::vector<std::int64_t>& memberLabels,
                                                const KyFigureItems& normalFaces);
  void setRelatePeople(KyFigureItems persons) { relatePeople_ = std::move(persons); }
  const KyFigureItems& relatePeople() const { return relatePeople_; }

  bool showAllFigures() const { return showAllFigures_; }
  void setShowAllFigures(bool v) { showAllFigures_ = v; }

  // --- The grid ---
  std::int64_t sectionCount();
  SectionKind sectionKind(std::int64_t section) const;
  std::int64_t itemCount(std::int64_t section);
  MemberItem memberItem(std::int64_t item) const;
  // The member shown at a members-section item (1 ≤ item ≤ members), or null.
  std::shared_ptr<KyFigureItemModel> memberAt(std::int64_t item) const;
  // The pooled record behind an index path (images section, below the count, not a placeholder), or null.
  std::shared_ptr<KyImageItemModel> recordAt(KyIndexPath p);
  KyPersonImages recordsAt(const std::vector<KyIndexPath>& paths);
  std::shared_ptr<KyFigureItemModel> relatedPersonAt(std::int64_t item) const;
  // A click on a members-section item; expanding and collapsing are applied here.
  MemberClick clickMember(std::int64_t item);
  static Layout layout(SectionKind kind, std::int64_t imageRowCount, std::optional<double> viewWidth);

  // --- Header, name ---
  std::string memberCountText() const;   // "%ld名成员"
  std::string imageCountText();          // "共%d张照片" with the pooled count
  bool noFiguresShown() const { return memberCount() == 0; }
  // The name field's width from the measured width of its text (empty text: 121; else at most 600, plus 3).
  static double nameFieldWidth(bool empty, double measuredWidth);
  // The width the text may be measured in: the page's width, truncated, less 100.
  static double nameMeasureWidth(double viewWidth);
  // Spaces and tabs (not line ends) trimmed from both ends.
  static std::string trimmedName(const std::string& text);
  // Stores the trimmed name as the group's name and saves the groups (queued); answers the stored name.
  std::string renameGroup(const std::string& typed);

  // --- Commands ---
  SelectionReport selectionReport(const std::vector<KyIndexPath>& selected);
  // Removes member item − 1 from the group and saves; false for item 0 or beyond the last member.
  bool removeMember(std::int64_t item);
  // Makes the related person at `index` a member (made from its group photos) and saves; false when there is no
  // such person or nothing to make it from.
  bool addRelatedPerson(const KyXPCConnectionFaceCluster& client, std::int64_t index);
  // The name of the member behind a hovered item (item 0 and nameless members: nothing).
  std::optional<std::string> hoverName(std::int64_t item) const;

 private:
  std::shared_ptr<KyFigureGroupModel> group_;
  std::optional<KyPersonImages> pooled_;
  KyPersonImages relateGroup_;
  KyFigureItems relatePeople_;
  bool showAllFigures_ = false;
};

// The people page's figure-group tile: the four-avatar box for fewer than five persons, else the nine-avatar box;
// the count overlay for ten persons or more.
struct KyFigureGroupTile {
  bool nineBox = false;
  std::size_t avatarSlots = 4;
  bool overlayShown = false;
  std::string overlayText;  // persons beyond nine: "%ld", or "99+" from 100 on

  static KyFigureGroupTile compute(std::size_t persons);
  // Whether the tile at `index` asks for the smart-circle hint: the circle was formed in this run, the tile is the
  // second group, and the hint was never shown (the store's "Ky_hadSmartCircleShown").
  static bool needsSmartCircleHint(bool hasSmartCircle, std::int64_t index);
  // Marks the hint as shown for good (queued write).
  static void markSmartCircleHintShown();
  static constexpr const char* kShownKey = "Ky_hadSmartCircleShown";
};
