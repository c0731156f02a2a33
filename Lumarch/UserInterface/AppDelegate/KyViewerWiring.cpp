/*
 * Connects the viewer windows to the rest of the program: remembered positions, toolbars, Quick
 * Look and the metadata window. install() fills the shared hooks, then hands the window manager
 * its position port and its two toolbar ports. The adapters keep almost no state of their own: a
 * toolbar click goes from the panel through ToolbarDelegate to the window manager, while the
 * manager moves and shows the panels through ToolbarPort. The Quick Look presenter and the toolbar
 * delegate are function statics because they are handed out as plain pointers, so they have to
 * outlive install().
 */
#include "Lumarch/UserInterface/AppDelegate/KyViewerWiring.h"

#include <QDesktopServices>
#include <QUrl>

#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/UserInterface/Metadata/KyMetadataWindowController.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewWindowManager.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreferedPositionManager.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreviewToolbarDelegate.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreviewToolbarWindowController.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/KyCollectionView.h"
#include "platform/ui/Windows.h"

namespace {

// The four numbers are copied as they stand, with no flip of the y axis and no scaling: {10, 20,
// 300, 200} becomes QRectF(10, 20, 300, 200) and comes back the same. Both sides must therefore
// already use the same screen coordinates.
QRectF toQ(const KyScreenRect& r) { return QRectF(r.x, r.y, r.width, r.height); }
KyScreenRect fromQ(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The remembered positions of the running process.
class PreferedPositions : public KyPreviewPositionPort {
 public:
  KyPreferedPositionManager& m() { return KyPreferedPositionManager::sharedManager(); }
  QRectF getImagePreviewScreenRect() override { return toQ(m().getImagePreviewScreenRect()); }
  void setImagePreviewScreen(const QRectF& frame) override { m().setImagePreviewScreen(fromQ(frame)); }
  void updateImagePreviewCount(std::size_t count) override {
    m().updateImagePreviewCount(static_cast<std::int64_t>(count));
  }
  QPointF getPreviewToolbarOriPoint() override {
    const auto p = m().getPreviewToolbarOriPoint();
    return {p.x, p.y};
  }
  QPointF getDevicePreviewToolbarOriPoint() override {
    const auto p = m().getDevicePreviewToolbarOriPoint();
    return {p.x, p.y};
  }
  bool isValidFrameScreen(const QRectF& screen, QPointF origin, double width) override {
    return KyPreferedPositionManager::isValidFrameScreen(fromQ(screen), {origin.x(), origin.y()}, width);
  }
  void removePreviewToolbarPosition() override { m().removePreviewToolbarPosition(); }
  void removePreviewDeviceToolbarPosition() override { m().removePreviewDeviceToolbarPosition(); }
  QRectF getToolbarPreferedRect() override { return toQ(m().getToolbarPreferedRect()); }
};

// The toolbars' commands, forwarded by the window manager to the active viewer.
class ToolbarDelegate : public KyPreviewToolbarDelegate {
 public:
  KyPreviewWindowManager& m() { return KyPreviewWindowManager::sharedManager(); }
  void zoomIn() override { m().zoomIn(); }
  void zoomOut() override { m().zoomOut(); }
  void showActualSize() override { m().showActualSize(); }
  void fitWindow() override { m().fitWindow(); }
  void showPrevious() override { m().showPrevious(); }
  void showNext() override { m().showNext(); }
  void rotateToLeft() override { m().rotateToLeft(); }
  void deleteImage() override { m().deleteImage(); }
  void activeImageManager() override { m().activeImageManager(); }
  // Null when no viewer is active, so a toolbar must be ready to have no image to show.
  std::shared_ptr<KyImage> currentActiveImage() override {
    auto* c = m().activeController();
    return c ? c->currentKyImage() : nullptr;
  }
  bool allowEvaluation() override { return m().allowEvaluation(); }
  void tagGoodGrade() override { m().tagGoodGrade(); }
  void tagNormalGrade() override { m().tagNormalGrade(); }
  void tagBadGrade() override { m().tagBadGrade(); }
  std::int64_t getModelGrade() override { return m().getModelGrade(); }
  bool isMainWindow() override { return m().isMainWindow(); }
  void setTitlebarHidden(bool hidden) override { m().setTitlebarHidden(hidden); }
  // Goes to the active controller itself, not through a manager call, hence the null check here;
  // with no active viewer the command does nothing.
  void showImageInfo() override {
    if (auto* c = m().activeController()) c->showMetadata();
  }
};

// One toolbar panel as the window manager drives it.
template <class Panel>
class ToolbarPort : public KyPreviewToolbarPort {
 public:
  // The panel and its toolbar (widgets, icons) are made on first use, not at launch: most starts open no viewer.
  explicit ToolbarPort(KyPreviewToolbarDelegate* delegate) : delegate_(delegate) {}
  void showWindow() override { panel().showWindow(); }
  void orderOut() override {
    if (!panel_) return;  // never made, so never shown
    if (QWidget* w = panel_->window()) platform::Windows::orderOut(w);
  }
  // Asks without making the panel: the test of panel_ comes first, so a toolbar that was never
  // needed answers false and stays unmade.
  bool isVisible() const override { return panel_ && panel_->window() && panel_->window()->isVisible(); }
  void setIsNeedTrackMouseMove(bool track) override {
    if (panel_) {
      panel_->setIsNeedTrackMouseMove(track);
    } else {
      // Only the last value set before the panel exists matters: true followed by false leaves
      // false for panel() to apply. Once the panel is made, track_ is not read again.
      track_ = track;  // applied when the panel is made
    }
  }
  // Unlike isVisible(), this makes the panel if need be, since there is no frame to report without
  // its window.
  QRectF frame() const override {
    QWidget* w = panel().window();
    return w ? platform::Coordinates::frame(w) : QRectF();
  }
  void setFrameOrigin(QPointF origin) override {
    if (QWidget* w = panel().window()) {
      // Reads the size back first so that only the position changes: a 400 by 60 panel sent to
      // (100, 50) ends as (100, 50, 400, 60). Reading and writing both go through Coordinates, so
      // the two agree on the axes.
      const QRectF f = platform::Coordinates::frame(w);
      platform::Coordinates::setFrame(w, QRectF(origin, f.size()));
    }
  }
  void updatePreviewFrame(const QRectF& frame) override {
    // The choice is made at compile time, so the other panel type needs no updatePreviewFrame of
    // its own. That one takes only the corner: a frame of (100, 50, 800, 600) moves it to (100,
    // 50) and the 800 by 600 is ignored.
    if constexpr (std::is_same_v<Panel, KyPreviewToolbarWindowController>)
      panel().updatePreviewFrame(frame);
    else
      setFrameOrigin(frame.topLeft());
  }
  void updateCurImage(std::int64_t grade) override {
    // For the other panel type this is empty, and does not even make the panel.
    if constexpr (std::is_same_v<Panel, KyPreviewToolbarWindowController>) panel().updateCurImage(grade);
  }
  void followWindow(QWidget* viewer) override { panel().followWindow(viewer); }

 private:
  // Const so that frame() can use it, which is why panel_ is mutable. The stored tracking flag is
  // applied before anyone gets the new panel; panel_ is never reset, so the reference holds as
  // long as the port does.
  Panel& panel() const {
    if (!panel_) {
      panel_ = std::make_unique<Panel>(delegate_);
      panel_->setIsNeedTrackMouseMove(track_);
    }
    return *panel_;
  }

  // Not owned; it must outlive the panel, which is constructed with this pointer.
  KyPreviewToolbarDelegate* delegate_;
  bool track_ = false;
  mutable std::unique_ptr<Panel> panel_;
};

// Quick Look from the grids (Space, the menu): images open in a viewer window in quick-look mode with the other
// selected images as its list; anything else opens in the desktop's application for it.
class QuickLookPresenter : public KyQuickLookPresenter {
 public:
  bool isImageFile(const std::string& fullPath) const override { return KyImage::isImageFile(fullPath); }
  // The models keep the order of the items, and the first one is the image shown. Items without a
  // model drop out: of three items whose second has none, the viewer gets the first and third and
  // opens on the first. If none is left, no window opens. The list is a local, so the pointer
  // passed on is good only during the call.
  void openViewer(KyCollectionView& view, const std::vector<platform::IndexPath>& items) override {
    auto* delegate = dynamic_cast<KyCollectionViewDelegate*>(view.delegate());
    if (!delegate) return;
    KyPreviewWindowManager::Models models;
    for (const auto& item : items)
      if (const auto info = delegate->itemModelForIndexPath(item))
        if (auto model = KyPreviewWindowManager::imageModelForURL(info->fullPath)) models.push_back(std::move(model));
    if (models.empty()) return;
    KyPreviewWindowManager::sharedManager().popupNewWindowWithImageModelQuickLook(models.front(), false, true, &models);
  }
  // Only the first preview item is opened, however many are selected; without one nothing happens.
  void showPanel(KyCollectionView& view) override {
    if (const auto path = view.previewItemAtIndex(0))
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(*path)));
  }
};

}  // namespace

