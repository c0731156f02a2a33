/*
 * Opens, replaces and closes the single slide-show window of the program. Requests come in through
 * the functions set in KyWindowOpeners or straight to sharedManager(); they check that a page
 * exists, close the current window and hand the new controller to show(). active_ carries the
 * state between calls and still points to a closed window's controller until a later request or
 * closeForTermination lets it go.
 */
#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowManager.h"

#include <QWidget>

#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowController.h"
#include "Lumarch/UserInterface/SlideShow/Story/KySlideStoryViewController.h"
#include "platform/foundation/DispatchQueue.h"

namespace {
constexpr std::int64_t kReportProtocol = 9200;
constexpr std::int64_t kReportWindowOpened = 800;
}  // namespace

KySlideShowWindowManager& KySlideShowWindowManager::sharedManager() {
  // Never destroyed: its last window must not outlive the application object at exit.
  static auto* manager = new KySlideShowWindowManager;
  return *manager;
}

void KySlideShowWindowManager::registerOpeners() {
  auto& openers = KyWindowOpeners::shared();
  openers.playSlideShow = [](const Records& records) { sharedManager().popupWindowWithImageModes(records); };
  openers.editSlideShow = [](const Records& records, const std::shared_ptr<KyPickedLittleThing>& album) {
    sharedManager().popupWindowWithEditImageModes(records, album);
  };
  openers.canEditSlideShows = [] { return sharedManager().canEditAlbums(); };
}

bool KySlideShowWindowManager::canPlaySlideShows() const { return KySlideShowWindowController::hasPlayerPage(); }

bool KySlideShowWindowManager::canEditAlbums() const {
  return static_cast<bool>(albumEditor_) || (editorWindowsEnabled_ && KySlideShowWindowController::hasEditorPage());
}

void KySlideShowWindowManager::closeActiveWindow() {
  if (active_) active_->closeWithoutAsking();
}

// The wait at the end also runs with no controller held, because a player released earlier may
// still be finishing.
void KySlideShowWindowManager::closeForTermination() {
  if (active_) {
    active_->closeWithoutAsking();
    active_->releaseClosedPageNow();
    active_.reset();
  }
  KySlideStoryViewController::waitForReleasedPlayers();
}

void KySlideShowWindowManager::closeActiveWindowThen(std::function<void()> then) {
  QWidget* window = active_ ? active_->window() : nullptr;
  // A controller whose window was closed stays in active_, so visibility decides here whether
  // there is anything to wait for.
  if (!window || !window->isVisible()) {
    if (then) then();
    return;
  }
  // On the next turn: the close may come from the page's own answer to its question, still on the stack.
  active_->setAfterClose([then = std::move(then)] {
    if (then) platform::DispatchQueue::main().async(then);
  });
  // If the page refuses the close, `then` stays stored in the controller and runs after a later
  // close.
  window->close();
}

void KySlideShowWindowManager::popupWindowWithImageModes(const Records& records) {
  if (!canPlaySlideShows()) return;
  closeActiveWindow();
  show(KySlideShowWindowController::newSlideShowWindowWithImageModels(records));
}

void KySlideShowWindowManager::popupWindowWithEditImageModes(const Records& records,
                                                             const std::shared_ptr<KyPickedLittleThing>& album) {
  if (albumEditor_) {
    KyReportManager::reportManager().reportWithProtocol(kReportProtocol, kReportWindowOpened);
    albumEditor_(records, album);
    return;
  }
  if (!canEditAlbums() || !album) return;
  closeActiveWindow();
  // Drops the old controller before the new one is made, so a maker that yields nothing leaves
  // active_ null.
  active_.reset();
  show(KySlideShowWindowController::newSlideShowWindowWithEditImageModels(records, album));
}

void KySlideShowWindowManager::show(std::shared_ptr<KySlideShowWindowController> controller) {
  // A null controller records nothing and leaves active_ as it was.
  if (!controller) return;
  active_ = std::move(controller);
  active_->becomeActive();
  active_->showWindow();
  KyReportManager::reportManager().reportWithProtocol(kReportProtocol, kReportWindowOpened);
}
