#pragma once
// The cells of the device page's grid. Every action of a camera file works on its copy in the device cache folder:
// an image cell asks for that copy as soon as it is bound, a video cell only when the user asks for it (its
// download button or menu entry), showing the camera's own preview until then.
//
//   KyDeviceMediaCell           what the file cells share: binding, the picture, the copy's transfer, the menu
//   ├─ KyDeviceBaseDailyCVItem  the month overview's day cells: the hover date that opens the file's day
//   │  ├─ KyDeviceImageDailyCVItem   an image of the month overview
//   │  └─ KyDeviceVideoDailyCVItem   any other file of the month overview
//   └─ KyDeviceImageCVItem      images and videos of the other orders and of the day view
//   KyDeviceDotMoreItem         the fold tile at the end of a month ("%ld 项" / "收起")
//
// The menus are the cells' own, with "分享" (e-mail, the selection's copies); a video without a copy offers only its
// download. A video's transfer goes on when its cell scrolls away; the next cell of that file shows its progress.
//
// Main thread only; the download manager calls back on the main thread.
#include <QColor>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"

class KyCameraFile;
class KyDayImagesLabel;
class KyDeviceDownloadTask;
class KyImageItemModel;
class QLabel;
class QMenu;
class QPushButton;

// The device page, as its cells see it. Everything but the day opening has a harmless default.
class KyDeviceBaseDailyCVItemDelegate {
 public:
  virtual ~KyDeviceBaseDailyCVItemDelegate() = default;
  // Show the files of that file's calendar day.
  virtual void openDailyImages(const std::shared_ptr<KyCameraFile>& file, platform::IndexPath path) = 0;
  // Open the copy of the file: a photo in the viewer, paging through the page's downloaded photos; anything else
  // in the desktop's program for it.
  virtual void openCopy(const std::shared_ptr<KyCameraFile>& /*file*/) {}
  // The copies of the selected items (those that have one), for sharing.
  virtual std::vector<std::filesystem::path> getCollectionViewSelectedItemModelUrls() { return {}; }
  virtual void onCopySelectedImage() {}
  virtual void onCopySelectDaysImage() {}
  virtual void onImportSelectedImages() {}
  // Delete the selection from the device after asking; the copies go to the application's trash.
  virtual void onMoveSelectedMediasToTrash() {}
  // The fold tile: show all of the month's files, or only its covers.
  virtual void showSectionImages(int /*section*/, bool /*all*/) {}
  // The selected items of the grid, to select a right-clicked cell alone when it is not among them.
  virtual std::size_t selectedItemCount() { return 0; }
};

// Menu entry tags (a QAction's data()).
enum KyDeviceMenuTag : int {
  kDeviceMenuOpen = 1001,
  kDeviceMenuShowInFolder = 1002,
  kDeviceMenuOpenDay = 1003,
  kDeviceMenuImport = 1004,
  kDeviceMenuTrash = 1005,
  kDeviceMenuOneSelected = 1021,  // enabled only while exactly one item is selected (its information)
  kDeviceMenuCopy = 1022,
  kDeviceMenuCopyDays = 1023,
  kDeviceMenuOpenDefault = 1026,  // image-only entries
  kDeviceMenuShare = 9,  // the share submenu
  kDeviceMenuDownload = 3000,
};

class KyDeviceMediaCell : public platform::CollectionViewItem {
 public:
  enum class State {
    kEmpty,        // bound to nothing
    kCopyPending,  // an image whose copy was asked for
    kNotCopied,    // a video with no copy: the camera's preview and the download button
    kDownloading,  // a video being copied: the progress disc
    kCopied,       // the copy's picture (videos: the duration band and the video mark)
  };

  KyDeviceMediaCell();
  ~KyDeviceMediaCell() override;

  // Binds a camera file; the more marker (or nothing) leaves the cell as it is. `delegate`: the page.
  void setICFileItem(const std::shared_ptr<KyCameraFile>& file, KyDeviceBaseDailyCVItemDelegate* delegate);
  void setDelegate(KyDeviceBaseDailyCVItemDelegate* delegate) { delegate_ = delegate; }
  const std::shared_ptr<KyCameraFile>& ICFile() const { return file_; }
  void prepareForReuse() override;

  // Whether the file may be dragged out: a copy exists (a video's copy must be playable).
  virtual bool isModelReady() const;

