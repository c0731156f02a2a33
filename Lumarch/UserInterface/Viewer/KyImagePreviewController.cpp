/*
 * Runs the image viewer: it shows one picture at a time, steps through its neighbours and carries
 * out the commands on it. The picture is held as filePath_ plus a proxy in imageModel_, and the
 * proxy's neighbours come from imageSet_, which is either built from the caller's list or scanned
 * from the folder in the background. GIFs play in webView_ and other pictures in scrollView_, and
 * isGifImageFile_ decides which of the two a command reaches. Stepping and deleting both end in
 * showImageModel(), which fits the window, switches the picture and announces the change.
 * Background and dialog callbacks hold a weak pointer to alive_ and check it on return before they
 * touch the viewer.
 */
#include "Lumarch/UserInterface/Viewer/KyImagePreviewController.h"

#ifdef HALCYRA_FIND_DUPLICATES
#include "Lumarch/Components/FindDuplicatedFiles/FindDuplicatedFileManager.h"
#endif

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QUrl>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumManager.h"
#include "Lumarch/Components/PhotoAlbum/KyTotalPhotoAlbum.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/FileOperation/print/KyPrintModule.h"
#include "Lumarch/UserInterface/Gestures/TouchGestureController.h"
#include "Lumarch/UserInterface/Viewer/KyImageGifView.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewModelSet.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewView.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewFileTransfer.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewImageSet.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewInput.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewViewerHooks.h"
#include "Lumarch/UserInterface/Window/KyFullSizeContentWindow.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Coordinates.h"

namespace {

// Lower bound handed to each window fit below, so a tiny picture does not shrink the window to its
// own size.
constexpr QSizeF kMinWindowSize(400, 264);

// The parent both owns the timer and is the context of the connection, so the action cannot run
// after the parent is destroyed. Calling start() on a running timer begins the interval again,
// which merges repeated requests into one.
QTimer* singleShotTimer(QObject* parent, int ms, std::function<void()> action) {
  auto* t = new QTimer(parent);
  t->setSingleShot(true);
  t->setInterval(ms);
  QObject::connect(t, &QTimer::timeout, parent, std::move(action));
  return t;
}

// The badge of a grade: the named image when the resources have it, else a drawn disc.
QPixmap gradeBadge(const std::string& name, std::int64_t grade) {
  QImage image = KyImages::imageNamed(name, QSize(64, 64), KyUtils::isDarkMode());
  if (!image.isNull()) return QPixmap::fromImage(image);
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Grades other than 1000 and 3000 share the last branch: 2000, for instance, gives the amber
  // disc with the middle character.
  const QColor colour = grade == 1000 ? QColor(0x3c, 0xb3, 0x71) : grade == 3000 ? QColor(0xe0, 0x4f, 0x4f)
                                                                                  : QColor(0xf0, 0xa5, 0x30);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(4, 4, 56, 56));
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setPixelSize(26);
  p.setFont(font);
  p.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter,
             QString::fromUtf8(grade == 1000 ? "好" : grade == 3000 ? "差" : "中"));
  return pixmap;
}

// Falls back from the window's own screen to the main screen, and to 1280 by 800 when no screen is
// reported, so the fit has an area to work with. The visible frame is used, not the full screen.
QSizeF fittedToScreenOf(QWidget* window, KySize imageSize) {
  auto screen = platform::Coordinates::screenOfWindow(window);
  if (!screen) screen = platform::Coordinates::mainScreen();
  const QRectF visible = screen ? screen->visibleFrame : QRectF(0, 0, 1280, 800);
  const KySize fitted = KyImage::sizeThatFits(imageSize, {visible.width(), visible.height()});
  return QSizeF(fitted.width, fitted.height);
}

// Returns false for every event, so the watched view still handles its own resize. Qt has already
// stored the new geometry when the event arrives, so the callback reads the new size.
class ResizeWatcher : public QObject {
 public:
  ResizeWatcher(QObject* parent, std::function<void()> onResize) : QObject(parent), onResize_(std::move(onResize)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) onResize_();
    return false;
  }

 private:
  std::function<void()> onResize_;
};

}  // namespace

