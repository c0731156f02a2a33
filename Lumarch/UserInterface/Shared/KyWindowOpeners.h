#pragma once
// The windows and pages a page opens without including the page that owns them: the login panel and the logged-in
// user's bubble, the slide-show window, the upload manager, the metadata window, the viewer, a person's page. Each
// owner's folder fills in its members (KyLoginWindowsRegisterOpeners, KySlideShowWindowManager::registerOpeners,
// KyUploadWindowManager::registerOpeners, KyMetadataWindowController::registerOpeners,
// KyPreviewWindowManager::registerOpeners, KyFaceClusterPersonImagesVC::registerOpeners); the program calls those
// at launch, a test calls the ones it needs.
// A member left empty means that window is not in this program: the call does nothing and answers empty or false.
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointF>

class KyBaseBubbleController;
class KyImageItemModel;
class KyPickedLittleThing;
class QWidget;
namespace platform {
class ViewController;
}

// What a page asks of an images page of another folder that it shows among its own (the find page of the person
// page it opened).
class KyEmbeddedImagesPage {
 public:
  virtual ~KyEmbeddedImagesPage() = default;
  virtual void onDeleteSelectedImageToTrash() = 0;
};

struct KyWindowOpeners {
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;

  // The login panel over `host`'s window (or on its own without one); it deletes itself when closed. Answers the
  // panel, or null when no login window is registered.
  std::function<QWidget*(QWidget* host)> showLoginPanel;
  // The logged-in user's bubble over `window`, hanging from `corner` (the window's bottom-up base coordinates),
  // already shown. `closed` runs when the bubble is about to close; the caller owns the bubble.
  std::function<std::unique_ptr<KyBaseBubbleController>(QWidget* window, QPointF corner, std::function<void()> closed)>
      showLoginMenu;
  // The slide-show window playing `records`, or editing `album`'s slide show over `records`.
  std::function<void(const Records& records)> playSlideShow;
  std::function<void(const Records& records, const std::shared_ptr<KyPickedLittleThing>& album)> editSlideShow;
  // Whether an album's slide show can be edited (the window's editor is in place).
  std::function<bool()> canEditSlideShows;
  std::function<void()> showUploadManager;
  std::function<void()> closeUploadManager;
  // The metadata window showing the file at `path`, beside `window`; a file that cannot be read opens nothing.
  std::function<void(QWidget* window, const std::string& path)> showMetadata;
  // A new viewer window on `model`, paging through `models`; in quick-look mode when `quickLook`.
  std::function<void(const std::shared_ptr<KyImageItemModel>& model, bool quickLook, const Records& models)> openViewer;
  // A person's page covering `parent`, showing `images`; `onClosed` runs when the page closes itself. The page is
  // also a KyEmbeddedImagesPage. Null when the people pages are not in this program.
  std::function<std::shared_ptr<platform::ViewController>(QWidget* parent, const Records& images,
                                                          std::function<void()> onClosed)>
      makePersonPage;

  static KyWindowOpeners& shared();
};
