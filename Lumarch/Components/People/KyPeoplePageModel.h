#pragma once
// The people page without widgets: the person lists it shows, its two display modes, the sections of its grid, the
// kind of each item, the headers and the layout numbers of each section, and the persons behind index paths.
//
// Person-list mode (0): section 0 is the group row (the new-group tile then the user's figure groups, only once
// the analysis is done and there are persons), section 1 the top persons, section 2 the other persons, cut to 29
// persons and a "more" tile while the list is longer than 30 and not shown whole. Familiar mode (2): one section
// of the familiar persons. Nil lists count as empty everywhere.
//
// Threads: main thread only (the page's).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"

struct KyIndexPath {
  std::int64_t section = 0;
  std::int64_t item = 0;
  bool operator==(const KyIndexPath&) const = default;
};

enum class KyPeopleItemKind { None, NewGroup, FigureGroup, Person, More };

struct KyPeopleSectionLayout {
  int columns = 0;
  double lineSpacing = 0, interItemSpacing = 0, extraItemHeight = 0;
  double insetTop = 0, insetLeft = 0, insetBottom = 0, insetRight = 0;
  double headerWidth = 0, headerHeight = 0;
  bool operator==(const KyPeopleSectionLayout&) const = default;
};

class KyPeoplePageModel {
 public:
  static constexpr std::int64_t kPersonListMode = 0;
  static constexpr std::int64_t kFamiliarMode = 2;
  static constexpr std::int64_t kCutCount = 30;      // other persons shown before the "more" tile takes item 29
  static constexpr std::int64_t kMoreItemIndex = 29;
  static constexpr std::int64_t kDoneState = 4;

  // Inputs the page feeds from the face client and the settings.
  void setAnalysisEnabled(bool v) { analysisEnabled_ = v; }
  void setClientState(std::int64_t s) { clientState_ = s; }
  void setFigureGroupCount(std::int64_t n) { figureGroupCount_ = n; }

  // Copies the people model's lists: normal persons, top persons, and the top persons again as familiar persons.
  void configFromManager(const KyFigureModelManager& manager);
  void setLists(std::optional<KyFigureItems> normal, std::optional<KyFigureItems> top,
                std::optional<KyFigureItems> familiar);

  std::int64_t displayMode() const { return displayMode_; }
  void setDisplayMode(std::int64_t m) { displayMode_ = m; }
  bool showWholeList() const { return showWholeList_; }
  void setShowWholeList(bool v) { showWholeList_ = v; }

  // NO only when the analysis is enabled, the other-persons list exists and is empty and no person is pinned.
  bool checkHaveFaces() const;

  std::int64_t numberOfSections() const;
  std::int64_t numberOfItems(std::int64_t section) const;
  KyPeopleItemKind itemKind(KyIndexPath p) const;
  // The person shown at the path (top, other or familiar), or null.
  std::shared_ptr<KyFigureItemModel> figureAt(KyIndexPath p) const;
  // Which section carries the persons header in person-list mode (1 with top persons, else 2); -1 otherwise.
  std::int64_t normalHeaderSection() const;
  KyPeopleSectionLayout layout(std::int64_t section) const;
  // Item width of the column layout: (content - insets - (columns-1) x spacing) / columns.
  static double itemWidth(const KyPeopleSectionLayout& l, double contentWidth);
  static double itemHeight(const KyPeopleSectionLayout& l, double contentWidth, double heightToWidth);

  // The selection reached the "more" tile: true (and the list shows whole) when the page must reload.
  bool selectItems(const std::vector<KyIndexPath>& selected);
  // Fresh persons for commands, one per path that names a person with images, in path order.
  KyFigureItems figureItemsForPaths(const std::vector<KyIndexPath>& paths) const;

  // --- Drag and drop (person-list mode) ---
  enum class DropRule { None, ReorderOthers, ReorderTop, MoveBetween, JoinGroup };
  // A drag of `paths` may start (one path, person-list mode, analysis done): records the dragged path.
  bool beginDrag(const std::vector<KyIndexPath>& paths);
  // Every drag ends here, dropped or not: the recorded path is forgotten.
  void endDrag() { draggedIndex_.reset(); }
  const std::optional<KyIndexPath>& draggedIndex() const { return draggedIndex_; }
  // Focus and drop on a person: both paths name persons of sections 1 or 2.
  bool validPersonDrop(KyIndexPath dropped) const;
  // Which rule a drop on the grid at `dropped` follows; None for a drop from another drag session.
  DropRule dropRule(KyIndexPath dropped, bool fromOwnSession) const;
  // Reorders within a section or moves between the top and other persons. True when the top list changed (the
  // caller saves the pinned group then).
  bool applyReorder(KyIndexPath dragged, KyIndexPath dropped);
  // Figure-group index at `dropped` (0: a new group) for the joining person, or nothing.
  std::optional<std::int64_t> joinGroupIndex(KyIndexPath dropped) const;

  const KyFigureItems& otherPersons() const { return normal_ ? *normal_ : empty(); }
  const KyFigureItems& topPersons() const { return top_ ? *top_ : empty(); }
  const KyFigureItems& familiarPersons() const { return familiar_ ? *familiar_ : empty(); }
  bool hasOtherPersonsList() const { return normal_.has_value(); }

 private:
  static const KyFigureItems& empty();
  bool listIsCut() const;
  const KyFigureItems* listOfSection(std::int64_t section) const;

  std::optional<KyFigureItems> normal_, top_, familiar_;
  std::optional<KyIndexPath> draggedIndex_;
  std::int64_t displayMode_ = kPersonListMode;
  bool showWholeList_ = false;
  bool analysisEnabled_ = true;
  std::int64_t clientState_ = 0;
  std::int64_t figureGroupCount_ = 0;
};
