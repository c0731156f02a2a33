#pragma once
// The device page (sidebar node 108): a connected camera's media in a grid grouped by the device order setting,
// the loading status while its session reads the device, and import, backup and delete. Every action works on the
// copies that the media download keeps in the device cache folder; only deletion also asks the device.
//
// Also the no-device page (node 4), which tells the sidebar when a camera or disk arrives, and the installer that
// registers both pages and the sidebar's folder backup. Main thread only.
#include <QColor>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <string>

#include "Lumarch/UserInterface/Devices/KyDevicePageModel.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "platform/ui/CollectionLayout.h"

class QLabel;
class QPushButton;
class QTimer;
namespace platform {
class CollectionView;
}

class KyDeviceImageController : public KyPageSwitch::Page {
 public:
  explicit KyDeviceImageController(QWidget* parent);
  ~KyDeviceImageController() override;

  QWidget* view() override;
  bool canSelectAll() const override { return true; }
  bool selectAllImages() override;
  bool deleteSelectedImages() override;
  bool showQuickLookView() override;
  // Tells the toolbar the page's title (the device, or the day with a back button).
  void viewDidAppear() override;
  // `camera`: the device's UUID (or its name, for devices without one).
  bool updateDevice(const std::string& camera) override;
  void updateDevice(const std::shared_ptr<KyCameraDevice>& device);

  const KyDevicePageModel& model() const;
  platform::CollectionView* collectionView() const;
  QPushButton* importButton() const;
  QPushButton* backupButton() const;
  QLabel* statusLabel() const;

  void onImportSelectedImageButtonClicked();
  void onBackupButtonClicked();
  void reloadImages();
  // The day view of the item's calendar day ("查看当天" of a cell's menu), and back to the overview.
  void openDay(platform::IndexPath path);
  void goBack();

 private:
  struct Impl;
  std::shared_ptr<Impl> d_;
};

// The no-device page: the "device_unlinked" picture with its animation ("dynamic_2" to "dynamic_50", played once
// in about a second) laid over it, and the two texts below, placed and sized for the page's size.
class KyDeviceUnlinkedController : public KyPageSwitch::Page {
 public:
  explicit KyDeviceUnlinkedController(QWidget* parent);
  ~KyDeviceUnlinkedController() override;
  QWidget* view() override { return view_; }

  // Where things go on a W × H page (the page's top-left coordinates). Both pictures share `image`: 730 × 560
  // points, scaled by s = min(H / 850, W / 1050) on a page not larger than 1050 × 850 in both directions, centred
  // across, its bottom edge (H − 460 s) / 2 above the page's bottom. The title's top lies `bigTextOffset` above the
  // page's middle (a negative offset: below it); `titleWidth` is its box's width (centred), and the hint's middle
  // lies `textSpacing` below the title's. Fonts in points.
  struct Geometry {
    QRectF image;
    double bigTextOffset = 0;
    double titleWidth = 0;
    double textSpacing = 0;
    double bigFontSize = 0;
    double smallFontSize = 0;
  };
  static Geometry geometryFor(double width, double height);

  // One step of the animation (the timer's): the next frame; at 28 the rest goes three times as fast; after 50 it
  // stops, frame 50 staying.
  void updateDynamicView();
  int count() const { return count_; }
  bool isAnimating() const;
  // The frame shown ("dynamic_%d").
  const std::string& frameName() const { return frameName_; }
  QLabel* backgroundView() const { return backgroundView_; }
  QLabel* dynamicView() const { return dynamicView_; }
  QLabel* bigTextField() const { return bigTextFiled_; }
  QLabel* smallTextField() const { return smallTextFiled_; }
  // The page's background: RGB 17 in dark appearance, white in light.
  void themeChanged(bool dark);
  QColor backgroundColor() const;
  // Places the pictures and the texts for the page's size (not while hidden).
  void onFrameChanged();

 private:
  void showFrame(int n);
  QWidget* view_ = nullptr;
  QLabel* backgroundView_ = nullptr;
  QLabel* dynamicView_ = nullptr;
  QLabel* bigTextFiled_ = nullptr;
  QLabel* smallTextFiled_ = nullptr;
  QTimer* timer_ = nullptr;
  int count_ = 1;
  std::string frameName_;
  bool dark_ = false;
  bool redrawPictures_ = false;  // the appearance changed: the pictures are drawn again at the next placing
};

// Registers pages 108 and 4 and the sidebar's folder backup; idempotent.
void KyDevicePagesInstall();
