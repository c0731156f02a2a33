#include "Lumarch/UserInterface/Viewer/KyViewerWiring.h"

#include "Lumarch/UserInterface/Metadata/KyMetadataWindowController.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewWindowManager.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreferedPositionManager.h"

namespace {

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

}  // namespace

void KyViewerWiring::install(std::function<void()> openMainWindow, std::function<void(const std::string&)> openFile) {
  auto& hooks = KyPreviewViewerHooks::shared();
  hooks.openControllerWindow = std::move(openMainWindow);
  hooks.openFile = std::move(openFile);
  hooks.metadataWindowExists = [] { return KyMetadataWindowController::sharedInstance(nullptr, nullptr) != nullptr; };
  hooks.showMetadata = [](QWidget* window, const std::filesystem::path& path) {
    if (auto controller = KyMetadataWindowController::sharedInstanceFileName(window, path.string()))
      controller->showWindow();
  };
  hooks.updateMetadata = [](const std::filesystem::path& path) {
    (void)KyMetadataWindowController::sharedInstanceFileName(nullptr, path.string());
  };
  KyPreviewWindowManager::sharedManager().setPositions(std::make_unique<PreferedPositions>());
}
