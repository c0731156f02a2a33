#pragma once
// The people pages' commands without widgets: the context-menu enabling of a person tile, pinning and unpinning,
// new figure groups from a selection, the merge list, copying a selection of images, the images of a person that
// still exist, trashing from a person or figure-group page, and the page's navigation among its child pages.
//
// Threads: main thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/People/KyPeoplePageModel.h"

// Which entries of a person tile's context menu show and which are enabled.
struct KyPersonMenuState {
  bool addFamiliarShown = false, removeFamiliarShown = false;
  bool createAlbumShown = false, createCircleShown = false;
  bool commandsEnabled = false;  // every entry after the first (open)

  static KyPersonMenuState compute(bool personPinned, std::size_t selectedCount, std::int64_t clientState,
                                   bool sheetPresented);
};

class KyPeopleCommands {
 public:
  KyPeopleCommands() = delete;

  // The selection plus the clicked path, without the "more" tile of a folded list, duplicates dropped.
  static std::vector<KyIndexPath> commandPaths(const KyPeoplePageModel& page, std::vector<KyIndexPath> selected,
                                               KyIndexPath clicked);
  // Pins (`pin`) or unpins the persons at the paths in figure group 0, saves, rebuilds. False, nothing changed,
  // outside the done state or without group 0.
  static bool togglePinned(KyPeoplePageModel& page, const std::vector<KyIndexPath>& selected, KyIndexPath clicked,
                           bool pin);
  // A new figure group of the selected persons (the person behind the "more" tile is not one of them), saved.
  // Nothing when no person is selected.
  static std::shared_ptr<KyFigureGroupModel> createFigureGroup(KyPeoplePageModel& page,
                                                               const std::vector<KyIndexPath>& selected,
                                                               KyIndexPath clicked);
  // The persons offered in the merge sheet: every selected person other than the clicked one, marked selected.
  static KyFigureItems mergeList(const KyPeoplePageModel& page, const std::vector<KyIndexPath>& selected,
                                 KyIndexPath clicked);
  // The files to put on the clipboard for a copy; nothing (the clipboard stays as it is) when no selected path
  // names an image.
  static std::optional<std::vector<std::filesystem::path>> copyFiles(const KyPersonImages& images,
                                                                     const std::vector<KyIndexPath>& selected);
  // A person's images whose files still exist, in order.
  static KyPersonImages existingImages(const KyPersonImages& images);
  // The person result after the trash moved `moved` (only what it reports as moved): a moved file leaves its own
  // person's group and every other group that shows it; emptied groups go; files not moved stay everywhere.
  static std::vector<KyPersonImages> resultAfterTrash(const std::vector<KyPersonImages>& result,
                                                      const KyPersonImages& moved);
  // Grading from an image page (person, figure group, group-photo result): every record gets `grade`, a fresh
  // node of its file, and is stored under its identifier; then one file-tag update for all of their inode numbers
  // (which posts the tags' notification). Answers the records graded.
  static KyPersonImages gradeRecords(const KyPersonImages& records, std::int64_t grade);
};

// The people page among its child pages: which child is shown, whether the grid takes keys, the display mode a
// return goes back to, and whether the toolbar title is posted.
class KyPeoplePageNavigation {
 public:
  enum class Child { None, Person, FigureGroup, Query };

  explicit KyPeoplePageNavigation(bool familiarPage) : familiarPage_(familiarPage) {}
  bool open(Child c);  // false (nothing changes) for an empty person or while another child is shown
  // Every return (back button, the child's own back, the child removing itself) lands here: the grid takes keys
  // again, the grid and buttons come back, and the mode is the page's own.
  std::int64_t returnToList();
  Child child() const { return child_; }
  bool keyEventEnabled() const { return keyEventEnabled_; }
  bool gridShown() const { return child_ == Child::None; }
  bool acceptsDoubleClick() const { return child_ == Child::None; }
  // A group-photo result page lies over the query page (or went, for a new query).
  void setResultShown(bool shown) { resultShown_ = shown && child_ == Child::Query; }
  // The main toolbar's thumbnail-size control: shown while images fill the page (a person, a figure group, a
  // group-photo result), hidden over the persons and over the query's choice of persons.
  bool sizeControlHidden() const {
    return !(child_ == Child::Person || child_ == Child::FigureGroup || (child_ == Child::Query && resultShown_));
  }
  // The data source posts the toolbar title on a rebuild only while the list is on top (a child page's title,
  // with its back button, stays): in familiar mode always then, in the person list while keys are on.
  bool postsToolbarTitle(std::int64_t displayMode) const {
    return child_ == Child::None && (displayMode == KyPeoplePageModel::kFamiliarMode || keyEventEnabled_);
  }

 private:
  bool familiarPage_;
  Child child_ = Child::None;
  bool keyEventEnabled_ = true;
  bool resultShown_ = false;
};
