#pragma once
// The map page of places: every located file of the places index as a picture pin on the web map, served by its
// own local map server. A click on a pin or a cluster hands the clicked files to `onAnnotationClicked` (the places
// page opens them as "地理位置精选"). The web view lives in libhalcyra-webmap.so, opened on the first map; without
// it the page says so. Files without a stored position get no pin.
//
// Main thread only; the server answers on its own threads and never waits for this one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "Lumarch/Components/geo/KyLocationCluster.h"

class KyFileSystemItem;
class KyMapHTTPServer;
class KyWebMapView;
class QImage;
class QLabel;

class KyImageMapViewController : public QWidget {
 public:
  using Files = std::vector<std::shared_ptr<KyFileSystemItem>>;
  static constexpr int kPinWidth = 94;
  static constexpr int kPinHeight = 97;
  static constexpr int kThumbnailSide = 60;

  explicit KyImageMapViewController(QWidget* parent);
  ~KyImageMapViewController() override;

  // Loads the page and puts a pin for each file that has a stored position. The pins are made on background
  // queues while the page loads (its list waits for them); a later call replaces a set still being made.
  void showFiles(const Files& files);
  std::function<void(const Files& files)> onAnnotationClicked;

  // Options for the page ("fit=0" leaves the first view to the caller; "controls=0" hides the page's own zoom
  // buttons), taken by the next showFiles.
  void setPageOptions(std::string options) { pageOptions_ = std::move(options); }

  // A pin's picture: the frame `wrapper` over 94 x 97 points, `source` filling the 60-point square at (17, 20)
  // from the bottom left (aspect-fill, centred; none when null) under a 20 % red veil; `scale` pixels a point.
  static QImage annotationPicture(const QImage& source, const QImage& wrapper, qreal scale);

  // For tests and the debug window. The pin questions wait until the newest set of pins is made.
  KyMapHTTPServer* server() const;
  KyWebMapView* webView() const { return web_; }
  std::size_t pinCount() const;
  // Where the pins stand, in no particular order.
  std::vector<KyCoordinate> pinCoordinates() const;
  // The files of the given pin ids, in the order given; unknown ids are left out.
  Files filesForIDs(const std::vector<std::string>& ids) const;

 private:
  class Pins;
  void loadPage();  // the page, with the tile settings of the moment
  std::shared_ptr<Pins> pins_;
  std::unique_ptr<KyMapHTTPServer> server_;
  KyWebMapView* web_ = nullptr;
  QLabel* notice_ = nullptr;
  std::string pageOptions_;
};
