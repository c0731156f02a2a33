#pragma once
// The main window as the pages see it, and the pieces a page folder puts into the window: the sidebar, the
// find-images page, the re-analysis question. The window's own folder implements the host; a page's folder
// registers its maker here at start-up, so no page includes the window and the window names no page's class.
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>

class QWidget;
class KyTreeController;
namespace platform {
class ViewController;
}

inline constexpr const char* Ky_FindImagesFindButtonClickedNotification = "Ky_FindImagesFindButtonClickedNotification";
// Posted (no object) when the main window becomes the key window.
inline constexpr const char* Ky_ControllerWindowDidBecomeKeyNotification = "Ky_ControllerWindowDidBecomeKeyNotification";

// Back from a page laid over the find-images flow: the window takes `controller` off (nothing without one).
class KyFindImagesGoBackDelegate {
 public:
  virtual ~KyFindImagesGoBackDelegate() = default;
  virtual void findImagesGoBack(platform::ViewController* controller) = 0;
};

// The find-images page, while it shows over the page area, takes the window's image commands (delete from the
// toolbar, the menu or the keyboard) for the images it shows: the page underneath keeps its own selection, which a
// command meant for the shown images must not reach.
class KyFindImagesCommands {
 public:
  virtual ~KyFindImagesCommands() = default;
  virtual void deleteSelectedImages() = 0;
};

class KyMainWindowHost {
 public:
  virtual ~KyMainWindowHost() = default;

  virtual QWidget* window() const = 0;
  // The application's folder tree; the window's users keep it weakly.
  virtual std::weak_ptr<KyTreeController> treeController() const = 0;
  // What the sidebar maker returned (null without one).
  virtual std::shared_ptr<void> sidebar() const = 0;

  // The page switch for a sidebar node type and the tree's selection (e.g. "camera").
  virtual void showManagerViewWithType(int pageType, const std::map<std::string, std::string>& userInfo = {}) = 0;
  // The folder grid is the page again.
  virtual void showFolderView() = 0;
  // Hides or shows the main toolbar's thumbnail-size control (a page laid over the window, such as a map).
  virtual void setSizeControlHidden(bool hidden) = 0;

  // A page of its own laid over the page area (a folder's duplicates): the overlay layer to add the page view to.
  // Closing it hides the layer and tells `onClosed` once.
  virtual QWidget* showCustomPageOverlay(std::function<void()> onClosed = {}) = 0;
  virtual void closeCustomPageOverlay() = 0;
  virtual void layoutCustomPageOverlay() = 0;

  // Tears down the current page and the find-images page; safe from inside the find page.
  virtual void cleanCurrentScene() = 0;
  // Shows `text` in the toolbar's find field (a search sent again from the history).
  virtual void refreshSearchFieldText(const std::string& text) = 0;

  // Builds the sidebar into the window's sidebar container and returns what the window keeps of it (released
  // before the window goes). Registered once at start-up; without one the window lists its pages plainly.
  using SidebarMaker = std::function<std::shared_ptr<void>(QWidget* container, KyMainWindowHost& window)>;
  static void setSidebarMaker(SidebarMaker maker);
  static const SidebarMaker& sidebarMaker();

  // Makes the find-images home page over `overlay` (it adds its view there). Registered once at start-up; without
  // one the search field opens nothing.
  using FindImagesPageMaker = std::function<std::shared_ptr<platform::ViewController>(
      QWidget* overlay, KyMainWindowHost& window, KyFindImagesGoBackDelegate* delegate)>;
  static void setFindImagesPageMaker(FindImagesPageMaker maker);
  static const FindImagesPageMaker& findImagesPageMaker();

  // The re-analysis question of the menu, from the folders that know faces (installed once at start-up):
  // `ask` shows the question over `owner` and calls `answer` once (true: analyse again); `cleanFaceClusterResult`
  // starts the new analysis of every face. Without `ask` the menu's question does nothing.
  struct ReclusterHooks {
    std::function<void(QWidget* owner, std::function<void(bool confirmed)> answer)> ask;
    std::function<void()> cleanFaceClusterResult;
  };
  static void setReclusterHooks(ReclusterHooks hooks);
  static const ReclusterHooks& reclusterHooks();

  // The sidebar's "find duplicates" command on a folder: the duplicates page of `folderPath` over `window`.
  // Registered by the duplicates page at start-up; without one the command does nothing.
  using FolderDuplicatesOpener = std::function<void(KyMainWindowHost& window, const std::string& folderPath)>;
  static void setFolderDuplicatesOpener(FolderDuplicatesOpener opener);
  static const FolderDuplicatesOpener& folderDuplicatesOpener();
};
