#pragma once
// The views that head the sections of the grids, made by identifier as section headers of the collection view:
//
// - KyCollectionHeaderView ("KyCollectionHeader"): the month header of the day view: the month, its places, its item
//   count, a button that expands or folds the month (above 30 items) and one that exports its good images.
// - KySortFileSectoinHerder ("KySortFileSectoinHerder"): the title and count of the other sort orders.
// - KyFilterHeader ("KyFilterHeader"): title, count or size and a select-all button of the filtered pages.
// - KyFavouriteHeader: a date heading under a thin line.
//
// Only the header's buttons take clicks; a click anywhere else on a header reaches the collection view.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/CollectionView.h"

class KyImageSet;
class QLabel;
class WkHoverButton;

inline constexpr const char* kKyCollectionHeaderIdentifier = "KyCollectionHeader";
inline constexpr const char* kKySortFileSectoinHerderIdentifier = "KySortFileSectoinHerder";
inline constexpr const char* kKyFilterHeaderIdentifier = "KyFilterHeader";
// Posted by the main grid after it deleted items: the headers re-read their sets.
inline constexpr const char* KyUpdateNormalHeaderView = "KyUpdateNormalHeaderView";

class KyCollectionHeaderDelegate {
 public:
  virtual ~KyCollectionHeaderDelegate() = default;
  virtual void showSectionImages(std::int64_t section, bool all) = 0;
  virtual void exportSectionImages(std::int64_t /*section*/, bool /*copyToPasted*/) {}
};

class KyCollectionHeaderView : public platform::CollectionReusableView {
 public:
  explicit KyCollectionHeaderView(QWidget* parent = nullptr);
  ~KyCollectionHeaderView() override;

  // Borrowed: the page's data source.
  void setDelegate(KyCollectionHeaderDelegate* delegate) { delegate_ = delegate; }
  // Keeps the set (weakly) and starts resolving its places (unless `findPlaces` is false: its page starts them).
  void setFileSet(const std::shared_ptr<KyImageSet>& set, bool findPlaces = true);

  // The full configuration (the main grid's day view).
  void updateHeader(const std::optional<std::string>& title, const std::optional<std::string>& locations,
                    std::int64_t imageCount, std::int64_t goodCount, std::int64_t section, bool sectionAll);
  // The same without good images.
  void updateHeader(const std::optional<std::string>& title, const std::optional<std::string>& locations,
                    std::int64_t imageCount, std::int64_t section, bool sectionAll);
  // Short forms: a title and "%ld项"; a count and a size in megabytes.
  void updateHeader(const std::string& title, std::int64_t imageCount);
  void updateHeaderWithSize(std::int64_t count, double megabytes);
  // The expand button's image and title; reports usage event 600 (expanded) or 601, only when the user clicked.
  void updateShowAllButtonState(bool expanded, bool fromClick = false);
  void updateImageCountLeftSpacing(double spacing);

  // Button actions.
  void openOrCloseAll();
  void exportAllGoodImages();

  std::int64_t section() const { return section_; }
  bool showSectionAll() const { return showSectionAll_; }
  QLabel* sectionTitle() const { return sectionTitle_; }
  QLabel* locationsLabel() const { return locationsLabel_; }
  QLabel* sectionImagesCount() const { return sectionImagesCount_; }
  WkHoverButton* openAllButton() const { return openAllButton_; }
  WkHoverButton* exportGoodButton() const { return exportGoodButton_; }
  double imageCountLeftSpacing() const { return countSpacing_; }

  void prepareForReuse() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateLocations(const platform::Notification& n);
  void updateHeaderView();
  void layoutPieces();

  KyCollectionHeaderDelegate* delegate_ = nullptr;
  std::weak_ptr<KyImageSet> imageSet_;
  std::int64_t section_ = 0;
  bool showSectionAll_ = false;
  double countSpacing_ = 0;
  QLabel* sectionTitle_ = nullptr;  // children, owned by Qt
  QLabel* locationsLabel_ = nullptr;
  QLabel* sectionImagesCount_ = nullptr;
  WkHoverButton* openAllButton_ = nullptr;
  WkHoverButton* exportGoodButton_ = nullptr;
};

class KySortFileSectoinHerder : public platform::CollectionReusableView {
 public:
  explicit KySortFileSectoinHerder(QWidget* parent = nullptr);
  ~KySortFileSectoinHerder() override;

  // Places and `all` are not shown; the count is "%ld 项" when `showImageCount`, else empty.
  void updateHeader(const std::optional<std::string>& title, const std::optional<std::string>& locations,
                    std::int64_t imageCount, std::int64_t section, bool sectionAll, bool showImageCount);
  void setFileSet(const std::shared_ptr<KyImageSet>& set) { imageSet_ = set; }

  std::int64_t section() const { return section_; }
  QLabel* sortSectionTitle() const { return sortSectionTitle_; }
  QLabel* sortSectionImagesCount() const { return sortSectionImagesCount_; }

  void prepareForReuse() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateHeaderView();

  std::weak_ptr<KyImageSet> imageSet_;
  std::int64_t section_ = 0;
  QLabel* sortSectionTitle_ = nullptr;
  QLabel* sortSectionImagesCount_ = nullptr;
};

class KyFilterHeaderDelegate {
 public:
  virtual ~KyFilterHeaderDelegate() = default;
  virtual void onHeaderButtonClick() = 0;
};

class KyFilterHeader : public platform::CollectionReusableView {
 public:
  explicit KyFilterHeader(QWidget* parent = nullptr);

  void setDelegate(KyFilterHeaderDelegate* delegate) { delegate_ = delegate; }  // borrowed
  // "%ld 项 " and the size in file style, with the "选择全部" button.
  void updateHeaderWithSize(std::int64_t count, std::int64_t bytes);
  // The title and "%ld 项 ", with the "选择全部" button.
  void updateTitle(const std::string& title, std::int64_t count);
  void updateButtonTitle(const std::string& title);
  void onButtonClick();

  QLabel* mainTitle() const { return mainTitle_; }
  QLabel* subTitle() const { return subTitle_; }
  QLabel* bigImage() const { return bigImage_; }
  WkHoverButton* button() const { return button_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void styleButton(const std::string& title);

  KyFilterHeaderDelegate* delegate_ = nullptr;
  QLabel* mainTitle_ = nullptr;
  QLabel* subTitle_ = nullptr;
  QLabel* bigImage_ = nullptr;
  WkHoverButton* button_ = nullptr;
};

class KyFavouriteHeader : public platform::CollectionReusableView {
 public:
  explicit KyFavouriteHeader(QWidget* parent = nullptr);
  // Ignored when empty.
  void updateHeaderTitle(const std::optional<std::string>& title);
  QLabel* headerTime() const { return headerTime_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* headerTime_ = nullptr;
};

// "%ld 项"-style counts and byte sizes as the headers show them.
std::string KyHeaderCountText(const char* format, std::int64_t count);
