/*
 * Makes the window for a slide show, either plain playing or editing an album, and sees it through
 * resizing and closing. The static makers turn photos into a document, hand it to a page maker and
 * place the resulting view in a framed window; they return null when a maker or its page is
 * lacking. A close request first meets CloseFilter, which asks the page's delegate. Once the close
 * goes ahead, windowWillClose() takes the page out of the controller and releases it on a later
 * turn of the main queue. The flags closing_ and resizing_ stop these steps from entering
 * themselves again.
 */
#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowController.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <cmath>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/UserInterface/SlideShow/Base/KyBaseSlideShowViewController.h"
#include "Lumarch/UserInterface/SlideShow/Base/KySlideShowWindowDelegate.h"
#include "Lumarch/UserInterface/Window/KyFramedWindow.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/Windows.h"

namespace {

constexpr std::int64_t kReportProtocol = 9200;
constexpr std::int64_t kReportWindowClosed = 801;

// An empty optional means that the program's own makers apply; setting std::nullopt brings them
// back. Held inside the function, it is built on first use.
std::optional<KySlideShowWindowController::PageMakers>& testMakers() {
  static std::optional<KySlideShowWindowController::PageMakers> makers;
  return makers;
}

KySlideShowWindowController::PageMakers makers() {
  return testMakers() ? *testMakers() : KySlideShowWindowController::programPageMakers();
}

// Centres the window and then shifts it. On a screen starting at x 100 and 1920 wide, a window
// 1200 wide would get 100 + 360 = 460, plus dx. With no screen known it is centred on the origin.
QRectF centredRect(const std::optional<platform::ScreenInfo>& screen, double dx, double dy) {
  using C = KySlideShowWindowController;
  if (!screen) return QRectF(-C::kWindowWidth * 0.5 + dx, -C::kWindowHeight * 0.5 + dy, C::kWindowWidth, C::kWindowHeight);
  const QRectF& f = screen->frame;
  return QRectF(f.x() + (f.width() - C::kWindowWidth) * 0.5 + dx, f.y() + (f.height() - C::kWindowHeight) * 0.5 + dy,
                C::kWindowWidth, C::kWindowHeight);
}

}  // namespace

// Asks the page before the window closes; runs before the window controller's own hooks (installed later).
class KySlideShowWindowController::CloseFilter : public QObject {
 public:
  // The window is the filter's parent and deletes it, so the controller must not.
  CloseFilter(QWidget* window, KySlideShowWindowController* owner) : QObject(window), owner_(owner) {
    window->installEventFilter(this);
  }
  // The window can outlive the controller. Without this the filter would go on calling a destroyed
  // owner.
  void detach() { owner_ = nullptr; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!owner_ || watched != parent() || event->type() != QEvent::Close) return false;
    // Lets the event pass when the caller chose not to ask or the close is already under way.
    if (!owner_->askBeforeClosing_ || owner_->closing_) return false;
    if (owner_->windowShouldClose(static_cast<QWidget*>(watched))) return false;
    // Both steps are needed: a close event starts out accepted, so Qt would still hide the window
    // if it were merely filtered, and returning true keeps it from later handlers.
    event->ignore();
    return true;  // the window stays, and its controller hears nothing
  }

 private:
  KySlideShowWindowController* owner_;
};

void KySlideShowWindowController::setPageMakersForTesting(std::optional<PageMakers> m) { testMakers() = std::move(m); }

bool KySlideShowWindowController::hasPlayerPage() { return static_cast<bool>(makers().player); }

bool KySlideShowWindowController::hasEditorPage() { return static_cast<bool>(makers().editor); }

std::shared_ptr<KySlideShowData> KySlideShowWindowController::playerDocument(const Records& records) {
  auto doc = std::make_shared<KySlideShowData>();
  doc->imageList().insert(doc->imageList().end(), records.begin(), records.end());
  return doc;
}

