#pragma once
// The places page (sidebar node 112): the places index as a grid, one section per country (China first, then by
// image count), one item per city with its cover, name and count. A click opens the city page over the grid; the
// toolbar's back button and the city page's own return to the grid. While the index is still being collected and
// nothing is known, a loading text shows; afterwards an empty index shows a no-location notice, or a no-network
// notice when naming the places failed and a retry is pending.
//
// Index changes are taken 1 s after they are announced. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "Lumarch/Components/geo/KyLocationCluster.h"

class KyCityViewController;
class KyGeoLoadingAnimationView;
class KyImageMapKitViewController;
class KyImageCollectionView;
class KyFixedColumnLayout;
class KyImageItemModel;
class KyFileSystemItem;
class QLabel;
class QPushButton;

class KyLocationViewController : public QWidget {
 public:
  static constexpr const char* kItemIdentifier = "KyLocationViewItem";
  static constexpr const char* kHeaderIdentifier = "KyLocationHeaderView";
  static constexpr double kIndexChangeDelaySeconds = 1;

  explicit KyLocationViewController(QWidget* parent = nullptr);
  ~KyLocationViewController() override;

  // The grid's content.
  int getCountryCount() const;
  int getCityCount(int section) const;
  std::shared_ptr<const KyCountryCluster> getCountry(int section) const;
  std::shared_ptr<KyLocationCluster> getCity(int section, int item) const;
  static std::int64_t getCountryImageCount(const KyCountryCluster& country);
  // A fresh record of the city's first file; null for a city without files.
  static std::shared_ptr<KyImageItemModel> getCityItemModel(const KyLocationCluster& city);

  // Takes the index's current countries and shows them (the notices follow).
  void restoreLocations();
  void updateIndicatorState();
  void updateNoLocationBoxState();
  // Opens the city page on a city.
  void openCity(int section, int item);
  // Back: from a city page to the map it was opened from, else to the grid (its selection cleared); from the map
  // to the grid.
  void onGoBack();
  // Opens the map of every located file; files picked on it open in the city page as "地理位置精选".
  void switchToMapViewMode();
  void onAnnotationClicked(const std::vector<std::shared_ptr<KyFileSystemItem>>& files);
  KyImageMapKitViewController* mapViewController() const { return map_; }
  // The main toolbar's thumbnail-size control, which the map hides while it shows (may be empty).
  void setSizeControlHider(std::function<void(bool hidden)> hider) { sizeControlHider_ = std::move(hider); }
  QPushButton* mapViewModeButton() const { return mapButton_; }
  // Forwarded to the city page while one is open; false otherwise.
  bool hasCityPage() const;
  bool selectAllImages();
  bool deleteSelectedImages();
  bool showQuickLookView();
  // Items per row from the places setting, keeping a selected (else a visible) city in view.
  void updateItemSize(bool keepInView);
  // Posts the toolbar title: the back button while a city page is open.
  void updateToolbarTitle();

  KyImageCollectionView* collectionView() const { return grid_; }
  KyCityViewController* cityController() const { return city_.get(); }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* subtitleLabel() const { return subtitleLabel_; }
  QLabel* loadingTextLabel() const { return loadingText_; }
  KyGeoLoadingAnimationView* loadingView() const { return loadingView_; }
  QWidget* noLocationFilesBox() const { return noLocationBox_; }
  QWidget* noNetworkBox() const { return noNetworkBox_; }
  const std::shared_ptr<const KyCountryList>& locations() const { return locations_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Impl;
  void updatePageTitle();
  void themeChanged(bool dark);

  std::shared_ptr<Impl> impl_;
  KyImageCollectionView* grid_ = nullptr;
  std::shared_ptr<KyFixedColumnLayout> layout_;
  QLabel* titleLabel_ = nullptr;
  QLabel* subtitleLabel_ = nullptr;
  QLabel* loadingText_ = nullptr;
  KyGeoLoadingAnimationView* loadingView_ = nullptr;
  QWidget* noLocationBox_ = nullptr;
  QWidget* noNetworkBox_ = nullptr;
  std::shared_ptr<const KyCountryList> locations_;
  std::unique_ptr<KyCityViewController> city_;
  KyImageMapKitViewController* map_ = nullptr;  // a child widget while the map shows
  std::function<void(bool)> sizeControlHider_;
  QPushButton* mapButton_ = nullptr;
};

// Registers the page for the places node (112).
void KyInstallPlacesPage();
