#pragma once
// The one way to open a slide-show window: a plain slide show of a list of records, or the editor of a memory
// album's slide show. At most one slide-show window is open: opening one closes the previous (which records
// 9200/801 first), then the new one shows and 9200/800 is recorded. The manager keeps the last controller until
// the next window replaces it.
//
// The editor opens only once the program has turned editor windows on (start-up does, when the editor page is
// built); until then pages offer no play button for albums (canEditAlbums false). A test may put an album editor
// of its own in place of the window (setAlbumEditor). Main thread only.
#include <functional>
#include <memory>
#include <vector>

class KyImageItemModel;
class KyPickedLittleThing;
class KySlideShowWindowController;

class KySlideShowWindowManager {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  using AlbumEditor = std::function<void(const Records& records, const std::shared_ptr<KyPickedLittleThing>& album)>;

  static KySlideShowWindowManager& sharedManager();
  // Puts this manager behind KyWindowOpeners' slide-show members, for the pages that open a slide show.
  static void registerOpeners();

  // The controller opened last (its window may have closed since); null before the first.
  const std::shared_ptr<KySlideShowWindowController>& activeWindowController() const { return active_; }

  // Closes the active window and opens a plain slide show of `records`. Nothing when no player page is built.
  void popupWindowWithImageModes(const Records& records);
  // Closes the active window and opens the album's slide-show editor. Nothing without an editor.
  void popupWindowWithEditImageModes(const Records& records, const std::shared_ptr<KyPickedLittleThing>& album);
  // Closes the active window, if any, without asking its page.
  void closeActiveWindow();
  // At the program's end: closes the active window, releases its page now and waits until its story player has
  // let its render thread and GL context go, so nothing of a slide show outlives the display.
  void closeForTermination();
  // Closes the active window as the user's close would (the editor may first ask whether to keep its changes) and
  // runs `then` once it has closed; at once when no slide-show window is open.
  void closeActiveWindowThen(std::function<void()> then);

  // Whether plain slide shows open (a player page is built).
  bool canPlaySlideShows() const;
  // Whether album editors open: editor windows turned on (and built), or an album editor put in their place.
  bool canEditAlbums() const;
  // Turns the editor windows on or off (start-up turns them on).
  void setEditorWindowsEnabled(bool enabled) { editorWindowsEnabled_ = enabled; }
  // Puts `editor` in place of the editor window (empty: the window again); it is called after 9200/800 is recorded.
  void setAlbumEditor(AlbumEditor editor) { albumEditor_ = std::move(editor); }

 private:
  void show(std::shared_ptr<KySlideShowWindowController> controller);

  std::shared_ptr<KySlideShowWindowController> active_;
  AlbumEditor albumEditor_;
  bool editorWindowsEnabled_ = false;
};
