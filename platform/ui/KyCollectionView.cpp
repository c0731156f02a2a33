#include "platform/ui/KyCollectionView.h"

#include "platform/ui/KeyCodes.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <algorithm>

using platform::IndexPath;

// The moves ask the data source's counts as the view last read them, and the delegate about selectability.
class KyCollectionView::MoveSource final : public KyCollectionMoveSource {
 public:
  explicit MoveSource(const KyCollectionView& view) : view_(view) {}
  int numberOfSections() const override { return view_.numberOfSections(); }
  int numberOfItemsInSection(int section) const override { return view_.numberOfItemsInSection(section); }
  bool isSelectable(IndexPath indexPath) const override { return view_.isItemViewVaildInIndexPath(indexPath); }

 private:
  const KyCollectionView& view_;
};

KyCollectionView::Services& KyCollectionView::services() {
  static Services services;
  return services;
}

KyCollectionView::KyCollectionView(QWidget* parent, bool fromInterfaceFile) : platform::CollectionView(parent) {
  if (fromInterfaceFile) return;
  Services& s = services();
  themeChanged(s.isDarkMode ? s.isDarkMode() : false);
  if (s.registerTheme) {
    QPointer<KyCollectionView> weak(this);
    themeToken_ = s.registerTheme([weak](bool dark) {
      if (weak) weak->themeChanged(dark);
    });
  }
}

KyCollectionView::~KyCollectionView() {
  if (themeToken_ && services().unregisterTheme) services().unregisterTheme(*themeToken_);
}

void KyCollectionView::themeChanged(bool) {}

KyCollectionViewDelegate* KyCollectionView::kyDelegate() const {
  return dynamic_cast<KyCollectionViewDelegate*>(delegate());
}

std::optional<IndexPath> KyCollectionView::lastSelectedIndexPath() const {
  if (selectedIndexPaths_.empty()) return std::nullopt;
  return selectedIndexPaths_.back();
}

void KyCollectionView::addIndexPathsIntoSelectionArray(const std::vector<IndexPath>& indexPaths) {
  for (const IndexPath& p : indexPaths) {
    if (std::find(selectedIndexPaths_.begin(), selectedIndexPaths_.end(), p) == selectedIndexPaths_.end()) {
      selectedIndexPaths_.push_back(p);
    }
  }
}

void KyCollectionView::didUserChangeSelection(const std::set<IndexPath>& added, const std::set<IndexPath>& removed) {
  std::erase_if(selectedIndexPaths_, [&](const IndexPath& p) { return removed.count(p) != 0; });
  addIndexPathsIntoSelectionArray({added.begin(), added.end()});
}

void KyCollectionView::setSelectedIndexPath(IndexPath indexPath) {
  selectedIndexPaths_.assign(1, indexPath);
  // The grid's selection follows the keyboard, so the pages (bottom bar, toolbar) see the move.
  setSelectionIndexPaths({indexPath});
  scrollToItem(indexPath, platform::CollectionScrollPosition::CenteredVertically);
}

bool KyCollectionView::isItemViewVaildInIndexPath(IndexPath indexPath) const {
  KyCollectionViewDelegate* d = kyDelegate();
  return d && d->canItemViewSelectedInIndexPath(indexPath);
}

int KyCollectionView::getItemCount() const {
  const Services& s = services();
  if (locatonViewType_ == 7) return s.locationRowItemCount ? s.locationRowItemCount() : 6;
  return s.imageRowCount ? s.imageRowCount() : 10;
}

void KyCollectionView::move(KyCollectionMove m) {
  auto anchor = lastSelectedIndexPath();
  if (!anchor) return;
  if (auto target = KyCollectionMoveTarget(m, *anchor, getItemCount(), MoveSource(*this))) {
    setSelectedIndexPath(*target);
  }
}

void KyCollectionView::selectAllImages() {
  selectAll();
  const auto& selection = selectionIndexPaths();
  addIndexPathsIntoSelectionArray({selection.begin(), selection.end()});
}

void KyCollectionView::copySelectionItem() {
  if (KyCollectionViewDelegate* d = kyDelegate()) d->copySelectionIndexPathsItems();
}

