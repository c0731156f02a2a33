#pragma once
// The list behind a clean-up page (large images, screenshots, long videos) without widgets: the records shown,
// the reload decision, and the texts of the cells, header and toolbar. A reload is needed when the ordered list of
// inode numbers changed: the same files in another order, or one file swapped for another, count as a change
// (a sum or a count of them would not tell). Main thread only, except the static helpers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KyImageItemModel;

class KyTidyListModel {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  using Inodes = std::vector<std::uint64_t>;

  // The size text of a tidy cell: bytes / 1,000,000 (at least 0.1) as "%0.1f MB", from 1024 of those on
  // "%0.1f GB" of 1,024,000,000 bytes.
  static std::string sizeText(std::int64_t bytes);
  static Inodes inodesOf(const Records& records);

  const Records& records() const { return records_; }
  std::size_t count() const { return records_.size(); }
  std::shared_ptr<KyImageItemModel> at(std::int64_t item) const;
  // Sets the list; answers whether it differs (by ordered inodes) from the one shown at the last reload, and
  // remembers the new order when it does.
  bool setRecords(Records records);
  // A copy the main thread hands to a check on another thread.
  Inodes shownInodes() const { return shownInodes_; }
  // Whether a new listing of the model (nodes' inodes in list order) differs from what is shown.
  static bool differs(const Inodes& shown, const Inodes& now) { return shown != now; }
  // Removes records after a trash; the remembered order stays, so the next check reloads from the model.
  void removeRecords(const Records& moved);
  std::int64_t totalSize() const;

  // Header button of the screenshots page: n selected of m.
  static std::string screenShotHeaderButtonTitle(std::size_t selected, std::size_t total);
  // Header button of the large-images page.
  static std::string largeImagesHeaderButtonTitle(std::size_t selected, std::size_t total);

 private:
  Records records_;
  Inodes shownInodes_;
};
