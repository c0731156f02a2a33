#pragma once
// The device page (sidebar node 108): a connected camera's media in a grid grouped by the device order setting,
// the loading status while its session reads the device, and import, backup and delete. Every action works on the
// copies that the media download keeps in the device cache folder; only deletion also asks the device.
//
// Also the no-device page (node 4), which tells the sidebar when a camera or disk arrives, and the installer that
// registers both pages and the sidebar's folder backup. Main thread only.
#include <QWidget>
#include <memory>
#include <string>

#include "Lumarch/UserInterface/Devices/KyDevicePageModel.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "platform/ui/CollectionLayout.h"

class QLabel;
class QPushButton;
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

class KyDeviceUnlinkedController : public KyPageSwitch::Page {
 public:
  explicit KyDeviceUnlinkedController(QWidget* parent);
  ~KyDeviceUnlinkedController() override;
  QWidget* view() override { return view_; }

 private:
  QWidget* view_ = nullptr;
};

// Registers pages 108 and 4 and the sidebar's folder backup; idempotent.
void KyDevicePagesInstall();