void KyCollectionView::reloadData() {
  platform::CollectionView::reloadData();
  selectedIndexPaths_.clear();
}

void KyCollectionView::showQuickLook() {
  KyCollectionViewDelegate* d = kyDelegate();
  if (!d) return;
  std::vector<IndexPath> withModel;
  std::vector<KyCollectionItemInfo> models;
  for (const IndexPath& p : selectionIndexPaths()) {
    if (auto info = d->itemModelForIndexPath(p)) {
      withModel.push_back(p);
      models.push_back(std::move(*info));
    }
  }
  if (models.empty()) return;
  KyQuickLookPresenter* presenter = services().quickLook;
  if (!presenter) return;
  const bool allImages = std::all_of(models.begin(), models.end(), [&](const KyCollectionItemInfo& m) {
    return m.nodeType != 2 && presenter->isImageFile(m.fullPath);
  });
  if (allImages) {
    presenter->openViewer(*this, withModel);
    return;
  }
  showQuickLookPanel();
}

void KyCollectionView::showQuickLookPanel() {
  KyQuickLookPresenter* presenter = services().quickLook;
  if (!presenter) return;
  pennlArray_.assign(selectionIndexPaths().begin(), selectionIndexPaths().end());
  presenter->showPanel(*this);
}

std::optional<std::string> KyCollectionView::previewItemAtIndex(int index) const {
  KyCollectionViewDelegate* d = kyDelegate();
  if (!d || index < 0 || index >= numberOfPreviewItems()) return std::nullopt;
  return d->itemFilePathForIndexPath(pennlArray_[index]);
}

void KyCollectionView::keyPressEvent(QKeyEvent* event) {
  if (!keyEventEnabled_) {
    platform::CollectionView::keyPressEvent(event);
    return;
  }
  // The key-code table maps Ctrl to the Command flag. Caps Lock and the keypad flag do not count as modifiers.
  const std::uint32_t flags =
      platform::modifierFlagsFromQt(event->modifiers()) & ~(platform::kModifierCapsLock | platform::kModifierNumericPad);
  const bool commandAlone = flags == platform::kModifierCommand;
  const int code = platform::keyCode(*event);
  namespace key = platform::keycode;
  if (!selectionIndexPaths().empty()) {
    switch (code) {
      case key::kUpArrow: selectUpItem(); return;
      case key::kDownArrow: selectDownItem(); return;
      case key::kLeftArrow: selectPreviousItem(); return;
      case key::kRightArrow: selectNextItem(); return;
      default: break;
    }
    if (commandAlone && code == key::kC) {
      copySelectionItem();
      return;
    }
    if (code == key::kSpace) {
      showQuickLook();
      return;
    }
    // Return opens the selection as a double click on its anchor would (the page opens it with its list).
    if (flags == 0 && (code == key::kReturn || code == key::kKeypadEnter)) {
      std::optional<IndexPath> item = lastSelectedIndexPath();
      if (!item || !selectionIndexPaths().count(*item)) item = *selectionIndexPaths().begin();
      if (platform::CollectionViewDelegate* d = delegate()) d->didDoubleClickItem(*this, *item);
      return;
    }
  } else if (commandAlone && code == key::kA && !indexPathsForVisibleItems().empty()) {
    selectAllImages();
    return;
  }
  if (code == key::kSpace) {
    showQuickLook();
    return;
  }
  platform::CollectionView::keyPressEvent(event);
}

void KyCollectionView::willShowItemMenu(QMenu& menu) {
  const long count = static_cast<long>(selectionIndexPaths().size());
  for (QAction* action : menu.actions()) {
    bool ok = false;
    const int tag = action->data().toInt(&ok);
    if (!ok) continue;
    // The stored titles hold a backspace before "项" ("复制 %ld \b项"); Qt's menus draw a control character as a
    // missing-glyph box, so the shown title leaves it out, as the item menus' own titles do.
    if (tag == 1022) action->setText(QString::asprintf("复制 %ld 项", count));
    if (tag == 1112) action->setText(QString::asprintf("压缩 %ld 项", count));
  }
  if (KyCollectionViewDelegate* d = kyDelegate()) d->showItemRightMenu(menu);
}