KyImagePreviewController::KyImagePreviewController(QWidget* window) : QObject(window), window_(window) {
  view_ = new KyImagePreviewView(window);
  view_->setController(this);
  scrollView_ = new KyPreviewScrollView(view_);
  scrollView_->setDelegate(this);
  webViewContainer_ = new QWidget(view_);
  webViewContainer_->hide();
  gradeImageView_ = new QLabel(view_);
  // The labels lie over the picture; without this attribute they would take the clicks and drags
  // meant for the views below.
  gradeImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  gradeImageView_->hide();
  tagLabel_ = new QLabel(view_);
  tagLabel_->setAlignment(Qt::AlignCenter);
  tagLabel_->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.6); color: rgba(255,255,255,0.8); "
                                          "border-radius: 4px; padding: 2px 8px;"));
  tagLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  tagLabel_->hide();
  fileNameTextField_ = new QLabel(view_);
  fileNameTextField_->setAlignment(Qt::AlignCenter);
  fileNameTextField_->setStyleSheet(
      QStringLiteral("color: rgba(255,255,255,0.85); background: rgba(0,0,0,0.45); border-radius: 4px; padding: 1px 8px;"));
  fileNameTextField_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dragView_ = new KyPreviewDragVeiw(view_);
  // An interval of 0 moves the step out of the input handler and into the next turn of the event
  // loop, so several requests in one turn end as one step.
  nextTimer_ = singleShotTimer(this, 0, [this] { doShowNext(true); });
  previousTimer_ = singleShotTimer(this, 0, [this] { doShowNext(false); });
  laterPrevious_ = singleShotTimer(this, 100, [this] { showPreviousFile(); });
  laterNext_ = singleShotTimer(this, 100, [this] { showNextFile(); });
  laterCopy_ = singleShotTimer(this, 100, [this] { copyFile(); });
  // The filter keeps the overlays in place on later resizes; the direct call after it lays them
  // out for the size the view has now.
  view_->installEventFilter(new ResizeWatcher(this, [this] { layoutOverlays(); }));
  layoutOverlays();
}

// The recogniser's commands go to the viewer.
class KyImagePreviewController::TouchCommands : public TouchGestureControllerDelegate {
 public:
  explicit TouchCommands(KyImagePreviewController& viewer) : viewer_(viewer) {}
  void onExecuteTouchGestureCommand(std::int64_t commandID) override { viewer_.onExecuteTouchGestureCommand(commandID); }

 private:
  KyImagePreviewController& viewer_;
};

// Works once: with a recogniser in place a further call returns at once and its clock is ignored.
void KyImagePreviewController::setupTouchGestureController(TouchClock clock) {
  if (touchGestureController_ || !view_) return;
  // The recogniser gets a raw pointer to this adapter, so the adapter is made first and has to
  // outlive it; the destructor resets the recogniser explicitly for the same reason.
  touchCommands_ = std::make_unique<TouchCommands>(*this);
  touchGestureController_ = std::make_unique<TouchGestureController>(view_, touchCommands_.get(), std::move(clock));
  touchGestureController_->registerCommandWithGesture(kTwoFingerLeftClicked, kCommandPrevious);
  touchGestureController_->registerCommandWithGesture(kTwoFingerRightClicked, kCommandNext);
  touchGestureController_->registerCommandWithGesture(kPinchIn, kCommandTrackpadZoomIn);
  touchGestureController_->registerCommandWithGesture(kPinchOut, kCommandTrackpadZoomOut);
}

KyImagePreviewController::~KyImagePreviewController() {
  touchGestureController_.reset();  // its overlay goes before the view it lies on
  imageSet_.reset();
  // The view is a child of the window, not of this object, so it may live on for a while and must
  // not call a viewer that is gone.
  if (view_) view_->setController(nullptr);
}