  // What the cell shows (tests, and the painting).
  State state() const;
  bool downloadButtonVisible() const { return state() == State::kNotCopied; }
  bool progressVisible() const { return state() == State::kDownloading; }
  int progressPercent() const { return percent_; }
  bool videoIconVisible() const;
  // The duration band's text ("  00:12"); empty while there is none.
  QString durationText() const { return duration_.empty() ? QString() : QString::fromUtf8("  ") + QString::fromStdString(duration_); }
  bool hasPicture() const { return !image_.isNull(); }
  // The images of the current thumbnail size class ("KyRowItemCountKind").
  static std::string videoIconName();
  static std::string downloadImageName();

  // The copy of a video, asked for by the download button or the menu.
  void onDownloadVideo();
  void onDoubleClick();
  // The context menu for the current selection (`selected` items); the caller owns it.
  QMenu* makeMenu(QWidget* parent, std::size_t selected, bool dayView);
  // Shares the selection's copies through the service named `serviceName` (the cell's own copy when the
  // selection has none).
  void sharingImage(const std::string& serviceName);

  // Transfer and picture news, for the file of `identity` only.
  void didDownload(const std::string& identity, const std::optional<std::string>& error);
  void didProgress(const std::string& identity, double done, double total);
  void setPicture(const std::string& identity, const QImage& image);
  void setDuration(const std::string& identity, const std::string& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  QRect pictureRect() const;
  virtual bool isDayCell() const { return false; }
  // Called at the end of setICFileItem once a new file is bound.
  virtual void fileBound() {}
  KyDeviceBaseDailyCVItemDelegate* delegate_ = nullptr;

 private:
  struct Link;
  void bindImage();
  void bindVideo();
  void attachRunningTask();
  void showCopy();
  void cancelOwnTask();

  std::shared_ptr<KyCameraFile> file_;
  std::shared_ptr<Link> link_;
  std::shared_ptr<KyDeviceDownloadTask> task_;
  QImage image_;
  std::string duration_;
  int percent_ = 0;
  bool downloading_ = false;
  bool copied_ = false;
};

class KyDeviceBaseDailyCVItem : public KyDeviceMediaCell {
 public:
  void setIndexPath(std::optional<platform::IndexPath> path) { indexPath_ = path; }
  std::optional<platform::IndexPath> indexPath() const { return indexPath_; }
  // The hover date: shown while the pointer is over the cell in the month order (type 5).
  void onMouseHover(bool hovering);
  KyDayImagesLabel* dailyCountNew();
  KyDayImagesLabel* shownDateLabel() const { return label_; }
  void openDayImages();
  // The file's creation date as "M月d日", "yyyy-MM-dd" and "yyyy-MM-dd HH:mm:ss".
  std::string createdDateStringCN() const;
  std::string createdDateString() const;
  std::string createdTimeString() const;
  void prepareForReuse() override;

 protected:
  bool isDayCell() const override { return true; }
  void fileBound() override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<platform::IndexPath> indexPath_;
  KyDayImagesLabel* label_ = nullptr;
};

class KyDeviceImageDailyCVItem : public KyDeviceBaseDailyCVItem {};
class KyDeviceVideoDailyCVItem : public KyDeviceBaseDailyCVItem {};
// Not a day cell: no hover date, no day opening.
class KyDeviceImageCVItem : public KyDeviceMediaCell {};

class KyDeviceDotMoreItem : public platform::CollectionViewItem {
 public:
  KyDeviceDotMoreItem();
  ~KyDeviceDotMoreItem() override;
  void setDelegate(KyDeviceBaseDailyCVItemDelegate* delegate) { delegate_ = delegate; }
  // Binding through a record: keeps the index path and shows the text, the background and the button; the record
  // itself is not used.
  void setModel(const std::shared_ptr<KyImageItemModel>& model, std::optional<platform::IndexPath> path);
  // The background: "#444444" in dark appearance, black at 5 % in light; follows every later change.
  void themeChanged(bool dark);
  QColor backColor() const { return back_; }
  QRect itemImageFrameInWindow() const;
  // Selects this tile alone in its grid.
  void onClearOtherSelectedState();
  void setIndexPath(std::optional<platform::IndexPath> path) { indexPath_ = path; }
  void setDotMoreText(const std::string& text, int width);
  // 12 points up to a width of 100, then one point more per 10.
  void updateDotMoreTextSize(int width);
  static int fontSizeForWidth(int width);
  QString text() const;
  int fontPointSize() const;
  void onClickDotMoreButton();
  void prepareForReuse() override;
  // The tile's text for its month: "%ld 项" below position 30 (folded), else "收起".
  static std::string textFor(int item, std::size_t monthCount);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  KyDeviceBaseDailyCVItemDelegate* delegate_ = nullptr;
  std::optional<platform::IndexPath> indexPath_;
  QLabel* info_ = nullptr;
  QPushButton* button_ = nullptr;
  QColor back_;
};
