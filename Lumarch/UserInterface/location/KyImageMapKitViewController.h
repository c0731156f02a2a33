#pragma once
// The map page that the places page and the find page open: every located file as a picture pin on the web map
// (pins that overlap gather into a cluster showing its first member's picture and its count), road and satellite
// buttons, zoom buttons, and a first view around the machine's IP position reaching the nearest pin. A click on a
// pin or a cluster hands its files to the delegate, the page that opened the map.
//
// The map itself is the web map view with its local server (KyImageMapViewController); this page drives its view
// through the page's script. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "Lumarch/Components/geo/KyMapRegion.h"

class KyFileSystemItem;
class KyImageMapViewController;
class KyImageMapKitViewController;
class QToolButton;

class KyImageMapKitViewControllerDelegate {
 public:
  using Files = std::vector<std::shared_ptr<KyFileSystemItem>>;
  virtual ~KyImageMapKitViewControllerDelegate() = default;
  // The files of the clicked pin, or of every member of the clicked cluster.
  virtual void viewController_onAnnotationClicked(KyImageMapKitViewController& controller, const Files& files) = 0;
};

class KyImageMapKitViewController : public QWidget {
 public:
  using Files = KyImageMapKitViewControllerDelegate::Files;
  enum class MapType { Road, Satellite };

  // The page over `parent`, filling it. `setSizeControlHidden` (may be empty) is the main toolbar's size control,
  // which the map hides while it shows. Call viewDidLoad (or showFiles) once the delegate is set.
  KyImageMapKitViewController(QWidget* parent, std::function<void(bool hidden)> setSizeControlHidden);
  ~KyImageMapKitViewController() override;

  // Held weakly: the opener may go first.
  void setDelegate(std::weak_ptr<KyImageMapKitViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Shows the places index's files (fetchData), then turns to the IP position: the stored one, else asks for it;
  // without one the view takes in every pin.
  void viewDidLoad();
  // Every file of the places index, in its order.
  static Files fetchData();
  // Shows these files instead (no IP view); for tests and callers with their own list.
  void showFiles(const Files& files);

  void onRoadMapButtonClicked();
  void onSatelliteMapButtonClicked();
  void onZoonInButtonClicked();
  void onZoomOutButtonClicked();
  // The view around `center` that reaches the nearest pin (at least 3 x 3 degrees), set without animation.
  void zoomToDisplayAnnotationByCenter(const KyCoordinate& center);
  // Asks the map for this region (the map widens it to fit its shape). Before the page has loaded it is kept
  // and set once the page is there.
  void setRegion(const KyMapRegion& region, bool animated);
  // A click from the map: the delegate gets the files.
  void didSelectAnnotations(const Files& files);

  MapType mapType() const { return mapType_; }
  // The last region asked of the map, and the name of each button's current image (tests).
  std::optional<KyMapRegion> requestedRegion() const { return requestedRegion_; }
  std::string roadButtonImage() const { return roadImage_; }
  std::string satelliteButtonImage() const { return satelliteImage_; }
  QToolButton* roadMapButton() const { return road_; }
  QToolButton* satelliteMapButton() const { return satellite_; }
  QToolButton* zoomInButton() const { return zoomIn_; }
  QToolButton* zoomOutButton() const { return zoomOut_; }
  KyImageMapViewController* mapView() const { return map_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setButtonImages(const std::string& road, const std::string& satellite);
  void applyMapType();
  void zoomBy(bool in);
  void runWhenLoaded(std::string script);

  std::function<void(bool)> setSizeControlHidden_;
  std::weak_ptr<KyImageMapKitViewControllerDelegate> delegate_;
  KyImageMapViewController* map_ = nullptr;  // a child
  QToolButton* road_ = nullptr;
  QToolButton* satellite_ = nullptr;
  QToolButton* zoomIn_ = nullptr;
  QToolButton* zoomOut_ = nullptr;
  MapType mapType_ = MapType::Road;
  std::string roadImage_, satelliteImage_;
  std::optional<KyMapRegion> requestedRegion_;
  bool pageLoaded_ = false;
  std::vector<std::string> pendingScripts_;  // run in order once the page has loaded
};