// A stored document with photos wins over the given records, so earlier edits come back. Without
// one, a new document is filled from the album's captions and the records.
std::shared_ptr<KySlideShowData> KySlideShowWindowController::editorDocument(const Records& records,
                                                                             const Album& album) {
  if (!album) return playerDocument(records);
  // The captions' date is when the memory was taken: its first photo's shot date. The album's own date is the
  // file's creation date, which a plain copy makes today's. An album without either leaves it to the first slide.
  std::optional<platform::Date> date;
  if (!records.empty() && records.front()) date = records.front()->shotDate();
  // A time of zero or less counts as no date, so an unset album date does not show up as 1970.
  if (!date && album->date().timeIntervalSince1970() > 0) date = album->date();
  // A stored document without photos is passed over, since it would open an empty show.
  if (auto stored = KySlideShowData::dataOfUUID(album->uuid()); stored && !stored->imageList().empty()) {
    stored->setAlbumDate(date);
    return stored;
  }
  auto doc = std::make_shared<KySlideShowData>();
  doc->setUuid(album->uuid());
  doc->setTitle(album->title());
  doc->setSubtitle(album->subTitle());
  doc->setAlbumDate(date);
  doc->imageList().insert(doc->imageList().end(), records.begin(), records.end());
  return doc;
}

QRectF KySlideShowWindowController::playerContentRect(const std::optional<platform::ScreenInfo>& screen) {
  return centredRect(screen, 0, 0);
}

QRectF KySlideShowWindowController::editorContentRect(const std::optional<platform::ScreenInfo>& screen) {
  // Screen space grows upwards: 15 points lower is -15.
  return centredRect(screen, 25, -15);
}

// The width decides and the height follows. With a ratio of 0.6, a proposal of 1000 by 700 would
// become 1000 by 600; in full screen it stays 1000 by 700.
QSizeF KySlideShowWindowController::resizedSize(QSizeF proposed, bool fullScreen) {
  return QSizeF(proposed.width(), fullScreen ? proposed.height() : kHeightRatio * proposed.width());
}

std::shared_ptr<KySlideShowWindowController> KySlideShowWindowController::newSlideShowWindowWithImageModels(
    const Records& records) {
  const auto maker = makers().player;
  if (!maker) return nullptr;
  Page page = maker(playerDocument(records));
  if (!page.controller) return nullptr;
  page.windowDelegate = nullptr;  // only the editor decides about closing
  return makeWindow(std::move(page), playerContentRect(platform::Coordinates::mainScreen()));
}

std::shared_ptr<KySlideShowWindowController> KySlideShowWindowController::newSlideShowWindowWithEditImageModels(
    const Records& records, const Album& album) {
  const auto maker = makers().editor;
  // Editing needs an album, so a null one ends here before any document is made.
  if (!maker || !album) return nullptr;
  Page page = maker(album, editorDocument(records, album));
  if (!page.controller) return nullptr;
  return makeWindow(std::move(page), editorContentRect(platform::Coordinates::mainScreen()));
}

std::shared_ptr<KySlideShowWindowController> KySlideShowWindowController::makeWindow(Page page,
                                                                                   const QRectF& contentRect) {
  auto* window = new KyFramedWindow(contentRect, false);
  window->setWindowTitle(QString());
  window->setStyleMask(window->styleMask() | kFullSizeContentViewStyle);
  window->setMinimumSize(static_cast<int>(kMinWidth), static_cast<int>(kMinHeight));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(page.controller->view());
  // The page's view was added later and would lie over the title bar strip, so the strip is raised
  // above it.
  if (QWidget* strip = window->titlebarContainer()) strip->raise();
  // The page is moved away here; its view had to be placed in the layout before this.
  auto controller = std::make_shared<KySlideShowWindowController>(window, std::move(page));
  platform::Coordinates::setFrame(window, contentRect);
  return controller;
}

// delegate_ is read from page_, as the parameter has been moved from by then. This relies on page_
// being declared before delegate_.
KySlideShowWindowController::KySlideShowWindowController(QWidget* window, Page page)
    : platform::WindowController(window), page_(std::move(page)), delegate_(page_.windowDelegate) {
  if (window) closeFilter_ = new CloseFilter(window, this);  // owned by the window
}

