#pragma once
// The details page's data without widgets: the records of one find result (a moment, a place, a scene label, a
// group of other files, a calendar day, a map selection or a suggestion) grouped by the month the pictures were
// taken (as the search dates them: the EXIF date, else the file's creation), newest month first. A
// month shows at most thirty cells while folded (twenty-nine images and a "more" tile when it has more than thirty)
// and every image with a fold tile when opened. It answers what each cell and month header shows, which positions
// may be selected, the records of a selection, and what is left after a trash. No Qt; main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class KyFileSystemItem;
class KyImageItemModel;
class KyImageSet;

class KyFindImagesDetailsModel {
 public:
  using Record = std::shared_ptr<KyImageItemModel>;
  using Records = std::vector<Record>;
  // A cell's position: section (month), item.
  using Position = std::pair<std::size_t, std::size_t>;

  // The page's style: moments, other files, days and map selections (0), places (1), scene labels (2).
  static constexpr int kStyleDefault = 0;
  static constexpr int kStylePlaces = 1;
  static constexpr int kStyleScenes = 2;

  // The records of file nodes, in order: the record every page shares for an image or a video node (an image
  // record for anything else that is a file); null nodes and nodes without a record are left out.
  static Records recordsForNodes(const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes);

  // The list and its months (rebuilt; every month folded); undated records make a last, untitled month.
  void setDataArray(Records records);
  const Records& dataArray() const { return dataArray_; }
  std::shared_ptr<KyImageSet> imageModelsSet() const { return root_; }

  void setType(int type) { type_ = type; }
  int type() const { return type_; }
  void setTitleString(std::string title) { titleString_ = std::move(title); }
  const std::string& titleString() const { return titleString_; }

  std::size_t numberOfSections() const;
  std::size_t numberOfItems(std::size_t section) const;
  std::shared_ptr<KyImageSet> monthSet(std::size_t section) const;
  // The record at a position (the month's images, or its "more" / fold placeholder); null out of range.
  Record recordAt(Position position) const;
  bool isPlaceholder(Position position) const;
  // Only an existing record that is not a placeholder may be selected.
  bool canSelect(Position position) const;
  // The placeholder's text: "%ld 项" with the month's image count below the thirtieth cell, "收起" from there on.
  std::string moreText(Position position) const;
  // The month's "more" tile or header button: a month showing fewer than 31 cells opens, else it folds. False for a
  // section beyond the months.
  bool toggleSection(std::size_t section);

  // Month headers: only while the list has records and the style is known.
  bool showsHeaders() const { return !dataArray_.empty() && type_ >= 0 && type_ <= 2; }
  struct Header {
    std::string title;  // "yyyy年M月"
    std::int64_t imageCount = 0;
    bool showAll = false;
  };
  Header header(std::size_t section) const;
  bool showsNoResult() const { return dataArray_.empty(); }
  bool showsTitle() const { return !dataArray_.empty(); }

  // The records at the positions, in position order; placeholders and unknown positions are skipped.
  Records recordsAt(const std::set<Position>& positions) const;
  // All selected: the number of selected positions equals the number of records (a folded month of more than thirty
  // can never be all selected).
  bool isSelectAll(std::size_t selectedCount) const { return selectedCount == dataArray_.size(); }
  std::int64_t totalSize() const;

  // After a trash: the records moved leave the list and the months are rebuilt. True when any left.
  bool removeTrashed(const Records& trashed);

 private:
  Records dataArray_;
  std::shared_ptr<KyImageSet> root_;
  int type_ = kStyleDefault;
  std::string titleString_;
};
