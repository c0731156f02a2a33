#pragma once
// The windows and pages a page opens without including the page that owns them: the login panel and the logged-in
// user's bubble, the slide-show window, the upload manager and its compression sheet, an album's page, the metadata
// window, the viewer, a person's page, a sidebar folder's backup. Each owner's folder fills in its members
// (KyLoginWindowsRegisterOpeners, KySlideShowWindowManager::registerOpeners, KyUploadWindowManager::registerOpeners,
// KyImageUploadController::registerOpeners, KyMetadataWindowController::registerOpeners,
// KyPreviewWindowManager::registerOpeners, KyFaceClusterPersonImagesVC::registerOpeners, KyDevicePagesInstall);
// the program calls those at launch, a test calls the ones it needs.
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
class KyTreeNodeAdapter;
class QWidget;
struct KyImageCompressChooseSet;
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

// An album's own page shown inside another page (the memories page opening an album): one page, reused from album
// to album.
class KyEmbeddedAlbumPage {
 public:
  virtual ~KyEmbeddedAlbumPage() = default;
  // Shows `album`'s images over `parent` (the page is laid on top of it).
  virtual void showAlbum(QWidget* parent, const std::shared_ptr<KyPickedLittleThing>& album) = 0;
  virtual void selectAllImages() = 0;
  virtual void showQuickLookView() = 0;
  virtual void deleteSelectedImages() = 0;
  // The page's controller, null before the first album.
  virtual platform::ViewController* controller() const = 0;
};

struct KyWindowOpeners {
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  using CompressSets = std::vector<KyImageCompressChooseSet>;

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
  // The compression chooser as a sheet over `host`: `done` gets true and the sets as the user left them, or false
  // when it was cancelled.
  std::function<void(QWidget* host, const CompressSets& sets, std::function<void(bool, const CompressSets&)> done)>
      chooseCompression;
  // An album's page; `goBack` runs when its back button is clicked. Null when the album pages are not in this
  // program.
  std::function<std::shared_ptr<KyEmbeddedAlbumPage>(std::function<void()> goBack)> makeAlbumPage;
  // The metadata window showing the file at `path`, beside `window`; a file that cannot be read opens nothing.
  std::function<void(QWidget* window, const std::string& path)> showMetadata;
  // A new viewer window on `model`, paging through `models`; in quick-look mode when `quickLook`.
  std::function<void(const std::shared_ptr<KyImageItemModel>& model, bool quickLook, const Records& models)> openViewer;
  // A person's page covering `parent`, showing `images`; `onClosed` runs when the page closes itself. The page is
  // also a KyEmbeddedImagesPage. Null when the people pages are not in this program.
  std::function<std::shared_ptr<platform::ViewController>(QWidget* parent, const Records& images,
                                                          std::function<void()> onClosed)>
      makePersonPage;
  // The backup of a sidebar folder ("备份" of the folder menu) over `host`.
  std::function<void(KyTreeNodeAdapter& node, QWidget* host)> backupFolder;

  static KyWindowOpeners& shared();
};
