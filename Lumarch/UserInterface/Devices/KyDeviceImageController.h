#pragma once
// The device page (sidebar node 108): a connected camera's media in a grid grouped by the device order setting,
// the loading status while its session reads the device, and import, backup and delete. Every action works on the
// copies that the media download keeps in the device cache folder; only deletion also asks the device.
//
// On screen: the "device_connect" picture until the list is complete; the device name with its photo and video
// counts, "导入所选 %d 项到电脑" (as wide as its title) and "备份". The toolbar shows the device's name, or the day
// with a back button in the day view. Section headers: a month's header (the shared `KyVideoControllerHeader`,
// whose button unfolds a month of more than 30 and reloads only that month), the plain title header of the other
// orders (`KySortFileSectoinHerder`), and in the day view, in place of the toolbox, the day header
// (`KyImageDayInfoHeaderView`: back, "M月d日", the count, select-all and its own import button, idle until something
// is selected). Each selection change goes to the main window's bottom bar ("Ky_UpdateImagesSelectedNotification":
// count, size, "image" / "video" / "file").
//
// Copy, Quick Look (space) and drags carry the copies; a drag waits until every dragged cell has its copy. Import
// copies the selection's copies into a chosen folder (an import with no copy does not start; failures are counted
// in "%lu项文件导入失败"). Delete asks (the trash prompt), copies uncopied videos first, asks the device per file,
// moves the copies into the application's trash (recently deleted) and counts failures in "%lu项文件删除失败"; a
// file whose copy is not on the computer (a photo not yet copied, a video whose copy failed) stays on the device and
// counts as failed. Double click or "打开" opens a photo in the viewer, paging through the page's downloaded photos
// in the page's order (the day's in the day view); anything else opens in the desktop's program. The overview keeps
// its scroll position while a day is shown and per device (by name) while another device is shown; a new order
// starts at the top, a new column count keeps the selection in view.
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