void KyImagePreviewController::layoutOverlays() {
  const QRect r = view_->rect();
  scrollView_->setGeometry(r);
  webViewContainer_->setGeometry(r);
  if (webView_) webView_->setGeometry(webViewContainer_->rect());
  // The badge and the count sit as a pair around the middle. In a view of 800 by 600 the badge
  // takes x 368 to 432 and y 252 to 316, and the count starts at y 324, 8 pixels below it.
  gradeImageView_->setGeometry(r.width() / 2 - 32, r.height() / 2 - 48, 64, 64);
  // Centring uses the label's width, so the label takes the size of its text first. Whoever
  // changes the text of either label has to run this layout again.
  tagLabel_->adjustSize();
  tagLabel_->move(r.width() / 2 - tagLabel_->width() / 2, r.height() / 2 + 24);
  fileNameTextField_->adjustSize();
  fileNameTextField_->move(r.width() / 2 - fileNameTextField_->width() / 2, r.height() - fileNameTextField_->height() - 8);
}

// Null while the viewer is empty; the commands below rely on this to do nothing then.
KyImagePreviewController::Model KyImagePreviewController::currentImageModel() const {
  return imageModel_ ? imageModel_->originalModel() : nullptr;
}

std::optional<std::string> KyImagePreviewController::currentImagePath() const {
  auto model = currentImageModel();
  if (!model) return std::nullopt;
  // The file node's path is preferred; a model without a node has its own path converted instead.
  if (auto node = model->fileNode()) return node->localPath().string();
  return LumarchPath::localPath(model->filePath().string());
}

// --- Showing ---

void KyImagePreviewController::setImageModel(std::shared_ptr<KyImagePreviewModelProxy> proxy) {
  // Before the preloads around the new picture are asked for: the one shown until now needs none.
  if (imageModel_ && proxy != imageModel_) scrollView_->keepShownPictureAsPreview();
  // The outgoing proxy is passed along with the request, so imageModel_ may only be overwritten
  // after this call.
  if (proxy) proxy->loadPreviewImages(imageModel_, 5);
  imageModel_ = std::move(proxy);
}

void KyImagePreviewController::showImage(const Model& model, bool openFromFinder, bool evaluable, bool quickLookMode,
                                         const Models* models) {
  // Asking for the file already on screen changes nothing, not even the evaluable and quick-look
  // flags.
  if (!model || model->filePath().empty() || model->filePath() == filePath_) return;
  filePath_ = model->filePath();
  evaluable_ = evaluable;
  quickLookMode_ = quickLookMode;
  model->updateImageInfo();
  model->updateImageWidthAndHeight();
  // With a caller's list the neighbours are known at once. Without one the picture starts as a
  // lone proxy, so it appears without waiting for the folder scan started at the end.
  if (models) {
    imageSet_ = KyImagePreviewModelSet::create(*models, model);
    setImageModel(imageSet_->modelWithImageModel(*model));
  } else {
    imageSet_.reset();
    setImageModel(KyImagePreviewModelProxy::create(model));
  }
  showFileName();
  showOriginalImage(filePath_, KyImageItemModel::preferAsyncLoadMode(*model));
  updateMetaData();
  if (!imageSet_) setupImageSet(openFromFinder);
}

void KyImagePreviewController::setupImageSet(bool openFromFinder) {
  // Each scan takes a new number, so a slow scan of an earlier folder is recognised and dropped
  // when its result arrives.
  const std::uint64_t generation = ++setupGeneration_;
  // Copied here on the main thread, so the worker has no need to read the viewer's members.
  const std::string folder = filePath_.parent_path().string();
  std::weak_ptr<int> alive = alive_;
  platform::DispatchQueue::global().async([this, alive, generation, folder, openFromFinder] {
    auto models = std::make_shared<Models>(KyPreviewImageSet::imageSetWithPath(folder).imageModelsArray());
    platform::DispatchQueue::main().async([this, alive, generation, models, openFromFinder] {
      // The alive check has to come first, because the other conditions read members. A result is
      // also dropped when a newer scan has started, a list has been supplied meanwhile or the
      // viewer has been emptied.
      if (alive.expired() || generation != setupGeneration_ || imageSet_ || !imageModel_) return;
      auto set = KyImagePreviewModelSet::create(*models, imageModel_);
      // The order is settled before the set is stored, so navigation does not see the unsorted
      // list.
      if (openFromFinder)
        set->sortModels([](const KyImagePreviewModelProxy& a, const KyImagePreviewModelProxy& b) {
          return a.compareLikeFinder(b) < 0;
        });
      imageSet_ = set;
      // The picture was shown before it had a list, so the preloads around it are requested again
      // now. There is no outgoing picture this time, hence the null.
      imageModel_->loadPreviewImages(nullptr, 5);
      if (onImageSetReady) onImageSetReady();
    });
  });
}

