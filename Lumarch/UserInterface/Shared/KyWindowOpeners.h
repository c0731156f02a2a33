#pragma once
// The windows a page opens without including the page that owns them: the login panel and the logged-in user's
// bubble, the slide-show window, the upload manager. Each window's own folder fills in its members
// (KyLoginWindowsRegisterOpeners, KySlideShowWindowManager::registerOpeners,
// KyUploadWindowManager::registerOpeners); the program calls those at launch, a test calls the ones it needs.
// A member left empty means that window is not in this program: the call does nothing and answers empty or false.
// Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include <QPointF>

class KyBaseBubbleController;
class KyImageItemModel;
class KyPickedLittleThing;
class QWidget;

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

  static KyWindowOpeners& shared();
};
