#pragma once
// The main window: the sidebar on the left, the toolbar strip at the top, the page area with the bottom
// information bar under it. Switches the page area between the folder grid and the special pages named by a
// sidebar node type (pages come from the page registry of KyPageSwitch), and lays the find-images page over the
// page area (the overlay layer). Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include "Lumarch/UserInterface/Shared/KyMainWindowHost.h"

class QWidget;
namespace platform {
class ViewController;
}

class KyTreeController;
class KyImageItemModel;
class AlertWindowController;

class KyWindowController : public KyMainWindowHost, public KyFindImagesGoBackDelegate {
 public:
  using UsageReporter = std::function<void(int key)>;
  // Events that carry a number beside their key (226: entering full screen with 1, leaving it with 0).
  using UsageValueReporter = std::function<void(int key, std::int64_t value)>;

  // The sidebar, the find-images page and the re-analysis question come from the makers registered with
  // KyMainWindowHost (setSidebarMaker, setFindImagesPageMaker, setReclusterHooks).

  // `treeController`: the application's folder tree (owned by the application delegate), handed to the sidebar
  // and the folder grid, which keep it weakly.
  explicit KyWindowController(UsageReporter reporter = {}, std::weak_ptr<KyTreeController> treeController = {});
  ~KyWindowController() override;
  KyWindowController(const KyWindowController&) = delete;
  KyWindowController& operator=(const KyWindowController&) = delete;

  void setUsageValueReporter(UsageValueReporter reporter);
  QWidget* window() const override;
  std::weak_ptr<KyTreeController> treeController() const override;
  // What the sidebar maker returned (null without one).
  std::shared_ptr<void> sidebar() const override;
  void becomeActive();  // shows the window and makes it active
  void closeWindow();   // hides it; the controller and its pages stay

  // The page switch for a sidebar node type and the tree's selection (e.g. "camera").
  void showManagerViewWithType(int pageType, const std::map<std::string, std::string>& userInfo = {}) override;
  // The folder grid is the page: no special page, tall strip, toolbar kind 0.
  void showFolderView() override;

  // What the default-viewer tip's make-default answer runs (takes the role and ticks the menu item).
  void setMakeDefaultViewer(std::function<void()> makeDefault);
  bool isShowGuideTip() const;
  // The folder grid's view in place of the plain placeholder, and the bottom information bar in place of the
  // plain line; the caller keeps the controllers behind them.
  void setFolderGrid(QWidget* view);
  // What the menus and the toolbar do on the folder grid (no special page showing).
  struct FolderGridActions {
    std::function<void()> selectAll, deleteSelected, quickLook, selectGoodImages;
    std::function<void()> toggleCycleShowImage;
    // Posts the grid's current selection again (its bottom bar and toolbar state), after a page over it closed.
    std::function<void()> announceSelection;
  };
  void setFolderGridActions(FolderGridActions actions);
  // `clearAllInfo` empties it: a page switch and a page laid over the grid start with no selection shown.
  void setBottomBar(QWidget* bar, std::function<void()> clearAllInfo = {});
  QWidget* pageArea() const;
  // The folder grid loads a folder: with the spinner over the page area (KyImagesLoad), or without it; the end of
  // the load hides it. A special page showing hides it too. The spinner lets the mouse through.
  void startLoadImages();
  void startLoadImagesWithoutAnimation();
  void endLoadImages();
  QWidget* loadingView() const;  // the spinner's view (hidden unless a load is shown)

  int currentType() const;
  int toolbarKind() const;
  int stripHeight() const;
  bool treeNodeNotChanged() const;
  QWidget* currentPageView() const;  // null on the folder grid
  // A special page, the find-images page or a page of showCustomPageOverlay lies over the folder grid: the grid's
  // title and selection are not the ones shown.
  bool coversFolderGrid() const;
  // Hides or shows the main toolbar's thumbnail-size control (a page laid over the window, such as a map).
  void setSizeControlHidden(bool hidden) override;

  // The find-images page: made over the overlay layer on first use, brought to the front afterwards.
  void showFindImagesViewController();
  void findImagesGoBack(platform::ViewController* controller) override;
  // Tears down the current page, the find-images page (forgotten; the search field narrows again) and a page laid
  // over the page area (the duplicates); the caller then chooses the next page. Safe from inside the find page.
  void cleanCurrentScene() override;
  // Shows `text` in the toolbar's find field (a search sent again from the history).
  void refreshSearchFieldText(const std::string& text) override;
  // The home page has its view in the window.
  bool isSearchingImages() const;
  platform::ViewController* findImagesController() const;
  QWidget* customContainerView() const;  // the overlay layer
  // A page of its own laid over the page area (a folder's duplicates): the overlay layer, made when missing, shown
  // with the toolbar's go-back button; the caller adds its page view to it. Closing hides the layer again (unless
  // the find-images page is on it), tells `onClosed` once (the owner lets its page go: not inside the call that
  // closes, which may be the page's own) and gives the toolbar back to the page underneath. A page switch and
  // hiding the guide tip (a left click in the sidebar) close it; the folder grid shown again does not (the sidebar
  // posts the folder again right after the menu command that opened the page).
  QWidget* showCustomPageOverlay(std::function<void()> onClosed = {}) override;
  void closeCustomPageOverlay() override;
  void layoutCustomPageOverlay() override;

  // Selection operations the menus call: the special page first, else the folder grid.
  // The pages' last announced selection: the single selected record (once) and the listed ones.
  std::vector<std::shared_ptr<KyImageItemModel>> getCurrentSelectedModelArray() const;
  bool allowSelectAll() const;
  void selectAllImages();
  void deleteImage();
  void showQuickLookView();
  // Flips the cycling display: the standard user-defaults Boolean "KyIMAGE_LOOK_SYCLE", and the folder grid's own
  // mode while the folder grid is shown.
  void cycleShowImage();
  // Shows `text` in the notice window, a child window centred over the main window; the next left mouse-down in
  // the main window closes it.
  void showAlertWindow(const std::string& text);
  AlertWindowController* alertWindowController() const;  // made with the window
  // Asks whether every face is to be analysed again; a yes records 615 and starts it, a no records 616.
  void showReclusterFaceAlert();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