// An empty viewer gives an empty name, which hides the label instead of leaving an empty box.
void KyImagePreviewController::showFileName() {
  auto model = currentImageModel();
  const std::string name = model ? model->fileName() : std::string();
  fileNameTextField_->setText(QString::fromStdString(name));
  fileNameTextField_->setVisible(!name.empty());
  // The frame draws no title, but the window list and the task bar name the viewer by it.
  if (window_) window_->window()->setWindowTitle(QString::fromStdString(name));
  layoutOverlays();
}

void KyImagePreviewController::showOriginalImage(const std::filesystem::path& url, bool async) {
  isGifImageFile_ = KyImage::isGifImageFile(url.string());
  if (isGifImageFile_) {
    // The GIF view is made for the first GIF and reused for later ones, so viewers that show no
    // GIF do not pay for it.
    if (!webView_) {
      webView_ = new KyImageGifView(webViewContainer_);
      webView_->setGeometry(webViewContainer_->rect());
      webView_->show();
    }
    // Takes the still picture out of the scroll view, which is about to be hidden.
    scrollView_->setImageModel(nullptr, false);
    scrollView_->hide();
    webViewContainer_->show();
    webViewContainer_->raise();
    // The GIF view keeps this size as the reference for its own fitToWindow(), so it is taken at
    // load time.
    const QSizeF windowSize = window_ ? QSizeF(window_->size()) : QSizeF(webViewContainer_->size());
    webView_->updateGifFile(url, windowSize);
  } else {
    if (webView_) webView_->stopPlaying();  // the GIF shown before stops decoding and lets its frames go
    webViewContainer_->hide();
    scrollView_->show();
    scrollView_->setImageModel(imageModel_, async);
  }
  // Raising the GIF container puts it above its siblings, so the labels have to be raised again to
  // stay visible.
  gradeImageView_->raise();
  tagLabel_->raise();
  fileNameTextField_->raise();
}

void KyImagePreviewController::showImageModel(const Model& model) {
  scrollView_->setImageModel(nullptr, false);
  if (!model || model->filePath() == filePath_) return;
  // The window fit below reads the model's width and height, so they are brought up to date first.
  model->updateImageWidthAndHeight();
  if (window_)
    KyWindowUtils::sizeToFit(window_, fittedToScreenOf(window_, {double(model->width()), double(model->height())}),
                             kMinWindowSize, false);
  filePath_ = model->filePath();
  // The proxy from the set is preferred because it knows its neighbours; a model the set does not
  // know still gets shown through a proxy of its own.
  std::shared_ptr<KyImagePreviewModelProxy> proxy = imageSet_ ? imageSet_->modelWithImageModel(*model) : nullptr;
  if (!proxy) proxy = KyImagePreviewModelProxy::create(model);
  setImageModel(proxy);
  model->updateImageInfo();
  showFileName();
  showOriginalImage(filePath_, KyImageItemModel::preferAsyncLoadMode(*model));
  updateMetaData();  // an open metadata window follows the image on screen
  // Posted last, when path, proxy and view already agree, so an observer that asks the viewer gets
  // the new picture. showImage() does not post it.
  platform::NotificationCenter::defaultCenter().post(kPreviewImageChangedNotification, nullptr,
                                                     {{"model", std::any(model)}});
}

// --- Previous and next ---

void KyImagePreviewController::showNextFile() {
  // A request the throttle refuses is dropped, not queued, so a held key does not leave steps to
  // run after its release.
  if (!KyPreviewNavigationThrottle::accept()) return;
  nextTimer_->start();  // restarting drops a pending request
}

void KyImagePreviewController::showPreviousFile() {
  if (!KyPreviewNavigationThrottle::accept()) return;
  previousTimer_->start();
}

