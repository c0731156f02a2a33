#pragma once
// The section header of the videos page (and of the device page's months): one above each month, with the
// month's title, its place names, its number of videos and, for a month of more than 30, a button that expands it
// to all its videos or folds it back to its covers. Only the button takes clicks; everything else on the header
// reaches the grid behind it.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/CollectionView.h"

class QHBoxLayout;
class QLabel;
class WkHoverButton;
class KyMonthlyImageSet;

class KyVideoControllerHeader : public platform::CollectionReusableView {
 public:
  static constexpr const char* kIdentifier = "KyVideoControllerHeader";
  static constexpr int kMaxCollapsedCount = 30;  // the button shows above this many items

  explicit KyVideoControllerHeader(QWidget* parent = nullptr);
  ~KyVideoControllerHeader() override;

  // The page: expand (true) or fold (false) a section.
  std::function<void(int section, bool all)> onShowSectionImages;

  void setMonthSet(const std::shared_ptr<KyMonthlyImageSet>& set);
  // A null title leaves the title as it is; null places take the places away.
  void updateHeader(const std::optional<std::string>& title, const std::optional<std::string>& locations,
                    long imageCount, int section, bool sectionAll);
  void openOrCloseAll();
  void updateShowAllButtonState(bool expanded);
  void updateImageCountLeftSpacing(double spacing);
  void prepareForReuse() override;

  int section() const { return section_; }
  bool showSectionAll() const { return showSectionAll_; }
  QLabel* sectionTitle() const { return sectionTitle_; }
  QLabel* locationsLabel() const { return locationsLabel_; }
  QLabel* sectionImagesCount() const { return sectionImagesCount_; }
  WkHoverButton* openAllButton() const { return openAllButton_; }
  double imageCountLeftSpacing() const { return countSpacing_; }

 protected:
  // Clicks and drags anywhere but on the button pass to the grid.
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void updateLocations(const void* sender);

  QLabel* sectionTitle_;
  QLabel* locationsLabel_;
  QLabel* sectionImagesCount_;
  WkHoverButton* openAllButton_;
  QWidget* countSpacer_;
  double countSpacing_ = 0;
  int section_ = 0;
  bool showSectionAll_ = false;
  std::weak_ptr<KyMonthlyImageSet> imageSet_;
};
