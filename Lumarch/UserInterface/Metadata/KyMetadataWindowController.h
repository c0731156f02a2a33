#pragma once
// The metadata panel: one small floating window listing one image file's metadata as a two-level outline (a group
// row per section, under it a row per item with a title and a value column). There is at most one such window; a
// request while it is open reuses it. Opened from the viewer, the device page's cells and the clean-up cells (through
// KyWindowOpeners::showMetadata); the viewer window manager lets the newly active viewer refresh it.
//
//   KyMetadataView            the scroll view, the outline and its row views; sizes and places its window
//   KyMetadataViewController  holds the model shown, follows the theme; holds the window controller while open
//   KyMetadataWindowController the shared window, remembered weakly
//
// Main thread only.
#include <memory>
#include <string>

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "platform/ui/OutlineView.h"
#include "platform/ui/ViewController.h"

class KyMetadataModel;
class KyMetadataViewModel;
class KyMetadataViewNode;
class KyMetadataWindowController;

class KyMetadataView : public QWidget, private platform::OutlineViewDataSource, private platform::OutlineViewDelegate {
 public:
  static constexpr double kRowHeight = 20;

  explicit KyMetadataView(QWidget* parent = nullptr);
  ~KyMetadataView() override;

  // Keeps the view model and shows it (groups closed; "基本信息" opens on the next turn of the main queue).
  void setModel(std::shared_ptr<KyMetadataViewModel> model);
  const std::shared_ptr<KyMetadataViewModel>& model() const { return model_; }
  platform::OutlineView* outlineView() const { return outline_; }

  // Opens a collapsed group, closes an expanded one. `sender` is any widget inside the group's row.
  void toggle(QWidget* sender);
  // Measures the shown rows and resizes the window to them.
  void updateViewSize();
  // Resizes and places the window for a content of `size` (see fittedWindowFrame).
  void updateViewSize(QSizeF size);
  // Rebuilds every row view (after a theme change).
  void reloadData();

  // The window frame (screen space) for a wanted content size: limited to the visible frame `visible`, the window
  // margins (frame minus view) added, the horizontal centre kept, centred vertically in `visible` when the height
  // is given, and moved left so its right edge stays inside `visible`.
  static QRectF fittedWindowFrame(const QRectF& visible, const QRectF& windowFrame, QSizeF viewSize, QSizeF wanted);

 private:
  class Outline;
  class RowView;
  // Data source and delegate of the outline.
  int numberOfChildren(platform::OutlineView&, platform::OutlineItem item) override;
  platform::OutlineItem child(platform::OutlineView&, int index, platform::OutlineItem item) override;
  bool isItemExpandable(platform::OutlineView&, platform::OutlineItem item) override;
  platform::OutlineCellView* viewForItem(platform::OutlineView&, const std::string&, platform::OutlineItem) override;
  platform::OutlineRowView* rowViewForItem(platform::OutlineView&, platform::OutlineItem item) override;
  void didAddRowView(platform::OutlineView&, platform::OutlineRowView& rowView, int row) override;
  bool shouldSelectItem(platform::OutlineView&, platform::OutlineItem item) override;
  void itemDidExpand(platform::OutlineView&, platform::OutlineItem item) override;
  void itemDidCollapse(platform::OutlineView&, platform::OutlineItem item) override;
  void expansionChanged(platform::OutlineItem item);

  std::shared_ptr<KyMetadataViewModel> model_;
  platform::OutlineView* outline_;  // owned by this view
};

class KyMetadataViewController : public platform::ViewController {
 public:
  explicit KyMetadataViewController(std::shared_ptr<const KyMetadataModel> metadata);
  ~KyMetadataViewController() override;

  const std::shared_ptr<const KyMetadataModel>& metadata() const { return metadata_; }
  // Keeps the model and shows it (a new view model; groups start closed but "基本信息").
  void setMetadata(std::shared_ptr<const KyMetadataModel> metadata);
  // Background RGB 17 (dark) or white (light), then every row is made again with the theme's text colours.
  void themeChanged(bool dark);

  KyMetadataView* metadataView();
  // The window controller of the window the view is in, held while that window is open.
  void setController(std::shared_ptr<KyMetadataWindowController> controller) { controller_ = std::move(controller); }
  const std::shared_ptr<KyMetadataWindowController>& controller() const { return controller_; }

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  std::shared_ptr<const KyMetadataModel> metadata_;
  std::shared_ptr<KyMetadataWindowController> controller_;
};

class KyMetadataWindowController : public platform::WindowController,
                                   public std::enable_shared_from_this<KyMetadataWindowController> {
 public:
  static constexpr double kWidth = 370;
  static constexpr double kHeight = 352;

  // With a model: gives it to the open window, or makes the window (beside `window`, or at the right edge of the
  // main screen without one), and keeps it above `window` (stayAbove). Without a model nothing changes. Answers
  // the shared window controller, or null when no metadata window is open (so a call with nulls tells whether it is
  // open). Callers then call showWindow().
  static std::shared_ptr<KyMetadataWindowController> sharedInstance(QWidget* window,
                                                                    std::shared_ptr<const KyMetadataModel> metadata);
  // Reads the file and passes the result on: a file that cannot be read leaves an open window as it was and makes
  // none.
  static std::shared_ptr<KyMetadataWindowController> sharedInstanceFileName(QWidget* window,
                                                                            const std::string& fileName);
  // Puts the metadata window behind KyWindowOpeners::showMetadata, for the pages' cells that show a file's info.
  static void registerOpeners();

  // The first frame (screen space): 370 × 352; beside the requesting window (its right edge + 28) on its screen,
  // else at the right edge of the main screen's visible frame; vertically centred on the screen's visible frame.
  // Always inside the visible frame: beside a window at the screen's right edge it overlaps that window.
  static QRectF initialFrame(QWidget* originalWindow);

  KyMetadataWindowController(const QRectF& frame, std::shared_ptr<const KyMetadataModel> metadata);
  ~KyMetadataWindowController() override;

  std::shared_ptr<const KyMetadataModel> metadata() const;
  void setMetadata(std::shared_ptr<const KyMetadataModel> metadata);
  KyMetadataViewController* contentViewController() const { return content_.get(); }

  void showWindow() override;
  void windowWillClose() override;
  // Keeps the window above `requester`'s window (a full-screen viewer included), as a floating panel stays over
  // the window it serves: a plain floating window would open under a full-screen one. Nothing for null or for a
  // requester whose window was never shown.
  void stayAbove(QWidget* requester);

 private:
  std::shared_ptr<KyMetadataViewController> content_;
};