void KyImagePreviewController::doShowNext(bool forward) {
  if (!imageModel_) return;
  std::shared_ptr<KyImagePreviewModelProxy> p = forward ? imageModel_->next() : imageModel_->previous();
  // Skips entries that are not image files. With a picture, a video and another picture in the
  // list, next goes from the first straight to the third. The walk stops at the end of the list or
  // when it comes back round to the start, and in both cases the picture stays.
  while (p && p != imageModel_) {
    if (KyImage::isImageFile(p->filePath().string())) break;
    p = forward ? p->next() : p->previous();
  }
  if (!p || p == imageModel_) return;
  auto model = p->originalModel();
  // Another proxy may stand for the model already on screen; showing it again would be no step.
  if (!model || model == currentImageModel()) return;
  model->updateImageInfo();
  showImageModel(model);
}

void KyImagePreviewController::executeCommand(std::int64_t command) {
  if (command == kCommandNext)
    showNextFile();
  else if (command == kCommandPrevious)
    showPreviousFile();
  else
    KyLogInfo("command id is not to execute:%ld", static_cast<long>(command));
}

void KyImagePreviewController::onExecuteTouchGestureCommand(std::int64_t command) {
  KyLogInfo("touch gesture command:%ld", static_cast<long>(command));
  // Swipes take the same throttled path as the keys. The pinch commands are only logged here and
  // do not change the zoom.
  if (command == kCommandNext) showNextFile();
  if (command == kCommandPrevious) showPreviousFile();
  if (command == kCommandTrackpadZoomIn) KyLogInfo("trackpad zoom in");
  if (command == kCommandTrackpadZoomOut) KyLogInfo("trackpad zoom out");
}

void KyImagePreviewController::onSpaceKeyClicked() {
  // In quick-look mode the space key dismisses the window; otherwise it steps forward.
  if (!quickLookMode_) {
    showNextFile();
    return;
  }
  if (window_) KyWindowUtils::fadeOutWithAnimationDuration(window_, 0.3);
}

void KyImagePreviewController::requestLater(LaterRequest request) {
  // Every kind has a timer of its own, so a later request for next restarts only the wait for next
  // and leaves a pending copy alone. Any value other than previous and next counts as a copy.
  QTimer* t = request == kLaterPrevious ? laterPrevious_ : request == kLaterNext ? laterNext_ : laterCopy_;
  t->start();  // one pending request at most
}

// --- Zoom and turns ---

void KyImagePreviewController::zoomIn() {
  if (isGifImageFile_ && webView_) return webView_->zoomIn();
  // A zoom chosen by hand ends the fit-to-window mode; fitToWindow() turns it on again. GIFs have
  // returned by now, so their zoom leaves this flag untouched.
  scrollView_->setIsFitToWindow(false);
  scrollView_->zoomIn();
}

void KyImagePreviewController::zoomOut() {
  if (isGifImageFile_ && webView_) return webView_->zoomOut();
  scrollView_->setIsFitToWindow(false);
  scrollView_->zoomOut();
}

void KyImagePreviewController::oneToOne() {
  if (isGifImageFile_ && webView_) return webView_->oneToOne();
  scrollView_->setIsFitToWindow(false);
  // The window is framed to the picture's own size before the scroll view goes to full scale, so
  // as much of the picture as possible shows.
  if (window_ && imageModel_) {
    const KySize size = imageModel_->imageSize();
    KyWindowUtils::frameToFit(window_, QSizeF(size.width, size.height), kMinWindowSize, false);
  }
  scrollView_->oneToOne();
}

void KyImagePreviewController::fitToWindow() {
  if (isGifImageFile_ && webView_) return webView_->fitToWindow();
  // The picture's size is first fitted to the screen and the window takes that size; then the
  // scroll view fits the picture into the resized window.
  if (window_ && imageModel_) KyWindowUtils::sizeToFit(window_, fittedToScreenOf(window_, imageModel_->imageSize()),
                                                       kMinWindowSize, false);
  scrollView_->setIsFitToWindow(true);
  scrollView_->fitToWindow();
}

void KyImagePreviewController::rotateToLeft() {
  if (isGifImageFile_ && webView_) return webView_->rotateToLeft();
  scrollView_->rotateToLeft();
}

void KyImagePreviewController::rotateToRight() {
  if (isGifImageFile_ && webView_) return webView_->rotateToRight();
  scrollView_->rotateToRight();
}

// --- Grades ---

