#pragma once
// The root view of a viewer window and its drop target.
//
// `KyImagePreviewView` paints the dark background, turns keys into viewer commands (see KyPreviewKeyTable), drags
// the window by the picture when the picture is not larger than the view (otherwise the scroll view pans), brings
// the main window forward on a double-click, turns a touchpad pinch into a zoom of the scroll view and offers the
// file's own commands (show in the file manager, move or copy to a folder) on a right click.
// `KyPreviewDragVeiw` makes the viewer accept image files dragged onto it and opens the first one.
//
// Main thread only.
#include <QPointer>
#include <QMenu>
#include <QWidget>

class KyImagePreviewController;
class KyPreviewKey;
struct KyPreviewKeyResult;

class KyImagePreviewView : public QWidget {
 public:
  static constexpr const char* kBackgroundColor = "#222327";
  explicit KyImagePreviewView(QWidget* parent = nullptr);

  KyImagePreviewController* controller() const { return controller_; }
  void setController(KyImagePreviewController* controller) { controller_ = controller; }
  bool dragIsPossible() const;
  // Runs the key table on one key and carries out its action; answers whether the key was consumed
  // (nothing when the table leaves it to the standard handling).
  bool performKey(const KyPreviewKey& key);
  // The right-click menu while it is open (nothing otherwise).
  QMenu* contextMenu() const { return contextMenu_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // Escape's "close": leaves full screen first when the window is in it.
  void closeOrLeaveFullScreen();

  QPointer<KyImagePreviewController> controller_;
  QPointer<QMenu> contextMenu_;
};

// The drop target: watches the root view's drag-and-drop events (children accept no drops, so every drop over
// the viewer reaches it). Only the first dragged file is opened.
class KyPreviewDragVeiw : public QObject {
 public:
  explicit KyPreviewDragVeiw(QWidget* target);
  ~KyPreviewDragVeiw() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> target_;
};
