#pragma once
// What the device page shows, without widgets: the device, its media (known by UUID and camera path), the sections
// for the current grouping, the status text while it loads, the photo and video counts, and the texts that follow
// the selection. The page (KyDeviceImageController) draws it; tests read it. Main thread only.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/Components/DeviceManager/KyCameraDevice.h"
#include "Lumarch/Components/DeviceManager/KyDeviceImageSet.h"
#include "platform/ui/CollectionLayout.h"

class KyDevicePageModel {
 public:
  using Files = KyCameraDevice::Files;

  void setDevice(std::shared_ptr<KyCameraDevice> device);
  const std::shared_ptr<KyCameraDevice>& device() const { return device_; }
  // Takes the device's loaded files (one entry per UUID and camera path) and groups them by `orderType`.
  void setMediaFiles(const Files& files, unsigned orderType);
  void regroup(unsigned orderType);
  const Files& mediaFiles() const { return mediaFiles_; }
  const std::shared_ptr<KyDeviceImageSet>& root() const { return root_; }

  // The status text; empty once the media are shown.
  const std::string& status() const { return status_; }
  void setStatus(std::string status) { status_ = std::move(status); }

  int sectionCount() const;
  int itemCount(int section) const;
  std::shared_ptr<KyCameraFile> item(platform::IndexPath path) const;
  std::string sectionTitle(int section) const;
  // "%ld 项" of the section, or "" when the section shows no count.
  std::string sectionCountText(int section) const;
  // Unfolds a month (`all`) or folds it again (its more cell, its header's button); nothing in the day view or
  // for a section that does not exist.
  void showSectionImages(int section, bool all);

  std::size_t photoCount() const;
  std::size_t videoCount() const;
  std::string deviceTitle() const;  // the device's name, "外接设备" without one
  // The real files at `paths` (the more cells left out).
  Files filesAt(const std::set<platform::IndexPath>& paths) const;
  static std::string importTitle(std::size_t selected);  // "导入所选 %d 项到电脑"
  // The day view: the files of `file`'s calendar day (local time), newest first, as the only section.
  void openDay(const std::shared_ptr<KyCameraFile>& file);
  void closeDay();
  bool isDayView() const { return dayView_; }
  // Every file in the order the page shows them: the day's files in the day view, else each section's files in
  // section order (folded ones included).
  Files filesInPageOrder() const;
  // Drops deleted files from the lists and the sections.
  void removeFiles(const Files& files);
  // The day view's date ("yyyy年M月d日"), for the toolbar's title; empty in the overview.
  const std::string& dayTitle() const { return dayTitle_; }
  // The day header's date: the first day item's "M月d日"; empty without day items.
  std::string dayHeaderDate() const;

  // The cell class shown for a file: the month overview's day cells (an image, any other file, the fold tile) or
  // the plain item cell of the other orders and of the day view.
  static std::string cellIdentifier(const KyCameraFile& file, unsigned orderType, bool dayView);
  std::string cellIdentifier(platform::IndexPath path) const;

  // The grid's geometry for a page `width` points wide: square cells, `rowCount` a row 3 points apart, 27-point
  // side insets (26 below a month), headers 44 high over months, 65 over a day, 70 / 50 over the other groups.
  struct Geometry {
    double itemEdge = 0;
    double spacing = 3;
    double headerHeight = 0;
    double firstHeaderHeight = 0;
    platform::EdgeInsets insets;
  };
  static Geometry geometry(unsigned orderType, bool dayView, double width, int rowCount, double scrollBarWidth);

  // What the main window's bottom bar tells of the selection: the selected files (the fold tile left out), their
  // size and kind ("image", "video", or "file" for both).
  struct SelectionReport {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    std::string type;
  };
  SelectionReport selectionReport(const std::set<platform::IndexPath>& paths) const;

 private:
  std::shared_ptr<KyCameraDevice> device_;
  Files mediaFiles_;
  std::shared_ptr<KyDeviceImageSet> root_;
  std::string status_;
  unsigned orderType_ = 5;
  bool dayView_ = false;
  Files dayFiles_;
  std::string dayTitle_;
};