void KyViewerWiring::install(std::function<void()> openMainWindow, std::function<void(const std::string&)> openFile) {
  auto& hooks = KyPreviewViewerHooks::shared();
  hooks.openControllerWindow = std::move(openMainWindow);
  hooks.openFile = std::move(openFile);
  installMetadataHooks();
  static QuickLookPresenter quickLook;  // the grids hold it for the whole run
  KyCollectionView::services().quickLook = &quickLook;
  // A grid page's own quick look (the album page, which opens its selected records, not its grid's files).
  KyBaseImageViewController::setPreviewOpener([](const std::shared_ptr<KyImageItemModel>& model, bool openFromFinder,
                                                 bool quickLookMode, const KyBaseImageViewController::Models& models) {
    KyPreviewWindowManager::sharedManager().popupNewWindowWithImageModelQuickLook(model, openFromFinder, quickLookMode,
                                                                                 &models);
  });
  auto& manager = KyPreviewWindowManager::sharedManager();
  manager.setPositions(std::make_unique<PreferedPositions>());
  static ToolbarDelegate delegate;  // outlives the panels, which live as long as the manager
  // The order counts: the viewer's toolbar first, the device toolbar second. Both share one
  // delegate, and making the ports here builds no widgets yet.
  manager.setToolbars(std::make_unique<ToolbarPort<KyPreviewToolbarWindowController>>(&delegate),
                      std::make_unique<ToolbarPort<KyDevicePreviewToolbarWindowController>>(&delegate));
}

void KyViewerWiring::installMetadataHooks() {
  auto& hooks = KyPreviewViewerHooks::shared();
  // Passing two nulls asks for the controller without naming a window or a file; a null answer
  // counts as no metadata window.
  hooks.metadataWindowExists = [] { return KyMetadataWindowController::sharedInstance(nullptr, nullptr) != nullptr; };
  hooks.showMetadata = [](QWidget* window, const std::filesystem::path& path) {
    if (auto controller = KyMetadataWindowController::sharedInstanceFileName(window, path.string()))
      controller->showWindow();
  };
  // Called for its effect alone: the controller is dropped and showWindow() is not called, which
  // is the difference from showMetadata above.
  hooks.updateMetadata = [](const std::filesystem::path& path) {
    (void)KyMetadataWindowController::sharedInstanceFileName(nullptr, path.string());
  };
  hooks.closeMetadata = [] {
    if (auto controller = KyMetadataWindowController::sharedInstance(nullptr, nullptr)) controller->close();
  };
}