KySlideShowWindowController::~KySlideShowWindowController() {
  if (closeFilter_) static_cast<CloseFilter*>(closeFilter_.data())->detach();
}

void KySlideShowWindowController::becomeActive() {
  QWidget* w = window();
  if (!w) return;
  platform::Windows::makeKeyAndOrderFront(w);
  if (auto* framed = dynamic_cast<KyFramedWindow*>(w)) framed->adjustTitlebarContainer();
}

// The member is emptied before the call, so a second call does nothing, and the copy still queued
// finds the page already gone.
void KySlideShowWindowController::releaseClosedPageNow() {
  if (auto release = std::exchange(releasePage_, {})) release();
}

void KySlideShowWindowController::closeWithoutAsking() {
  askBeforeClosing_ = false;
  close();
}

bool KySlideShowWindowController::windowShouldClose(QWidget* window) {
  return delegate_ ? delegate_->windowShouldClose(window) : true;
}

QSizeF KySlideShowWindowController::windowWillResize(QWidget* window, QSizeF proposed) {
  bool fullScreen = window && platform::Windows::isFullScreen(window);
  // Either sign of full screen is enough, the platform's answer or the window's own style flag.
  if (auto* framed = dynamic_cast<KyFramedWindow*>(window))
    fullScreen = fullScreen || (framed->styleMask() & kKyWindowStyleFullScreen) != 0;
  const QSizeF size = resizedSize(proposed, fullScreen);
  if (delegate_) delegate_->windowWillResize(window, size);  // told only; the answer is not used
  return size;
}

void KySlideShowWindowController::windowDidResize() {
  QWidget* w = window();
  // The rule follows the user's resizing; the frame set before the window shows is left as made.
  if (resizing_ || closing_ || !w || !w->isVisible()) return;
  const QSizeF size = windowWillResize(w, QSizeF(w->size()));
  // Rounded before comparing, as widget sizes are whole: 600.4 against a height of 600 counts as
  // equal and ends the correction.
  const int height = static_cast<int>(std::lround(size.height()));
  if (height == w->height()) return;
  // resize() can bring this method back in before it returns; the flag turns that inner call away.
  resizing_ = true;
  w->resize(w->width(), height);
  resizing_ = false;
}

void KySlideShowWindowController::windowWillClose() {
  if (closing_) return;
  closing_ = true;
  // Page and delegate leave the controller first, so that anything called during the close no
  // longer finds them.
  Page page = std::move(page_);
  page_ = {};
  delegate_ = nullptr;
  if (auto* player = dynamic_cast<KyBaseSlideShowViewController*>(page.controller.get())) player->pause();
  // The view is a child of the window and may be deleted with it before the release runs. The
  // QPointer is then null, and deleting null does nothing.
  QPointer<QWidget> view;
  if (page.controller && page.controller->isViewLoaded()) view = page.controller->view();
  if (view) view->hide();
  // Released on the next turn of the main queue, not here: the close may come from the page's own event handler.
  // The page goes before its view (pages and their child panels expect their widgets to outlive them).
  if (page.controller) {
    // One release, run by whichever comes first: the next turn or releaseClosedPageNow().
    auto pending = std::make_shared<std::shared_ptr<platform::ViewController>>(std::move(page.controller));
    // The member and the queued copy share one holder. Whichever runs first empties it, and the
    // other returns at the check.
    releasePage_ = [pending, view] {
      if (!*pending) return;
      pending->reset();
      delete view.data();
    };
    // Captures the closure and not this, so the controller may be gone by the time it runs.
    platform::DispatchQueue::main().async([release = releasePage_] { release(); });
  }
  KyReportManager::reportManager().reportWithProtocol(kReportProtocol, kReportWindowClosed);
  // Runs last and is taken out of the member first, so a callback that drops the controller leaves
  // nothing here that would still touch it.
  if (auto then = std::exchange(afterClose_, {})) then();
}
