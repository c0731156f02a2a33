#pragma once
// The window of one slide show: a framed window without a title (the content runs under the transparent title
// strip) holding either a player page over a fresh document or the editor page over a memory album's document. It
// sizes and centres the window on the screen of the key window, keeps the height at 0.6 of the width while the
// window is resized (not in full screen), lets the editor page veto a close, and on closing detaches the page (it
// stops playing and is released) and records the usage event 9200/801.
//
// Where the pages come from is the one place KySlideShowWindowPages.cpp; tests put makers of their own.
// Main thread only. The window belongs to its controller (the manager keeps the last one).
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include "platform/ui/ViewController.h"

class KyImageItemModel;
class KyPickedLittleThing;
class KySlideShowData;
class KySlideShowWindowDelegate;
namespace platform {
struct ScreenInfo;
}

class KySlideShowWindowController : public platform::WindowController {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  using Album = std::shared_ptr<KyPickedLittleThing>;

  // The window's size and its minimum (wider than the window: the minimum is what the pages need).
  static constexpr double kWindowWidth = 1280;
  static constexpr double kWindowHeight = 768;
  static constexpr double kMinWidth = 1290;
  static constexpr double kMinHeight = 738;
  static constexpr double kHeightRatio = 0.6;
  static constexpr std::uint32_t kFullSizeContentViewStyle = 1u << 15;

  // The page of a window and, for the editor, the page that answers the window's close and resize questions.
  struct Page {
    std::shared_ptr<platform::ViewController> controller;
    KySlideShowWindowDelegate* windowDelegate = nullptr;  // the page itself; lives as long as `controller`
  };
  // Makes the plain player page over `document` (isNeedEdit off).
  using PlayerPageMaker = std::function<Page(const std::shared_ptr<KySlideShowData>& document)>;
  // Makes the editor page and gives it the album, then the document.
  using EditorPageMaker = std::function<Page(const Album& album, const std::shared_ptr<KySlideShowData>& document)>;
  struct PageMakers {
    PlayerPageMaker player;
    EditorPageMaker editor;
  };
  // The program's pages (KySlideShowWindowPages.cpp); a maker left empty makes no window of that kind.
  static PageMakers programPageMakers();
  // Test hook: other makers (nothing: the program's again).
  static void setPageMakersForTesting(std::optional<PageMakers> makers);
  static bool hasPlayerPage();
  static bool hasEditorPage();

  // A controller with a new (hidden) window playing `records`; null when there is no player page.
  static std::shared_ptr<KySlideShowWindowController> newSlideShowWindowWithImageModels(const Records& records);
  // A controller with a new (hidden) window editing the album's slide show; null when there is no editor page.
  static std::shared_ptr<KySlideShowWindowController> newSlideShowWindowWithEditImageModels(const Records& records,
                                                                                          const Album& album);

  // The document a player window plays: a new one holding `records`.
  static std::shared_ptr<KySlideShowData> playerDocument(const Records& records);
  // The document the editor edits: the album's stored one when it has slides (used as it is; `records` are then
  // ignored), else a new one with the album's uuid, title and subtitle and `records` as its slides.
  static std::shared_ptr<KySlideShowData> editorDocument(const Records& records, const Album& album);

  // Content rectangles in screen space: centred on `screen` (its origin included); the editor's sits 25 points
  // right of and 15 below the player's. Without a screen: (-640, -384) and (-615, -399).
  static QRectF playerContentRect(const std::optional<platform::ScreenInfo>& screen);
  static QRectF editorContentRect(const std::optional<platform::ScreenInfo>& screen);
  // The size a resize ends at: the proposed width, and 0.6 of it as height (the proposed height in full screen).
  static QSizeF resizedSize(QSizeF proposed, bool fullScreen);

  KySlideShowWindowController(QWidget* window, Page page);
  ~KySlideShowWindowController() override;

  // The page asked about closing and told about resizing (the editor's); null for a player window.
  KySlideShowWindowDelegate* kySlideShowDelegate() const { return delegate_; }
  // The window's page; null once the window closed.
  platform::ViewController* contentViewController() const { return page_.controller.get(); }

  // Shows the window, makes it key and lays out its title strip.
  void becomeActive();
  // Closes the window without asking its page (the manager's close before it opens the next window).
  void closeWithoutAsking();
  // Runs `then` once the window has closed (after its page's question, if it asks); replaces an earlier one.
  void setAfterClose(std::function<void()> then) { afterClose_ = std::move(then); }
  // Releases a closed window's page at once instead of on the next turn of the main queue (the program's end,
  // when no turn follows).
  void releaseClosedPageNow();

  // The delegate's answer (true without a delegate).
  bool windowShouldClose(QWidget* window);
  // The size to use for a proposed size (resizedSize), told to the delegate.
  QSizeF windowWillResize(QWidget* window, QSizeF proposed);

  // Window hooks.
  void windowWillClose() override;
  void windowDidResize() override;

 private:
  class CloseFilter;
  static std::shared_ptr<KySlideShowWindowController> makeWindow(Page page, const QRectF& contentRect);

  Page page_;
  QPointer<QObject> closeFilter_;  // owned by the window; cleared when it goes
  KySlideShowWindowDelegate* delegate_ = nullptr;  // page_'s; cleared with it
  bool closing_ = false;
  std::function<void()> releasePage_;  // set by windowWillClose until the page went
  std::function<void()> afterClose_;   // run once by windowWillClose
  bool askBeforeClosing_ = true;
  bool resizing_ = false;  // set while windowDidResize applies the height rule
};