void KyImagePreviewController::tagGoodGrade() {
  // The three tag commands obey the evaluable flag given to showImage(); updatePhotoGrade() below
  // sets a grade without asking it.
  if (evaluable_) onSelectPhotoGrade(1000);
}
void KyImagePreviewController::tagNormalGrade() {
  if (evaluable_) onSelectPhotoGrade(2000);
}
void KyImagePreviewController::tagBadGrade() {
  if (evaluable_) onSelectPhotoGrade(3000);
}
void KyImagePreviewController::updatePhotoGrade(std::int64_t grade) { onSelectPhotoGrade(grade); }

// Returns 0 when no picture is shown.
std::int64_t KyImagePreviewController::getModelGrade() const {
  auto model = currentImageModel();
  return model ? model->grade() : 0;
}

std::string KyImagePreviewController::gradeFolderKey(const std::filesystem::path& file) {
  const std::string local = LumarchPath::localPath(file.string());
  std::string key = LumarchPath::directory(local);
  // The key ends in a slash in every case, and an empty directory becomes "/".
  if (key.empty() || key.back() != '/') key += '/';
  if (key.find(".photoslibrary") == std::string::npos) return key;
  // A library counts as one folder: its first five path parts.
  std::string joined;
  // The empty part before the leading slash counts as one of the five. The key
  // "/Users/me/Pictures/Lib.photoslibrary/originals/A/" gives "", "Users", "me", "Pictures" and
  // "Lib.photoslibrary", so the result is "/Users/me/Pictures/Lib.photoslibrary/". A key with
  // fewer parts is taken up to its last slash.
  int parts = 0;
  std::size_t start = 0;
  while (start <= key.size() && parts < 5) {
    const std::size_t slash = key.find('/', start);
    if (slash == std::string::npos) break;
    joined += key.substr(start, slash - start) + "/";
    start = slash + 1;
    ++parts;
  }
  return joined;
}

