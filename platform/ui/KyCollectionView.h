#pragma once
// The application's collection view, under every image grid. Beyond the platform grid it keeps its own ordered
// record of selected items (`selectedIndexPaths`, whose last element anchors the arrow keys), moves by rows and
// sections with the arrow keys, copies, selects all, previews with the space bar (a viewer window in quick-look
// mode for images, our Quick Look panel otherwise), opens the selection's anchor with Return (as a double click),
// titles the grid's context-menu items, and gives subclasses a hook for theme changes.
//
// What lives above this library reaches it through hooks set once at start-up (KyCollectionView::Services): the
// items per row of the grids and of the places pages, the dark-mode flag and theme registration, and the Quick
// Look presenter that the viewer fills. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"
#include "platform/ui/KyCollectionViewMoves.h"
#include "platform/ui/ViewController.h"

class KyCollectionView;

// What the space bar needs to know of the record at an index path.
struct KyCollectionItemInfo {
  int nodeType = 1;      // 1 image, 2 video, 3 other
  std::string fullPath;  // the file's path
};

// The page's answers to the application's collection view, beside the platform grid's delegate answers.
class KyCollectionViewDelegate : public platform::CollectionViewDelegate {
 public:
  // May the keyboard land on this item.
  virtual bool canItemViewSelectedInIndexPath(platform::IndexPath indexPath) = 0;
  virtual void copySelectionIndexPathsItems() = 0;
  // The file that Quick Look shows for the item; nothing when it has none.
  virtual std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath indexPath) = 0;
  // The record at the index path, summed up; nothing when there is none.
  virtual std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath indexPath) = 0;
  // Called with the item menu right before it opens (after the view titled its copy and compress items).
  virtual void showItemRightMenu(QMenu&) {}
  virtual void selectNextItem() {}
  virtual void selectPreviousItem() {}
  virtual void selectDownItem() {}
  virtual void selectUpItem() {}
};

// Filled by the viewer: opens images in a viewer window in quick-look mode, anything else in our Quick Look panel.
class KyQuickLookPresenter {
 public:
  virtual ~KyQuickLookPresenter() = default;
  // Whether the file is an image the viewer decodes.
  virtual bool isImageFile(const std::string& fullPath) const = 0;
  // A viewer window in quick-look mode showing the first item, with all of them as its list.
  virtual void openViewer(KyCollectionView& view, const std::vector<platform::IndexPath>& items) = 0;
  // Brings the Quick Look panel to the front over `view`, which is its data source (numberOfPreviewItems,
  // previewItemAtIndex) until the next call.
  virtual void showPanel(KyCollectionView& view) = 0;
};

class KyCollectionView : public platform::CollectionView {
 public:
  struct Services {
    std::function<int()> imageRowCount = [] { return 10; };
    std::function<int()> locationRowItemCount = [] { return 6; };
    std::function<bool()> isDarkMode = [] { return false; };
    // Registers a theme block (called with the new dark flag); returns a token for unregisterTheme.
    std::function<int(std::function<void(bool)>)> registerTheme;
    std::function<void(int)> unregisterTheme;
    KyQuickLookPresenter* quickLook = nullptr;  // must outlive every collection view
  };
  // Set once at start-up, before the first view is made.
  static Services& services();

  // Registers for theme changes (themeChanged() runs now and on every change) unless `fromInterfaceFile`.
  explicit KyCollectionView(QWidget* parent = nullptr, bool fromInterfaceFile = false);
  ~KyCollectionView() override;

  // The page kind; 7 marks the places pages.
  void setLocationViewType(unsigned type) { locatonViewType_ = type; }
  unsigned locationViewType() const { return locatonViewType_; }
  // Whether the view's own key handling is active (default on).
  void setKeyEventEnabled(bool on) { keyEventEnabled_ = on; }
  bool keyEventEnabled() const { return keyEventEnabled_; }

  const std::vector<platform::IndexPath>& selectedIndexPaths() const { return selectedIndexPaths_; }
  std::optional<platform::IndexPath> lastSelectedIndexPath() const;
  void addIndexPathsIntoSelectionArray(const std::vector<platform::IndexPath>& indexPaths);
  // Makes the index path the anchor and the selection, and centres it vertically.
  void setSelectedIndexPath(platform::IndexPath indexPath);
  bool isItemViewVaildInIndexPath(platform::IndexPath indexPath) const;
  // Items per row: the places pages' count when the page kind is 7, else the grids'.
  int getItemCount() const;

  void selectUpItem() { move(KyCollectionMove::Up); }
  void selectDownItem() { move(KyCollectionMove::Down); }
  void selectPreviousItem() { move(KyCollectionMove::Previous); }
  void selectNextItem() { move(KyCollectionMove::Next); }
  void selectAllImages();
  void copySelectionItem();
  void showQuickLook();
  // Our Quick Look panel over the whole selection, whatever it holds.
  void showQuickLookPanel();

  // The inherited reload, then the record of selected items is emptied.
  void reloadData() override;

  // Quick Look panel data source: the items handed over at the last showQuickLook().
  int numberOfPreviewItems() const { return static_cast<int>(pennlArray_.size()); }
  std::optional<std::string> previewItemAtIndex(int index) const;

  // Theme hook; does nothing here.
  virtual void themeChanged(bool dark);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Titles the copy (tag 1022) and compress (tag 1112) items with the number of selected items, then hands the
  // menu to the delegate's showItemRightMenu. A menu action's tag is its data() as an integer.
  void willShowItemMenu(QMenu& menu) override;
  // A click (or a band) records what it selected, the last of it becoming the arrows' anchor; what it deselected
  // leaves the record.
  void didUserChangeSelection(const std::set<platform::IndexPath>& added,
                              const std::set<platform::IndexPath>& removed) override;

 private:
  class MoveSource;
  KyCollectionViewDelegate* kyDelegate() const;
  void move(KyCollectionMove move);

  std::vector<platform::IndexPath> selectedIndexPaths_;
  std::vector<platform::IndexPath> pennlArray_;
  unsigned locatonViewType_ = 0;
  bool keyEventEnabled_ = true;
  std::optional<int> themeToken_;
};

// The grids' section footer: a supplementary view of the footer kind made under the identifier "KyCollectionFooter".
// An empty view of the footer's size; it adds no behaviour.
inline constexpr const char* kKyCollectionFooterIdentifier = "KyCollectionFooter";
class KyCollectionFooterView : public platform::CollectionReusableView {
 public:
  using platform::CollectionReusableView::CollectionReusableView;
};

// The footer's controller, for pages that hold the footer as a controller; its view is a KyCollectionFooterView.
class KyCollectionFooter : public platform::ViewController {
 protected:
  void loadView() override { setView(new KyCollectionFooterView); }
};