void KyImagePreviewController::onSelectPhotoGrade(std::int64_t grade) {
  auto model = currentImageModel();
  if (!model) return;
  if (!model->setGrade(grade)) return;  // refused by the store (a full disk): no badge for a grade not kept
  // Database record and file tag follow only after the model has accepted the grade. Each is
  // skipped when the model lacks the identifier or inode number it needs.
  if (auto id = model->getIdentifier()) KyDatabaseManager::sharedDB().setObject(model, *id);
  const std::int32_t tag = KyFSItemUtitlity::getFileItemTagWithImageGrade(grade);
  if (auto inode = model->getInodeNumber()) KyFSManager::sharedManager().updateImagesTag({*inode}, tag);
  // Both counts are read after the grade has been stored, and stay 0 when there is no total album.
  std::int64_t total = 0, inFolder = 0;
  if (auto album = KyPhotoAlbumManager::sharedTotalPhotoAlbum()) {
    total = album->tagImageCountWithGrade(grade);
    inFolder = album->tagImageCountWithDir(gradeFolderKey(model->filePath()), grade);
  }
  // Shows the folder's count before the overall one: 3 pictures of this grade in the folder and
  // 120 in all read "3/120".
  tagLabel_->setText(QString::asprintf("%ld/%ld", static_cast<long>(inFolder), static_cast<long>(total)));
  gradeBadgeName_ = grade == 1000 ? "good_selected" : grade == 3000 ? "bad_selected" : "normal_selected";
  gradeImageView_->setPixmap(gradeBadge(gradeBadgeName_, grade));
  // The count's text has just changed its width, so the label is centred again before it appears.
  layoutOverlays();
  for (QWidget* w : {static_cast<QWidget*>(gradeImageView_), static_cast<QWidget*>(tagLabel_)}) {
    auto* effect = new QGraphicsOpacityEffect(w);
    // Qt deletes the widget's previous effect here, which also ends a fade still running on it; a
    // second grade given quickly therefore starts again at full opacity.
    w->setGraphicsEffect(effect);
    w->show();
    w->raise();
    auto* fade = new QPropertyAnimation(effect, "opacity", w);
    fade->setDuration(1000);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // The curve keeps the badge readable at first: halfway through, at 500 ms, the opacity is
    // still 1 - 0.5 * 0.5 = 0.75, and most of the fade falls in the second half.
    fade->setEasingCurve(QEasingCurve::InQuad);
    QObject::connect(fade, &QPropertyAnimation::finished, w, [w] { w->hide(); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }
  platform::NotificationCenter::defaultCenter().post(kImageGradeChangedNotification);
}

// --- Deleting, copying, moving ---

void KyImagePreviewController::deleteFile() {
  auto model = currentImageModel();
  std::shared_ptr<KyFSImageItem> node = model ? model->fileNode() : nullptr;
  // Deleting works on file nodes, so a model without one ends with an error message before the
  // user is asked.
  if (!node) {
    KyToastCustomView::kyToastView().showToastWithTitle("删除出错", view_);
    return;
  }
  const std::string title = "确定要删除这张图片吗？";
  std::weak_ptr<int> alive = alive_;
  KyAlert::alertRemoveFileItems({node}, window_, &title,
                                [this, alive](std::vector<std::shared_ptr<KyFileSystemItem>> items) {
    // The answer may come after the viewer has closed, so nothing of it is touched before this
    // check. An empty list deletes nothing.
    if (alive.expired() || items.empty()) return;
    const auto trash = KySetting::appTrashPath();
    // Shared ending of both ways to delete. It hops to the main queue, because it changes widgets,
    // and checks alive again, because the viewer may close while the files are being handled.
    auto afterwards = [this, alive](bool fromAppTrash) {
      platform::DispatchQueue::main().async([this, alive, fromAppTrash] {
        if (alive.expired()) return;
        changeImageModelAfterDelete();
        if (fromAppTrash)
          KyFSManager::sharedManager().updateTrashImage();
        else
          platform::NotificationCenter::defaultCenter().post(kDeleteFromPreviewNotification);
      });
    };
    // A file already inside the app's trash is deleted; any other file is moved to the trash. The
    // first item decides for the whole list, and the flag given to afterwards selects which
    // refresh follows.
    if (trash && LumarchPath::findSubpath(*trash, items.front()->fullPathText()))
      KyFSManager::sharedManager().deleteFileItems(items, [afterwards](const auto&, const auto&) { afterwards(true); });
    else {
#ifdef HALCYRA_FIND_DUPLICATES
      // The library's duplicate results drop the file before it moves.
      if (auto task = FindDuplicatedFileManager::sharedInstance().task()) task->deleteItems(items);
#endif
      KyFSManager::sharedManager().trashFileItems(items, [afterwards](const auto&, const auto&) { afterwards(false); });
    }
  });
}

void KyImagePreviewController::changeImageModelAfterDelete() {
  if (!imageModel_) return;
  // The neighbour has to be looked up before the current proxy leaves the set, since its position
  // there is what leads to the next one.
  auto next = imageModel_->next();
  // In a list that wraps round, a single picture is its own next; treating that as no next keeps
  // the deleted file from being shown again.
  if (next == imageModel_) next.reset();
  auto nextModel = next ? next->originalModel() : nullptr;
  auto gone = imageModel_;
  gone->removeFromModelSet();
  if (nextModel) {
    nextModel->updateImageInfo();
    showImageModel(nextModel);
    return;
  }
  // Nothing left: an empty viewer; the window stays open.
  scrollView_->setImageModel(nullptr, false);
  imageModel_.reset();
  // Without this showImage() would take a later request for the same path as already shown and
  // ignore it.
  filePath_.clear();
  fileNameTextField_->clear();
}

void KyImagePreviewController::copyFile() {
  auto model = currentImageModel();
  if (!model) return;
  // The shared clipboard writer logs whether the clipboard took the file, in the file managers' form too.
  KyImageUtilUI::copyImagesWithURLS({model->filePath()});
}

bool KyImagePreviewController::makeFileToPathDeleteOri(bool move) {
  if (filePath_.empty()) return false;
  // The folder is asked for once and then kept, so later copies and moves go there without a
  // dialog. Cancelling the dialog, or having no chooser hook, returns false and keeps nothing.
  if (!reSaveFileDirectory_) {
    auto chosen = KyPreviewViewerHooks::shared().chooseFolder ? KyPreviewViewerHooks::shared().chooseFolder(window_)
                                                              : std::nullopt;
    if (!chosen) return false;
    reSaveFileDirectory_ = chosen;
  }
  platform::Error error;
  const bool ok = move ? KyPreviewFileTransfer::moveItem(filePath_, *reSaveFileDirectory_, &error)
                       : KyPreviewFileTransfer::copyItem(filePath_, *reSaveFileDirectory_, &error);
  if (!ok) {
    // The file stays where it was and the viewer keeps showing it.
    const bool exists = error.code == KyPreviewFileTransfer::kErrorExists;
    KyToastCustomView::kyToastView().showToastWithTitle(
        exists ? "目标文件夹中已有同名文件" : (move ? "移动失败" : "拷贝失败"), view_);
    return false;
  }
  // The moved file is no longer here: it leaves the list and the next image is shown.
  if (move) changeImageModelAfterDelete();
  // True means the transfer succeeded. After a copy the picture on screen stays as it is.
  return true;
}

// --- The rest ---

QImage KyImagePreviewController::currentImage() const {
  // A GIF is represented by its first frame, not the one playing now, and by a null image until
  // that frame has been decoded.
  if (isGifImageFile_) return webView_ ? webView_->firstFrame() : QImage();
  const auto& image = scrollView_->previewImage();
  if (!image) return {};
  // The thumbnail is taken when there is one, and the full picture only otherwise.
  CGImagePtr picture = image->thumbnailImage();
  if (!picture) picture = image->CGImage();
  // The deep copy gives the result pixels of its own, so it does not depend on the picture, which
  // may be released when this returns.
  return KyQImageFromCGImage(picture).copy();
}

std::shared_ptr<KyImage> KyImagePreviewController::currentKyImage() const {
  if (!isGifImageFile_) return scrollView_->previewImage();
  if (filePath_.empty()) return nullptr;
  const QSize size = webView_ ? webView_->size() : QSize();
  // For a GIF the picture is read from the file again, at the size of the GIF view, since the
  // scroll view holds no image then.
  return KyImage::thumbnailImageWithContentsOfURL(filePath_, {double(size.width()), double(size.height())});
}

void KyImagePreviewController::showMetadata() {
  auto& hooks = KyPreviewViewerHooks::shared();
  // The hooks are optional; without one, or without a picture, the command does nothing.
  if (hooks.showMetadata && imageModel_) hooks.showMetadata(window_, imageModel_->filePath());
}

void KyImagePreviewController::updateMetaData() {
  auto& hooks = KyPreviewViewerHooks::shared();
  // Refreshes a metadata window that is already open and does not open one, so stepping through
  // pictures brings up no new window.
  if (!imageModel_ || !hooks.metadataWindowExists || !hooks.metadataWindowExists()) return;
  if (hooks.updateMetadata) hooks.updateMetadata(imageModel_->filePath());
}

void KyImagePreviewController::updateToolbar() {
  // Posts the same notification as a change of picture, so its observers read the current model
  // again although the picture is the same.
  if (auto model = currentImageModel())
    platform::NotificationCenter::defaultCenter().post(kPreviewImageChangedNotification, nullptr,
                                                       {{"model", std::any(model)}});
}

void KyImagePreviewController::printImage() {
  std::string missing;
  // The print function is looked up by name at run time, so the viewer works without it; a failed
  // lookup is logged with the reason and nothing is printed.
  const auto print = KyPrintEntry<KyPrintPictureFn>("halcyra_print_picture", &missing);
  if (print == nullptr) {
    KyLogError("Cannot print: %s", missing.c_str());
    return;
  }
  print(scrollView_->snapshot(), window_);
}

void KyImagePreviewController::openInPreview() {
  if (filePath_.empty()) return;
  // Without an installed hook the request is dropped silently, as in the two commands below.
  if (auto& open = KyPreviewViewerHooks::shared().openWithDefaultApplication) open(filePath_);
}

void KyImagePreviewController::onShowInFinder() {
  if (filePath_.empty()) return;
  if (auto& reveal = KyPreviewViewerHooks::shared().revealFile) reveal(filePath_);
}

void KyImagePreviewController::onDoubleClick() {
  if (auto& open = KyPreviewViewerHooks::shared().openControllerWindow) open();
}

// True only while the window exists and is the active one.
bool KyImagePreviewController::isMainWindow() const { return window_ && window_->isActiveWindow(); }
