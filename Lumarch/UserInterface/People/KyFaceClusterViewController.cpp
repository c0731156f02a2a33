/*
 * Shows the people page: a grid of figure groups, pinned persons and other persons under a band
 * with the analysis state and buttons. The inner Grid answers the collection view from model_,
 * while the controller rebuilds that model from the figure manager, opens sheets and child pages,
 * and runs the choosing mode with its checks and focus frame. Changes come back through
 * configFaceClusterImageModels, which reloads the grid and carries the checks over. PeoplePage
 * wraps the controller for the page switch, supplies child pages where the caller gave none, and
 * leads back to the list through gobackToList.
 */
#include "Lumarch/UserInterface/People/KyFaceClusterViewController.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QDesktopServices>
#include <QUrl>
#include <QEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/People/KyFaceClusterStateDisplay.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/FaceCluster/KyFaceClusterAvatarOperations.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "Lumarch/UserInterface/People/KyCreateAlbumHInt.h"
#include "Lumarch/UserInterface/People/KyFaceClusterPersonImagesVC.h"
#include "Lumarch/UserInterface/People/KyFigureGroupItemVC.h"
#include "Lumarch/UserInterface/People/KyFigureGroupVC.h"
#include "Lumarch/UserInterface/People/KyFigureItemNameBubble.h"
#include "Lumarch/UserInterface/People/KyFigureItemVC.h"
#include "Lumarch/UserInterface/People/KyRemoveFigureGroupVC.h"
#include "Lumarch/UserInterface/People/KyFaceClusterHeaderViews.h"
#include "Lumarch/UserInterface/People/KyFaceClusterItemGapView.h"
#include "Lumarch/UserInterface/People/KyFaceClusterMoreItem.h"
#include "Lumarch/UserInterface/People/KyFaceDragMergeVC.h"
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoVC.h"
#include "Lumarch/UserInterface/People/KyFaceGroupQueryResultVC.h"
#include "Lumarch/UserInterface/People/KyMergeFaceVC.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/DragAndDrop.h"
#include "platform/ui/KyCollectionView.h"

namespace {

// These identifiers tie a registration in the constructor to a makeItem call in Grid. The result
// of makeItem is cast with static_cast, so an identifier must keep the same tile class in both
// places.
constexpr const char* kPersonId = "KyFigureItemVC";
constexpr const char* kMoreId = "KyFaceClusterMoreItem";
constexpr const char* kNewGroupId = "KyFigureNewGroupItemVC";
constexpr const char* kGroupId = "KyFigureGroupItemVC";
constexpr const char* kGapId = "KyFaceClusterItemGapVC";
constexpr double kHeightToWidth = 1.0;
constexpr int kTickMs = 100;          // the progress texts' refresh while analysis runs
constexpr int kDoneTopOffset = 50;    // the grid's distance from the top before any state says otherwise
// The face-analysis help page of the maker's support site: a setting with this default.
constexpr const char* kHelpURLKey = "KyFaceClusterHelpURL";
constexpr const char* kDefaultHelpURL = "https://www.orvane.com/products/14372/faqs/24726";

// The new-group tile: a large plus in the avatar box of a group tile, and what it does below it.
class KyTextTile : public platform::CollectionViewItem {
 public:
  KyTextTile() {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 2);
    l->setSpacing(4);
    label_ = new QLabel(this);
    label_->setObjectName("newGroupPlus");
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet("background: rgba(0,0,0,10); border-radius: 8px; color: #0076FF; font-size: 56px;");
    caption_ = new QLabel("新建人物分组", this);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setStyleSheet("color: #808080;");
    l->addWidget(label_, 1);
    l->addWidget(caption_);
  }
  void setText(const QString& t) { label_->setText(t); }

 private:
  QLabel* label_;
  QLabel* caption_;
};

// The toolbar's back while the people page holds the toolbar's title.
class PeopleTitleDelegate : public KyToolbarTitleDelegate {
 public:
  explicit PeopleTitleDelegate(KyFaceClusterViewController& page) : page_(page) {}
  bool onGoBack() override {
    page_.gobackToList();
    return true;
  }

 private:
  KyFaceClusterViewController& page_;
};

// The model counts sections and items in its own index type and the view in another. The values
// are the same; this direction narrows them to int.
platform::IndexPath toPath(KyIndexPath p) { return {static_cast<int>(p.section), static_cast<int>(p.item)}; }
KyIndexPath fromPath(platform::IndexPath p) { return {p.section, p.item}; }

}  // namespace

// Data source, click and drag delegate and layout delegate of the grid in one object. It keeps no
// list of persons, but reads page_.model_ on each request, so a change that adds, removes or moves
// items in the model has to be followed by a reload, or the view's paths point at the wrong
// persons.
class KyFaceClusterViewController::Grid : public platform::CollectionViewDataSource,
                                          public KyCollectionViewDelegate,
                                          public platform::CollectionFlowLayoutDelegate,
                                          public KyFigureGroupItemVCDelegate {
 public:
  explicit Grid(KyFaceClusterViewController& page) : page_(page) {}

  int numberOfSections(platform::CollectionView&) override {
    return static_cast<int>(page_.model_.numberOfSections());
  }
  int numberOfItemsInSection(platform::CollectionView&, int section) override {
    return static_cast<int>(page_.model_.numberOfItems(section));
  }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override {
    auto& m = page_.model_;
    switch (m.itemKind(fromPath(p))) {
      case KyPeopleItemKind::More: {
        auto* t = static_cast<KyFaceClusterMoreItem*>(view.makeItem(kMoreId, p));
        // The tile stands at kMoreItemIndex among the other persons and represents those from that
        // place on. If the index were 29, a list of 50 others would give 50 - 29 = 21 hidden
        // persons.
        t->setHiddenCount(static_cast<long>(m.otherPersons().size() - KyPeoplePageModel::kMoreItemIndex));
        t->setZoomLevel(6);
        return t;
      }
      case KyPeopleItemKind::NewGroup: {
        auto* t = static_cast<KyTextTile*>(view.makeItem(kNewGroupId, p));
        t->setText("+");
        return t;
      }
      case KyPeopleItemKind::FigureGroup: {
        auto* t = static_cast<KyFigureGroupItemVC*>(view.makeItem(kGroupId, p));
        t->configDelegate(this);
        // The tile's item number is used unchanged as the index in the manager's group list. Model
        // 0 is the one acceptDrop fills with the top persons, so a shift in the tile numbers would
        // show the wrong group.
        t->updateFigureGroupModel(KyFigureModelManager::figureModelManager().groupModelAtIndex(p.item), p);
        return t;
      }
      default: {
        auto* t = static_cast<KyFigureItemVC*>(view.makeItem(kPersonId, p));
        // The default branch also takes kinds not named above, so the lookup may find nobody; the
        // tile is then left without a person. The done state passed to bind is the one at this
        // moment, and the state observer in the constructor corrects visible tiles later.
        if (auto person = m.figureAt(fromPath(p)))
          t->bind(person, page_.client_ && page_.client_->state() == KyPeoplePageModel::kDoneState,
                  *page_.avatarQueue_, [this](std::int32_t label, const std::string& name) {
                    // Refused (nothing stored) unless the analysis is done.
                    if (!KyFaceClusterUtils::personEditsAllowed("renaming a person")) return;
                    KyFaceClusterUtils::setFaceLabelDisplayName(name, label);
                    // The rebuild reloads the grid that owns the tile whose callback is still
                    // running, so it waits for a later turn of the event loop. With page_ as
                    // context the call is dropped if the page goes first.
                    QTimer::singleShot(0, &page_, [this] { page_.configFaceClusterImageModels(); });
                  });
        t->setRefusedHandler([this] { page_.faceClusterProgressAlertNotification(); });
        // Pins live in the person list; the familiar page shows pinned persons only.
        const bool listMode = m.displayMode() == KyPeoplePageModel::kPersonListMode;
        // Passed as a function and not as a value, so that the state can be asked again after the
        // tile was bound.
        auto done = [this] { return page_.client_ && page_.client_->state() == KyPeoplePageModel::kDoneState; };
        // Section 1 holds the pinned persons in list mode, and outside that mode a person counts
        // as pinned wherever the tile stands. There the toggle is an empty function, as pins are
        // changed from the list.
        t->bindPin(p.section == 1 || !listMode, done,
                   listMode ? KyFigureItemVC::TogglePin([this, &view, p](bool pin) {
                     // The selection is copied now, since the pinning itself runs on a later turn
                     // and the grid may be selecting something else by then.
                     std::vector<KyIndexPath> selected;
                     for (auto s : view.selectionIndexPaths()) selected.push_back(fromPath(s));
                     // On a later turn: pinning reloads the grid, which owns the clicked tile.
                     QTimer::singleShot(0, &page_, [this, selected, p, pin] {
                       // Tested again at the time of the change: the analysis may have left the
                       // done state between the click and this turn.
                       if (page_.client_ && page_.client_->state() == KyPeoplePageModel::kDoneState)
                         page_.togglePinned(selected, fromPath(p), pin);
                     });
                   })
                            : KyFigureItemVC::TogglePin{});
        t->setShowCheckBox(page_.checkMode_.isOn());
        return t;
      }
    }
  }

  // The insertion bar while a person is dragged to a new place, as high as a tile's avatar.
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      platform::IndexPath p) override {
    if (kind == platform::kCollectionElementKindSectionHeader) return header(view, p);
    if (kind != platform::kCollectionElementKindInterItemGapIndicator) return nullptr;
    auto* gap = static_cast<KyFaceClusterItemGapView*>(view.makeSupplementaryView(kind, kGapId, p));
    if (gap) {
      // The bar stands before item p, so the tile on its left is measured: a gap at item 4 takes
      // its height from item 3. At item 0 there is no left neighbour and the tile at that place is
      // used.
      const platform::IndexPath beside = p.item > 0 ? platform::IndexPath{p.section, p.item - 1} : p;
      // The cast yields null both for a tile that is not there and for a tile of another kind,
      // such as a group. Both cases, like an avatar height of 0, go to the estimate from the
      // layout.
      if (auto* tile = dynamic_cast<KyFigureItemVC*>(view.itemAtIndexPath(beside)); tile && tile->avatarViewHeight() > 0) {
        gap->setGapHeight(static_cast<int>(tile->avatarViewHeight()));
      } else {
        const auto size = itemSize(beside);  // not laid out yet: the avatar is square across the tile
        gap->setGapHeight(size ? static_cast<int>(size->width) : 0);
      }
    }
    return gap;
  }

  // The section headers: the familiar count in familiar mode; over the first person section, the persons found
  // in how many photos.
  platform::CollectionReusableView* header(platform::CollectionView& view, platform::IndexPath p) {
    const std::string kind = platform::kCollectionElementKindSectionHeader;
    auto& m = page_.model_;
    if (m.displayMode() == KyPeoplePageModel::kFamiliarMode) {
      auto* h = static_cast<KyFaceClusterFamiliarHeaderView*>(
          view.makeSupplementaryView(kind, KyFaceClusterFamiliarHeaderView::kIdentifier, p));
      if (h) h->updateFamiliarCount(static_cast<std::int64_t>(m.familiarPersons().size()));
      return h;
    }
    if (m.displayMode() != KyPeoplePageModel::kPersonListMode) return nullptr;
    const auto l = m.layout(p.section);
    // A section whose layout reserves no height gets no header view, which also keeps the counts
    // from appearing over more sections than the model asks for.
    if (l.headerHeight <= 0) return nullptr;
    auto* h = static_cast<KyFaceClusterNormalHeaderView*>(
        view.makeSupplementaryView(kind, KyFaceClusterNormalHeaderView::kIdentifier, p));
    if (h && page_.client_) {
      // The persons snapshot may be null before a result exists; the header then shows 0 persons
      // beside the count of images in the queue.
      auto r = page_.client_->clusterImages();
      h->updateImagesCount(page_.client_->totalImageCountInQueue(), r ? static_cast<std::int64_t>(r->size()) : 0);
    }
    return h;
  }

  // Layout.
  std::optional<platform::LayoutSize> itemSize(platform::IndexPath p) const override {
    const auto l = page_.model_.layout(p.section);
    // The viewport's width excludes the vertical scroll bar, so the tiles are sized for the room
    // they really have. 800 stands in while there is no grid to ask.
    const double width = page_.grid_ ? page_.grid_->viewport()->width() : 800;
    return platform::LayoutSize{KyPeoplePageModel::itemWidth(l, width),
                                KyPeoplePageModel::itemHeight(l, width, kHeightToWidth)};
  }
  std::optional<platform::EdgeInsets> insetForSection(int s) const override {
    const auto l = page_.model_.layout(s);
    platform::EdgeInsets e;
    e.top = l.insetTop;
    e.left = l.insetLeft;
    e.bottom = l.insetBottom;
    e.right = l.insetRight;
    return e;
  }
  std::optional<double> minimumLineSpacing(int s) const override { return page_.model_.layout(s).lineSpacing; }
  std::optional<double> minimumInteritemSpacing(int s) const override {
    return page_.model_.layout(s).interItemSpacing;
  }
  std::optional<platform::LayoutSize> headerSize(int s) const override {
    const auto l = page_.model_.layout(s);
    return platform::LayoutSize{l.headerWidth, l.headerHeight};
  }

  // Selection and clicks. While choosing, only persons are checked (a select-all leaves the group row alone).
  std::set<platform::IndexPath> shouldSelectItems(platform::CollectionView&,
                                                  std::set<platform::IndexPath> proposed) override {
    // Outside the choosing mode a proposed selection passes unchanged; the filter below works just
    // for the checks.
    if (!page_.checkMode_.isOn()) return proposed;
    std::vector<KyIndexPath> v;
    for (auto p : proposed) v.push_back(fromPath(p));
    std::set<platform::IndexPath> out;
    for (auto p : KyFigureCheckMode::checkable(page_.model_, v)) out.insert(toPath(p));
    return out;
  }
  void didSelectItems(platform::CollectionView& view, const std::set<platform::IndexPath>& paths) override {
    // One click on the new-group tile asks for the group's persons; the tile stays unselected.
    if (!page_.checkMode_.isOn() && paths.size() == 1 &&
        page_.model_.itemKind(fromPath(*paths.begin())) == KyPeopleItemKind::NewGroup) {
      // Deselected before the sheet is opened on a later turn, so neither the sheet's opening nor
      // a later command finds the new-group tile among the selected items.
      view.deselectItems(paths);
      QTimer::singleShot(0, &page_, [page = &page_] { page->openNewGroup(); });
      return;
    }
    std::vector<KyIndexPath> selected;
    for (auto p : paths) selected.push_back(fromPath(p));
    // A true answer from selectItems means the model shows something else now, as after the "more"
    // tile was unfolded, and calls for a reload. A plain selection leaves the grid as it is.
    if (page_.model_.selectItems(selected)) view.reloadData();
  }
  void didDoubleClickItem(platform::CollectionView&, platform::IndexPath p) override {
    if (!page_.nav_.acceptsDoubleClick()) return;
    page_.openPerson(fromPath(p));
  }

  // Drag and drop of persons.
  bool canDragItems(platform::CollectionView&, const std::set<platform::IndexPath>& paths) override {
    if (page_.checkMode_.isOn()) return false;  // choosing moves no person
    std::vector<KyIndexPath> v;
    for (auto p : paths) v.push_back(fromPath(p));
    // Starts the drag in the model. From here until endDrag, draggedIndex() names the person being
    // moved, and the drop checks, the drop focus and the reorder all read it.
    return page_.model_.beginDrag(v);
  }
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, platform::IndexPath p) override {
    // The text makes the drag match the type the grid is registered for. acceptDrop takes the
    // person from draggedIndex() and does not parse this number.
    return platform::PasteboardItem::string(std::to_string(p.item));
  }
  void draggingSessionEnded(platform::CollectionView&, unsigned) override {
    // Clearing the focus puts the selection back on the dragged person, which it looks up through
    // draggedIndex(). It therefore has to run before endDrag ends the drag in the model.
    page_.setDropFocus(std::nullopt);
    page_.model_.endDrag();
  }
  unsigned validateDrop(platform::CollectionView&, const platform::DropInfo& info, platform::IndexPath& p,
                        platform::CollectionDropPosition& position) override {
    if (!page_.fromOwnDrag(info.source)) {
      page_.setDropFocus(std::nullopt);
      return platform::kDragOperationNone;
    }
    auto& m = page_.model_;
    // Just a drop that would merge two persons gets the enlarged tile. Over other places the
    // page's own drag is still answered with Move, and acceptDrop works out on release whether
    // anything happens.
    const bool onPerson = position == platform::CollectionDropPosition::On && m.draggedIndex() &&
                          m.validPersonDrop(fromPath(p)) && m.itemKind(fromPath(p)) == KyPeopleItemKind::Person;
    page_.setDropFocus(onPerson ? std::optional<platform::IndexPath>(p) : std::nullopt);
    return platform::kDragOperationMove;
  }
  void draggingExited(platform::CollectionView&) override { page_.setDropFocus(std::nullopt); }
  bool acceptDrop(platform::CollectionView& view, const platform::DropInfo& info, platform::IndexPath p,
                  platform::CollectionDropPosition position) override {
    // The enlarged tile is put back and the focus reset by hand. setDropFocus would also change
    // the grid's selection, which is not wanted in the middle of a drop.
    page_.releaseFocusScale();
    page_.dropFocus_.reset();
    auto& m = page_.model_;
    // Dropped on another person: the merge is confirmed in a sheet first.
    if (position == platform::CollectionDropPosition::On && page_.fromOwnDrag(info.source) && m.draggedIndex() &&
        m.validPersonDrop(fromPath(p)) && m.itemKind(fromPath(p)) == KyPeopleItemKind::Person) {
      // Copied out before endDrag, because the merge sheet still needs the index afterwards. A
      // person dropped on its own tile ends the drag as handled without opening a sheet.
      const auto dragged = *m.draggedIndex();
      m.endDrag();
      if (!(dragged == fromPath(p))) page_.mergeTwoFiguresWithDragAndDrop(dragged, fromPath(p));
      return true;
    }
    const auto rule = m.dropRule(fromPath(p), page_.fromOwnDrag(info.source));
    using R = KyPeoplePageModel::DropRule;
    // These rules share one path: applyReorder moves the person in the page model, whether within
    // a section or between the two. The reload below runs even if it refuses, so the tiles settle
    // back into the model's order.
    if (rule == R::ReorderOthers || rule == R::ReorderTop || rule == R::MoveBetween) {
      if (m.applyReorder(*m.draggedIndex(), fromPath(p))) {
        auto& manager = KyFigureModelManager::figureModelManager();
        if (auto top = manager.groupModelAtIndex(0)) {
          // The reorder has changed just the page model so far. The manager keeps the pinned
          // persons in group 0, so they are written back there before saving; otherwise the next
          // configFromManager would bring the old order back.
          top->updateFigureItems(m.topPersons());
          manager.updateFamiliarImages();
          manager.saveFigureGroupModelsToDB(true);
        }
      }
      view.reloadData();
    } else if (rule == R::JoinGroup) {
      if (auto index = m.joinGroupIndex(fromPath(p))) {
        auto& manager = KyFigureModelManager::figureModelManager();
        auto person = m.figureAt(*m.draggedIndex());
        // Index 0 means a new group holding just the dragged person; a higher one names an
        // existing group. Dropped on index 2, the person joins the manager's group 2, and if that
        // group is gone nobody is added.
        if (*index == 0) {
          auto group = std::make_shared<KyFigureGroupModel>();
          group->addFigureItem(person);
          manager.addGroupModel(group);
        } else if (auto group = manager.groupModelAtIndex(*index)) {
          group->addFigureItem(person);
        }
        manager.saveFigureGroupModelsToDB(false);
        // The grid takes its number of group tiles from the page model, so the count is brought up
        // to date before the reload, or a new group would have no tile.
        m.setFigureGroupCount(static_cast<std::int64_t>(manager.groupModels().size()));
        view.reloadData();
      }
    }
    // Reached by the reorder and group rules and by drops that match no rule, so the model does
    // not keep a dragged person after the drop.
    m.endDrag();
    return true;
  }

  QMenu* menuForItem(platform::CollectionView& view, platform::IndexPath p) override {
    auto& m = page_.model_;
    if (m.itemKind(fromPath(p)) == KyPeopleItemKind::FigureGroup) {
      auto* tile = dynamic_cast<KyFigureGroupItemVC*>(view.itemAtIndexPath(p));
      return tile ? tile->menu() : nullptr;
    }
    // Without a person, or while a sheet is open, there is no menu at all, since its commands
    // could change lists the sheet is working on.
    if (m.itemKind(fromPath(p)) != KyPeopleItemKind::Person || page_.sheetShown()) return nullptr;
    auto person = m.figureAt(fromPath(p));
    if (!person) return nullptr;
    // The actions capture this copy of the selection and not the view's live one, so a command
    // works on the persons that were selected when the menu was built.
    std::vector<KyIndexPath> selected;
    for (auto s : view.selectionIndexPaths()) selected.push_back(fromPath(s));
    const bool pinned = fromPath(p).section == 1 || m.displayMode() == KyPeoplePageModel::kFamiliarMode;
    const auto state = KyPersonMenuState::compute(pinned, selected.size(),
                                                  page_.client_ ? page_.client_->state() : 0, page_.sheetShown());
    // The grid gets a raw pointer, so the menu stays owned here until the next one replaces it.
    // That replacement destroys the old menu together with its actions.
    menu_ = std::make_unique<QMenu>();
    menu_->addAction("打开", &page_, [this, p] { page_.openPerson(fromPath(p)); });
    // A command that does not apply is left out, while one that applies but cannot run now is
    // added disabled. Both answers come from the same KyPersonMenuState, computed once for the
    // whole menu.
    auto add = [&](const char* title, bool shown, std::function<void()> run) {
      if (!shown) return;
      auto* a = menu_->addAction(title, &page_, std::move(run));
      a->setEnabled(state.commandsEnabled);
    };
    add("添加到常用人物", state.addFamiliarShown, [this, selected, p] { page_.togglePinned(selected, fromPath(p), true); });
    add("从常用人物移除", state.removeFamiliarShown, [this, selected, p] { page_.togglePinned(selected, fromPath(p), false); });
    add("合并人物", true, [this, selected, p] { page_.openMerge(selected, fromPath(p)); });
    if (state.createAlbumShown) {
      auto* album = menu_->addAction("创建人物相册", &page_, [this, person] { page_.openCreateAlbum(person); });
      // An album needs at least one image, so this action has a condition on top of the common one
      // and does not go through add.
      album->setEnabled(state.commandsEnabled && !person->imageModelList().empty());
    }
    add("创建人物分组", state.createCircleShown, [this, selected, p] {
      KyPeopleCommands::createFigureGroup(page_.model_, selected, fromPath(p));
      page_.reloadKeepingChecks();
    });
    return menu_.get();
  }

  // The figure-group tiles' requests.
  void onOpenGroupModel(const std::shared_ptr<KyFigureGroupModel>& group) override { page_.openFigureGroup(group); }
  void onNeedAddFigureItem(const std::shared_ptr<KyFigureGroupModel>&) override {}
  void onRemoveGroupModel(const std::shared_ptr<KyFigureGroupModel>& group) override { page_.removeFigureGroup(group); }
  void onShowSmartCircleBubble(const std::shared_ptr<KyFigureGroupModel>&, const QRect& itemInGrid) override {
    page_.showSmartCircleBubble(itemInGrid);
  }
  bool invalidMenuItem() override { return page_.sheetShown(); }

  // The page shows persons, not files.
  // The arrow keys move over the tiles but never onto the "more" tile (item 29 once the list is shown whole is a
  // person like the others).
  bool canItemViewSelectedInIndexPath(platform::IndexPath p) override {
    const auto kind = page_.model_.itemKind(fromPath(p));
    return kind != KyPeopleItemKind::None && kind != KyPeopleItemKind::More;
  }
  void copySelectionIndexPathsItems() override {}  // nothing selected names an image: the clipboard stays
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath) override { return std::nullopt; }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath) override { return std::nullopt; }

 private:
  KyFaceClusterViewController& page_;
  std::unique_ptr<QMenu> menu_;
};

// Builds the band, the grid and the focus frame, connects the buttons, then observes the client
// and fills the page for the first time. updateDisplayMode has to stay near the end: the rebuild
// it starts touches the labels, the timer, the grid and the frame, all of which must exist by
// then.
KyFaceClusterViewController::KyFaceClusterViewController(std::shared_ptr<KyXPCConnectionFaceCluster> client,
                                                         bool familiar, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), nav_(familiar) {
  setObjectName("KyFaceClusterViewController");
  // The page covers whatever the page area held before (the folder grid and its headers).
  setAutoFillBackground(true);
  titleDelegate_ = std::make_shared<PeopleTitleDelegate>(*this);
  avatarQueue_ = std::make_unique<platform::OperationQueue>("figureProcessQueue");
  // At most four avatar crops run side by side. The tiles share this queue, and the destructor
  // waits for it.
  avatarQueue_->setMaxConcurrentOperationCount(4);
  gridImpl_ = std::make_unique<Grid>(*this);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  // The band above the grid: the progress box over the row of the done text and the page's buttons. Its height is
  // the grid's distance from the page's top, which the analysis state sets.
  stateBand_ = new QWidget(this);
  stateBand_->setObjectName("faceClusterStateBand");
  stateBand_->setFixedHeight(kDoneTopOffset);
  auto* band = new QVBoxLayout(stateBand_);
  band->setContentsMargins(0, 0, 0, 0);
  band->setSpacing(0);
  progressBox_ = new QWidget(stateBand_);
  progressBox_->setObjectName("faceClusterProgressBox");
  auto* pl = new QVBoxLayout(progressBox_);
  pl->setContentsMargins(45, 6, 45, 2);
  pl->setSpacing(2);
  auto* overall = new QHBoxLayout;
  auto* chunk = new QHBoxLayout;
  // The upper row shows the whole analysis, the lower one the current group of images.
  // updateFaceClusterControlState fills both when the state changes, and onProgressTick refreshes
  // them in between.
  stateLabel_ = new QLabel(progressBox_);
  stateLabel_->setObjectName("faceClusterProgressLabel");
  descLabel_ = new QLabel(progressBox_);
  descLabel_->setObjectName("faceClusterDescLabel");
  progress_ = new KyThinProgressIndicator(progressBox_);
  progress_->setObjectName("faceClusterProgressIndicator");
  progress_->setFixedHeight(4);
  progress_->setAnimated(true);
  progress_->setAnimationDuration(0.5);
  groupProgress_ = new KyThinProgressIndicator(progressBox_);
  groupProgress_->setObjectName("faceClusterGroupProgressIndicator");
  groupProgress_->setFixedSize(120, 4);
  for (auto* bar : {progress_, groupProgress_}) {
    bar->setBorderColor(KyColor::colorWithRed(229, 229, 229, 1));
    bar->setProgressColor(KyColor::colorWithRed(0, 124, 247, 1));
  }
  pauseResume_ = new QPushButton(progressBox_);
  pauseResume_->setObjectName("faceClusterPauseResumeButon");
  faqButton_ = new QPushButton("关于智能检索人物", progressBox_);
  faqButton_->setObjectName("faceClusterFAQButton");
  faqButton_->setFlat(true);
  faqButton_->setCursor(Qt::PointingHandCursor);
  faqButton_->setFont(KyFont::systemFont(11));
  faqButton_->setStyleSheet("QPushButton { color: rgb(153, 153, 157); border: none; text-align: right; }");
  overall->addWidget(stateLabel_);
  overall->addWidget(progress_, 1);
  overall->addWidget(pauseResume_);
  chunk->addWidget(descLabel_);
  chunk->addWidget(groupProgress_);
  chunk->addStretch(1);
  chunk->addWidget(faqButton_);
  pl->addLayout(overall);
  pl->addLayout(chunk);
  tick_ = new QTimer(this);
  tick_->setInterval(kTickMs);
  QObject::connect(tick_, &QTimer::timeout, this, [this] { onProgressTick(); });
  doneLabel_ = new QLabel(this);
  queryButton_ = new QPushButton("查找合照", this);
  queryButton_->setObjectName("queryGroupPhotoButton");
  chooseLabel_ = new QLabel(this);
  chooseLabel_->setObjectName("chooseLabel");
  chooseLabel_->hide();
  chooseButton_ = new QPushButton("选择", this);
  chooseButton_->setObjectName("chooseButton");
  chooseButton_->hide();
  auto* top = new QHBoxLayout;
  top->setContentsMargins(45, 8, 45, 0);
  familiarCountLabel_ = new QLabel(this);
  familiarCountLabel_->setObjectName("familiarCountLabel");
  familiarCountLabel_->setFont(KyFont::systemFont(14));
  familiarCountLabel_->hide();
  top->addWidget(familiarCountLabel_);
  top->addWidget(doneLabel_, 1);
  top->addStretch(1);  // keeps the buttons at their own width while the done text is hidden (analysis running)
  top->addWidget(chooseLabel_);
  top->addWidget(chooseButton_);
  top->addWidget(queryButton_);
  auto* empty = new QLabel("没有找到人物", this);
  empty->setAlignment(Qt::AlignCenter);
  emptyBox_ = empty;
  enableButton_ = new QPushButton("开始检索人物", this);
  enableButton_->setObjectName("enableButton");
  enableButton_->setStyleSheet("background: #0076FF; color: white; font-size: 20px; padding: 8px 24px;");
  // The picture of a page without persons yet (before the search is turned on, or while it found nobody).
  auto* picture = new QLabel(this);
  picture->setObjectName("peoplePicture");
  picture->setAlignment(Qt::AlignCenter);
  picture->setContentsMargins(0, 40, 0, 16);
  root->addWidget(picture, 0, Qt::AlignCenter);
  // The scanning face while analysis runs and nobody is known yet.
  progressView_ = new KyFaceClusterProgressIndicator(this);
  progressView_->hide();
  progressLabelView_ = new QLabel("正在智能检索人物…", this);
  progressLabelView_->setObjectName("progressLabelView");
  progressLabelView_->setStyleSheet("color: #939393;");
  progressLabelView_->hide();
  root->addWidget(progressView_, 0, Qt::AlignCenter);
  root->addWidget(progressLabelView_, 0, Qt::AlignCenter);
  root->addWidget(enableButton_, 0, Qt::AlignCenter);
  band->addWidget(progressBox_);
  band->addLayout(top);
  band->addStretch(1);
  root->addWidget(stateBand_);
  root->addWidget(emptyBox_);
  // The band above the grid is a drop target of its own: a dragged person carried up there brings the grid back to
  // its first group, so the group tiles can be reached from far down the list.
  stateBand_->setAcceptDrops(true);
  stateBand_->installEventFilter(this);

  grid_ = new KyCollectionView(this);
  auto layout = std::make_unique<platform::CollectionViewLeftAlignedLayout>();
  layout->setDelegate(gridImpl_.get());
  grid_->setCollectionViewLayout(std::move(layout));
  grid_->registerItem(kPersonId, [] { return new KyFigureItemVC; });
  grid_->registerItem(kMoreId, [] { return new KyFaceClusterMoreItem; });
  grid_->registerItem(kNewGroupId, [] { return new KyTextTile; });
  grid_->registerItem(kGroupId, [] { return new KyFigureGroupItemVC; });
  grid_->registerSupplementaryView(platform::kCollectionElementKindInterItemGapIndicator, kGapId,
                                   [] { return new KyFaceClusterItemGapView; });
  grid_->registerSupplementaryView(platform::kCollectionElementKindSectionHeader,
                                   KyFaceClusterNormalHeaderView::kIdentifier,
                                   [] { return new KyFaceClusterNormalHeaderView; });
  grid_->registerSupplementaryView(platform::kCollectionElementKindSectionHeader,
                                   KyFaceClusterFamiliarHeaderView::kIdentifier,
                                   [] { return new KyFaceClusterFamiliarHeaderView; });
  grid_->setDataSource(gridImpl_.get());
  grid_->setDelegate(gridImpl_.get());
  grid_->setSelectable(true);
  grid_->setAllowsMultipleSelection(true);
  // A dragged person carries its item number as plain text; the grid takes such drops (the page itself decides
  // what a drop does, and only for its own drags).
  grid_->setDraggingSourceOperationMask(platform::kDragOperationCopy, true);
  grid_->setDraggingSourceOperationMask(platform::kDragOperationCopy, false);
  grid_->registerForDraggedTypes({"text/plain"});
  root->addWidget(grid_, 1);
  // The choosing mode takes the grid's clicks and Escape before the grid does.
  grid_->viewport()->installEventFilter(this);
  grid_->installEventFilter(this);
  // The observer keeps the chosen count and the button in step with the selection. Its token is
  // kept because the destructor has to take the observer off while the grid still exists.
  selectionToken_ =
      grid_->addSelectionObserver([this](const std::set<platform::IndexPath>&) { updateChooseControls(); });
  // The choosing mode's focus frame: drawn over the framed person's tile, following the grid as it scrolls.
  focusFrame_ = new QFrame(grid_->viewport());
  focusFrame_->setObjectName("chooseFocusFrame");
  focusFrame_->setAttribute(Qt::WA_TransparentForMouseEvents);
  focusFrame_->setStyleSheet("#chooseFocusFrame { border: 2px solid rgba(0, 144, 255, 150); border-radius: 8px;"
                             " background: transparent; }");
  focusFrame_->hide();
  QObject::connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateFocusFrame(); });
  QObject::connect(chooseButton_, &QPushButton::clicked, this, [this] {
    // The keys go to the grid at once, whether choosing starts or ends.
    setCheckBoxMode(!checkMode_.isOn());
    grid_->setFocus(Qt::OtherFocusReason);
  });

  QObject::connect(pauseResume_, &QPushButton::clicked, this, [this] {
    // The labels follow when the new state arrives.
    if (!client_) return;
    // State 2 is suspended and state 3 resumed. In any other state a click does nothing, so a late
    // click on a button that is about to change does no harm to the run.
    if (client_->state() == 2) {
      client_->suspendFaceCluster();
      KyReportManager::reportManager().reportWithProtocol(9200, 606);
    } else if (client_->state() == 3) {
      client_->resumeFaceCluster();
      KyReportManager::reportManager().reportWithProtocol(9200, 607);
    }
  });
  QObject::connect(faqButton_, &QPushButton::clicked, this, [] {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    std::string url = defaults.stringForKey(kHelpURLKey).value_or(std::string());
    if (url.empty()) url = kDefaultHelpURL;
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  });
  QObject::connect(enableButton_, &QPushButton::clicked, this, [this] {
    // Turning analysis on: the setting, the announcement, then the client starts.
    KySetting::sharedInstance().setFaceClusterEnabled(true);
    platform::NotificationCenter::defaultCenter().post("Ky_FaceClusterEnableNotification");
    model_.setAnalysisEnabled(true);
    if (client_) client_->startFaceClusterIfFileSystemLoaded();
    // Reads the stored setting again, so the setting above has to be written first; otherwise this
    // call would show the enable button once more and hide the progress box. It can also return
    // early for a state to be left as it is, which is why both widgets are set again below.
    updateFaceClusterControlState();
    enableButton_->hide();
    progressBox_->show();  // with its last texts until the first state arrives
    KyReportManager::reportManager().reportWithProtocol(9200, 605);
  });
  QObject::connect(queryButton_, &QPushButton::clicked, this, [this] {
    // nav_.open comes last in the test because it moves the navigation to the child page. Without
    // a seam to open one, the page would otherwise count as covered by a child that never appears.
    if (!seams_.openGroupQuery || !nav_.open(KyPeoplePageNavigation::Child::Query)) return;
    willOpenChild();
    grid_->setKeyEventEnabled(false);
    seams_.openGroupQuery();
  });

  if (client_) {
    // The destructor removes the observers by their place in tokens_: 0 state, 1 persons, 2 data
    // repair, 3 pending. A new observer goes after these and needs a removal of its own.
    tokens_.push_back(client_->stateObservable().addObserver([this](const std::int64_t& state) {
      // Names are editable exactly while the analysis is done, also on tiles bound before it ended.
      for (auto* item : grid_->visibleItems()) {
        if (auto* tile = dynamic_cast<KyFigureItemVC*>(item)) tile->setNameEditable(state == KyPeoplePageModel::kDoneState);
      }
      // The familiar page does not follow state changes here; its controls are brought up to date
      // with each rebuild of the lists.
      if (model_.displayMode() == KyPeoplePageModel::kPersonListMode) updateFaceClusterControlState();
    }));
    tokens_.push_back(client_->clusterImagesObservable().addObserver(
        [this](const KyXPCConnectionFaceCluster::PersonsSnapshot&) { configFaceClusterImageModels(); }));
    tokens_.push_back(client_->isNeedFixDataObservable().addObserver([this](const bool&) {
      // Queued to the page's own thread, and out of the observer call, before an alert is put up.
      // Qt drops the queued call if the page is destroyed first.
      QMetaObject::invokeMethod(this, [this] { showFixDataAlert(); }, Qt::QueuedConnection);
    }));
    // The service waits for the file system or prepares its data: may come from the client's own threads.
    tokens_.push_back(client_->isPendingObservable().addObserver([this](const bool&) {
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (model_.displayMode() == KyPeoplePageModel::kPersonListMode) updateFaceClusterControlState();
          },
          Qt::QueuedConnection);
    }));
  }
  // Set ahead of updateDisplayMode, because the rebuild in there reloads the grid before
  // updateFaceClusterControlState gets to set the flag again.
  model_.setAnalysisEnabled(KySetting::sharedInstance().faceClusterEnabled());
  updateDisplayMode(familiar ? KyPeoplePageModel::kFamiliarMode : KyPeoplePageModel::kPersonListMode);
  QMetaObject::invokeMethod(this, [this] { showFixDataAlert(); }, Qt::QueuedConnection);  // once in a window
  KyReportManager::reportManager().reportWithProtocol(
      9200, 617, static_cast<std::int64_t>(KyFigureModelManager::figureModelManager().groupModels().size()));
}

KyFaceClusterViewController::~KyFaceClusterViewController() {
  // The grid outlives this object's members by a moment (it is a child widget): nothing may call back.
  grid_->removeSelectionObserver(selectionToken_);
  grid_->viewport()->removeEventFilter(this);
  grid_->removeEventFilter(this);
  // The timer is a child widget's equal and would live until the base class destructor runs, so it
  // is stopped here, while the objects its tick uses still exist.
  stopUpdateFaceClusterProgress();
  if (client_) {
    client_->stateObservable().removeObserver(tokens_[0]);
    client_->clusterImagesObservable().removeObserver(tokens_[1]);
    client_->isNeedFixDataObservable().removeObserver(tokens_[2]);
    client_->isPendingObservable().removeObserver(tokens_[3]);
  }
  // Cancelling takes care of crops that have not started; the wait is for those already running.
  // After it no operation of the queue works on while the members are destroyed.
  avatarQueue_->cancelAllOperations();
  avatarQueue_->waitUntilAllOperationsAreFinished();
}

// The full rebuild, run after a rename, a merge, a group change, a switch of mode or a new set of
// persons. The manager refreshes its models first, then the page model copies them, then the grid
// reloads, so each step reads what the one before has finished.
void KyFaceClusterViewController::configFaceClusterImageModels() {
  auto& manager = KyFigureModelManager::figureModelManager();
  manager.configModels();
  // The checks are paths into the old lists, so the persons behind them must be noted before
  // configFromManager replaces those lists. restoreChecks finds the same persons again after the
  // reload, wherever they stand then.
  if (checkMode_.isOn()) checkMode_.remember(model_, checkedPaths());
  model_.configFromManager(manager);
  model_.setClientState(client_ ? client_->state() : 0);
  grid_->reloadData();
  restoreChecks();
  updateChooseControls();
  updateFaceClusterControlState();
  postToolbarTitle();
}

void KyFaceClusterViewController::showFixDataAlert() {
  // Shown at most once a run; a refusal leaves the key unset, so the offer comes back in a later run.
  static bool offered = false;
  // The static flag is shared by all pages of the run. It is set only after the tests have passed,
  // so a call made while the window is hidden uses nothing up and a later one can still show the
  // alert.
  if (offered || !client_ || !window()->isVisible()) return;
  const auto done = KyDatabaseManager::sharedDB().objectForKey(kFixDataDoneKey);
  // The stored value counts as done in either form, as a true boolean or as a number other than 0.
  if (done.boolValue(false) || done.int64Value(0) != 0) return;
  if (!client_->isNeedFixData()) return;
  offered = true;
  // The callback holds its own reference to the client, so answering the alert works even if the
  // page has gone in the meantime.
  KyAlert::showFixFaceClusterDataAlertOwner(this, [client = client_](int response) {
    if (response != 1000) return;
    client->cleanFaceClusterResultFinish([] {});
    KyDatabaseManager::sharedDB().setObject(true, kFixDataDoneKey);
  });
}

void KyFaceClusterViewController::postToolbarTitle() {
  // A rebuild under a child page leaves the child's title (and its back button) on the toolbar.
  if (!nav_.postsToolbarTitle(model_.displayMode())) return;
  if (model_.displayMode() != KyPeoplePageModel::kFamiliarMode && !grid_->keyEventEnabled()) return;  // a sheet
  auto title = std::make_shared<KyToolbarTitle>();
  // With this delegate attached, the toolbar's back button ends in gobackToList.
  title->delegate = titleDelegate_;
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

// Collects the client's numbers, lets KyFaceClusterStateDisplay work out what to show and applies
// the result. Fields of that result that are not set leave their widget with its last content. The
// tick is stopped first and runs again only if the new state asks for it.
void KyFaceClusterViewController::updateFaceClusterControlState() {
  stopUpdateFaceClusterProgress();
  KyFaceClusterStateInput in;
  if (client_) {
    in.state = client_->state();
    in.isPending = client_->isPending();
    // Loading is asked for only when the client is not pending, so the two flags are never both
    // true and the display has one reason for the wait.
    in.isLoading = !in.isPending && KyFSManager::sharedManager().isLoading();
    auto r = client_->clusterImages();
    in.persons = r ? static_cast<std::int64_t>(r->size()) : 0;
    in.totalImages = client_->totalImageCountInQueue();
    in.analysedImages = client_->extractedImageCountInQueue();
  }
  in.familiarMode = model_.displayMode() == KyPeoplePageModel::kFamiliarMode;
  model_.setClientState(in.state);
  const auto d = KyFaceClusterStateDisplay::compute(in);
  if (d.leaveAsIs) return;
  progressBox_->setVisible(!d.progressBoxHidden);
  doneLabel_->setVisible(!d.doneBoxHidden);
  if (d.doneDescLabel) doneLabel_->setText(QString::fromStdString(*d.doneDescLabel));
  stateLabel_->setText(QString::fromStdString(d.progressLabel.value_or(KyFaceClusterStateDisplay::stringForState(in))));
  if (d.descLabel) descLabel_->setText(QString::fromStdString(*d.descLabel));
  if (d.pauseResumeTitle) pauseResume_->setText(QString::fromStdString(*d.pauseResumeTitle));
  pauseResume_->setVisible(d.pauseResumeTitle.has_value());
  if (d.progressPercent) progress_->setProgress(*d.progressPercent);
  if (d.gridTopOffset) stateBand_->setFixedHeight(static_cast<int>(*d.gridTopOffset));
  // The first tick runs inside this call and writes newer texts and percentages, so it has to come
  // after the general ones set above.
  if (d.startTick) startUpdateFaceClusterProgress();
  const bool enabled = KySetting::sharedInstance().faceClusterEnabled();
  model_.setAnalysisEnabled(enabled);
  enableButton_->setVisible(!enabled);
  // A disabled setting overrides what the state asked for. It stands after the general setVisible
  // calls, which would otherwise show the box again.
  if (!enabled) progressBox_->setVisible(false);
  emptyBox_->setVisible(!model_.checkHaveFaces());
  if (d.showAnimation) showProgressAnimation(*d.showAnimation && enabled);
  // isVisible() is false as long as the page itself is not on screen, even for an indicator just
  // told to show. A scan requested in this very call is therefore also read from the computed
  // state.
  const bool scanning = progressView_->isVisible() || (d.showAnimation && *d.showAnimation && enabled);
  if (scanning) emptyBox_->hide();
  if (auto* picture = findChild<QLabel*>("peoplePicture")) {
    // The picture fills a page without persons and also one with the search turned off. With the
    // search on, no faces and no scan running it shows; as soon as the scan starts, the animation
    // takes its place.
    const bool shown = !scanning && (!enabled || !model_.checkHaveFaces());
    if (shown) picture->setPixmap(QPixmap::fromImage(KyImages::imageNamed("face_icon_none", QSize(), KyUtils::isDarkMode())));
    picture->setVisible(shown);
  }
  // The header over the persons follows the counts without a reload of the grid.
  for (int section : {1, 2})
    if (auto* h = dynamic_cast<KyFaceClusterNormalHeaderView*>(
            grid_->supplementaryView(platform::kCollectionElementKindSectionHeader, {section, 0})))
      h->updateImagesCount(in.totalImages, in.persons);
  // The familiar page says how many familiar persons there are.
  familiarCountLabel_->setVisible(in.familiarMode);
  if (in.familiarMode) familiarCountLabel_->setText(QStringLiteral("%1 人").arg(model_.familiarPersons().size()));
  // The query button shows only where a query page can open.
  queryButton_->setVisible(enabled && model_.checkHaveFaces() && !in.familiarMode && static_cast<bool>(seams_.openGroupQuery));
}

// Turning the animation on also hides the text that nobody was found, as both would claim the same
// empty page. Turning it off leaves that text to the caller, who knows whether there are persons.
void KyFaceClusterViewController::showProgressAnimation(bool show) {
  progressView_->setVisible(show);
  progressLabelView_->setVisible(show);
  if (show) {
    progressView_->startAnimation();
    emptyBox_->hide();
  } else {
    progressView_->stopAnimation();
  }
}

void KyFaceClusterViewController::startUpdateFaceClusterProgress() {
  // Stopping a running timer sets tickCount_ back to 0, so the immediate tick counts as 1. With
  // 100 ms between ticks, the eleventh comes one second later.
  stopUpdateFaceClusterProgress();
  tick_->start();
  onProgressTick();  // the first tick at once
}

void KyFaceClusterViewController::stopUpdateFaceClusterProgress() {
  if (!tick_->isActive()) return;
  tick_->stop();
  tickCount_ = 0;
}

// Refreshes the texts and bars from the tick count and the two image counts. An overall percentage
// or label that is not set keeps the last one shown, while the group bar is written on each tick.
void KyFaceClusterViewController::onProgressTick() {
  if (!client_) return;
  ++tickCount_;
  const auto t = KyFaceClusterTick::compute(tickCount_, client_->extractedImageCountInQueue(),
                                            client_->totalImageCountInQueue());
  descLabel_->setText(QString::fromStdString(t.descLabel));
  if (t.hidePauseResume) pauseResume_->hide();
  groupProgress_->setProgress(t.groupPercent);
  if (t.overallPercent) progress_->setProgress(*t.overallPercent);
  if (t.progressLabel) stateLabel_->setText(QString::fromStdString(*t.progressLabel));
}

void KyFaceClusterViewController::faceClusterProgressAlertNotification() {
  KyToastCustomView::kyToastView().showToastWithTitle("人脸聚合正在计算中, 不能进行操作.", this);
}

int KyFaceClusterViewController::gridTopOffset() const { return stateBand_->height(); }
bool KyFaceClusterViewController::isProgressTicking() const { return tick_->isActive(); }

void KyFaceClusterViewController::updateDisplayMode(std::int64_t mode) {
  // Choosing ends while the model is still in the old mode, so the rebuild below neither remembers
  // nor restores checks that belong to the other list.
  setCheckBoxMode(false);
  model_.setDisplayMode(mode);
  configFaceClusterImageModels();
}

void KyFaceClusterViewController::gobackToList() {
  // The navigation goes back first, because keyEventEnabled here and gridShown during the rebuild
  // already have to describe the list and not the child page just left.
  const auto mode = nav_.returnToList();
  grid_->setKeyEventEnabled(nav_.keyEventEnabled());
  grid_->setVisible(true);
  queryButton_->setEnabled(true);
  updateDisplayMode(mode);
}

bool KyFaceClusterViewController::sheetShown() const {
  // Tested by visibility, not by the pointers alone: the sheet for removing a group is kept and
  // reused after it was hidden, and a finished merge sheet stays until the next one replaces it.
  return (mergeSheet_ && mergeSheet_->isVisible()) || (dragMergeSheet_ && dragMergeSheet_->isVisible()) ||
         (removeGroupSheet_ && removeGroupSheet_->isVisible()) || (albumSheet_ && albumSheet_->isVisible());
}

KyCreateAlbumHInt* KyFaceClusterViewController::openCreateAlbum(const std::shared_ptr<KyFigureItemModel>& person) {
  if (!person || sheetShown()) return nullptr;
  auto* sheet = new KyCreateAlbumHInt(this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setPersonModel(person);
  albumSheet_ = sheet;
  sheet->open();
  return sheet;
}

KyMergeFaceVC* KyFaceClusterViewController::openNewGroup() {
  if (!client_ || sheetShown()) return nullptr;
  // The sheet of an earlier merge or new group is deleted together with its connections. On the
  // first call the pointer is null, and deleting that does nothing.
  delete mergeSheet_;
  mergeSheet_ = new KyMergeFaceVC(*client_, this);
  // The sheet adds the new group (of the chosen persons; it cannot confirm with none chosen).
  mergeSheet_->configGroupType();
  // Only an accepted sheet has changed the groups, so a cancelled one causes no rebuild.
  QObject::connect(mergeSheet_, &QDialog::accepted, this, [this] { configFaceClusterImageModels(); });
  mergeSheet_->open();
  return mergeSheet_;
}

void KyFaceClusterViewController::openFigureGroup(const std::shared_ptr<KyFigureGroupModel>& group) {
  // Tested in the same order as for the query page: group and seam first, then nav_.open, which
  // changes the navigation state and may refuse.
  if (group && seams_.openFigureGroup && nav_.open(KyPeoplePageNavigation::Child::FigureGroup)) {
    willOpenChild();
    grid_->setKeyEventEnabled(false);
    seams_.openFigureGroup(group);
  }
}

KyRemoveFigureGroupVC* KyFaceClusterViewController::removeFigureGroup(const std::shared_ptr<KyFigureGroupModel>& group) {
  if (!group) return nullptr;
  if (!removeGroupSheet_) {
    // Made once and reused; a removal rebuilds the lists (the grid's group row loses the tile).
    removeGroupSheet_ = new KyRemoveFigureGroupVC([this] { configFaceClusterImageModels(); }, this);
    removeGroupSheet_->onClose = [this] {
      removeGroupSheet_->hide();
      // Asks the navigation and does not simply pass true, because a child page may be holding the
      // keys when the sheet closes.
      grid_->setKeyEventEnabled(nav_.keyEventEnabled());
    };
  }
  grid_->setKeyEventEnabled(false);
  removeGroupSheet_->updateGroupModel(group);
  removeGroupSheet_->open();
  return removeGroupSheet_;
}

void KyFaceClusterViewController::showSmartCircleBubble(const QRect& itemInGrid) {
  if (!window() || !isVisible()) return;
  // Made at the first request and reused. Just its position is worked out anew each time, from the
  // tile's rectangle in the grid's viewport.
  if (!firstCircleBubble_)
    firstCircleBubble_ = std::make_unique<KyFigureItemNameBubble>(window(), KyFigureItemNameBubble::kSmartCircleBubble);
  firstCircleBubble_->configWindowFrame(KyFigureItemNameBubble::rectInWindowBase(grid_->viewport(), itemInGrid));
  firstCircleBubble_->showWindow();
}

KyFaceDragMergeVC* KyFaceClusterViewController::mergeTwoFiguresWithDragAndDrop(KyIndexPath dragged,
                                                                                KyIndexPath dropped) {
  // Both persons are fetched from the model before anything changes, and the sheet works with
  // these models and not with paths. If either path no longer names a person, no sheet opens.
  auto from = model_.figureAt(dragged);
  auto to = model_.figureAt(dropped);
  if (!from || !to) return nullptr;
  delete dragMergeSheet_;
  dragMergeSheet_ = new KyFaceDragMergeVC({from, to}, [this] { configFaceClusterImageModels(); }, this);
  dragMergeSheet_->open();
  grid_->reloadData();
  // Selected after the reload, so the selection lands on the new tiles and shows which of the two
  // persons was dragged.
  grid_->setSelectionIndexPaths({toPath(dragged)});
  return dragMergeSheet_;
}

void KyFaceClusterViewController::togglePinned(const std::vector<KyIndexPath>& selected, KyIndexPath clicked,
                                               bool pin) {
  // Pinning moves persons between sections, so a check at section 2, item 4 may belong at section
  // 1, item 0 afterwards. The persons are noted before the command and looked up again after the
  // reload.
  if (checkMode_.isOn()) checkMode_.remember(model_, checkedPaths());
  if (KyPeopleCommands::togglePinned(model_, selected, clicked, pin)) {
    grid_->reloadData();
    restoreChecks();
  }
}

KyMergeFaceVC* KyFaceClusterViewController::openMerge(const std::vector<KyIndexPath>& selected, KyIndexPath clicked) {
  auto target = model_.figureAt(clicked);
  if (!target || !client_) return nullptr;
  delete mergeSheet_;
  // mergeList turns the selection and the clicked person into the persons to merge, with the
  // clicked one passed separately as the target.
  mergeSheet_ = new KyMergeFaceVC(*client_, KyPeopleCommands::mergeList(model_, selected, clicked), target, this);
  QObject::connect(mergeSheet_, &QDialog::accepted, this, [this] { configFaceClusterImageModels(); });
  mergeSheet_->open();
  return mergeSheet_;
}

// Marks the person a drop would merge with, by selecting and enlarging its tile, and undoes the
// previous mark. It is called for each step of a drag, so an unchanged target returns at once;
// otherwise the tile would be measured and enlarged over and over.
void KyFaceClusterViewController::setDropFocus(std::optional<platform::IndexPath> target) {
  if (target == dropFocus_) return;
  const auto dragged = model_.draggedIndex();
  if (dropFocus_) {
    // The old tile gets its size back before the new one is measured, as there is just one stored
    // geometry for both.
    releaseFocusScale();
    if (dragged) grid_->setSelectionIndexPaths({toPath(*dragged)});
  }
  dropFocus_ = target;
  if (!target || !dragged) return;
  grid_->setSelectionIndexPaths({*target, toPath(*dragged)});
  // The dragged person's own tile is selected but not enlarged, since a drop on it merges nothing.
  if (fromPath(*target) == *dragged) return;
  if (QWidget* item = grid_->itemAtIndexPath(*target)) {
    scaledItem_ = item;
    scaledFrom_ = item->geometry();
    // Ten percent larger in whole pixels, about the same centre: 60 x 80 becomes 66 x 88, and a
    // width of 65 becomes 71. The original geometry is stored before this, and raise() keeps the
    // overlapping edge above the neighbours.
    const QSize grown(scaledFrom_.width() * 11 / 10, scaledFrom_.height() * 11 / 10);
    QRect r(QPoint(0, 0), grown);
    r.moveCenter(scaledFrom_.center());
    item->setGeometry(r);
    item->raise();
  }
}

void KyFaceClusterViewController::releaseFocusScale() {
  // scaledFrom_ means something only while scaledItem_ is set, so the pointer is cleared with it
  // and a second call does nothing.
  if (scaledItem_) scaledItem_->setGeometry(scaledFrom_);
  scaledItem_ = nullptr;
}

bool KyFaceClusterViewController::fromOwnDrag(const QWidget* source) const {
  // Qt gives no source widget for a drag from another program. For the page's own drag it may be
  // the grid or a widget inside it, hence the test for descendants.
  return source && (source == grid_ || grid_->isAncestorOf(source));
}

// Sends a double click or the menu's open command to what the tile stands for: unfold the list,
// open a group, ask for a new one, or show a person's images. The special tiles are handled first
// because figureAt has no person for them.
void KyFaceClusterViewController::openPerson(KyIndexPath p) {
  if (model_.itemKind(p) == KyPeopleItemKind::More) {
    model_.selectItems({p});
    reloadKeepingChecks();
    return;
  }
  if (model_.itemKind(p) == KyPeopleItemKind::FigureGroup) {
    openFigureGroup(KyFigureModelManager::figureModelManager().groupModelAtIndex(p.item));
    return;
  }
  if (model_.itemKind(p) == KyPeopleItemKind::NewGroup) {
    openNewGroup();
    return;
  }
  auto person = model_.figureAt(p);
  if (!person) return;
  // Reduced to the images that still exist. If none is left, the person page is not opened, rather
  // than shown empty.
  auto images = KyPeopleCommands::existingImages(person->imageModelList());
  // Without a person page to show them in, nothing opens (and the grid keeps its keys).
  if (images.empty() || !seams_.openPersonImages || !nav_.open(KyPeoplePageNavigation::Child::Person)) return;
  willOpenChild();
  grid_->setKeyEventEnabled(false);
  seams_.openPersonImages(images);
}

// Leaves the choosing mode before a child page covers the grid, as checks and focus frame have no
// use there and would still be active on the way back.
void KyFaceClusterViewController::willOpenChild() { setCheckBoxMode(false); }

std::vector<KyIndexPath> KyFaceClusterViewController::checkedPaths() const {
  std::vector<KyIndexPath> out;
  for (auto p : grid_->selectionIndexPaths()) out.push_back(fromPath(p));
  return out;
}

// Second half of the pair around a reload; it relies on a remember() made before the lists
// changed. The checks are set first, then the focus is looked up again, and the frame is drawn
// last from that focus.
void KyFaceClusterViewController::restoreChecks() {
  if (!checkMode_.isOn()) return;
  if (!KyFigureCheckMode::canEnter(model_, !nav_.gridShown())) {
    setCheckBoxMode(false);  // nobody left to choose
    return;
  }
  std::set<platform::IndexPath> again;
  for (auto p : checkMode_.restore(model_)) again.insert(toPath(p));
  grid_->setSelectionIndexPaths(again);
  checkMode_.restoreFocus(model_);
  updateFocusFrame();
}

// For changes that reorder or unfold the model already in place. configFaceClusterImageModels does
// the same around a full rebuild from the manager.
void KyFaceClusterViewController::reloadKeepingChecks() {
  if (checkMode_.isOn()) checkMode_.remember(model_, checkedPaths());
  grid_->reloadData();
  restoreChecks();
}

// Returns the mode actually in force, which can differ from the one asked for: entering is refused
// when there is nobody to choose or the grid is not shown. A call with the current mode changes
// nothing but still refreshes the controls and the frame.
bool KyFaceClusterViewController::setCheckBoxMode(bool on) {
  if (on != checkMode_.isOn()) {
    if (on) {
      if (!checkMode_.enter(model_, !nav_.gridShown())) return false;
      // Only persons are chosen: a figure group selected before stays out of the checks.
      std::set<platform::IndexPath> keep;
      for (auto p : KyFigureCheckMode::checkable(model_, checkedPaths())) keep.insert(toPath(p));
      // Set only if something was dropped, so the selection observer is not called for an
      // unchanged selection.
      if (keep != grid_->selectionIndexPaths()) grid_->setSelectionIndexPaths(keep);
    } else {
      checkMode_.leave();
    }
    // Reaches the tiles on screen now. Tiles made later get the same setting from checkMode_ in
    // itemForIndexPath.
    for (auto* item : grid_->visibleItems()) {
      if (auto* tile = dynamic_cast<KyFigureItemVC*>(item)) tile->setShowCheckBox(on);
    }
  }
  updateChooseControls();
  updateFocusFrame();
  return checkMode_.isOn();
}

std::optional<KyIndexPath> KyFaceClusterViewController::choosingFocus() const { return checkMode_.focus(); }

QWidget& KyFaceClusterViewController::choosingFocusFrame() { return *focusFrame_; }

void KyFaceClusterViewController::updateFocusFrame() {
  const auto focus = checkMode_.isOn() ? checkMode_.focus() : std::nullopt;
  // The rectangle is empty without a focus or without a laid-out tile, and the frame hides in both
  // cases.
  const QRect item = focus ? grid_->viewportRectForItem(toPath(*focus)) : QRect();
  if (item.isEmpty()) {
    focusFrame_->hide();
    return;
  }
  // Four pixels larger on each side, so the border lies around the tile and not on it: 60 x 80 at
  // (100, 50) is framed by 68 x 88 at (96, 46).
  focusFrame_->setGeometry(item.adjusted(-4, -4, 4, 4));
  focusFrame_->show();
  focusFrame_->raise();
}

// True means the key is used up, even when it had no effect, such as Space without a framed
// person. That keeps the grid from applying its own selection to it and losing the checks.
bool KyFaceClusterViewController::choosingKey(int key) {
  std::optional<KyFigureCheckMode::Move> move;
  switch (key) {
    case Qt::Key_Left: move = KyFigureCheckMode::Move::Left; break;
    case Qt::Key_Right: move = KyFigureCheckMode::Move::Right; break;
    case Qt::Key_Up: move = KyFigureCheckMode::Move::Up; break;
    case Qt::Key_Down: move = KyFigureCheckMode::Move::Down; break;
    case Qt::Key_Space: {
      // Checks or unchecks the framed person; the other checks stay.
      const auto focus = checkMode_.focus();
      if (!focus || checkMode_.click(model_, *focus) != KyFigureCheckMode::Click::Toggle) return true;
      const auto ip = toPath(*focus);
      if (grid_->selectionIndexPaths().count(ip)) grid_->deselectItems({ip});
      else grid_->selectItems({ip}, platform::CollectionScrollPosition::None);
      return true;
    }
    default: return false;
  }
  // Just the arrow cases leave the switch without returning, so move has a value here. The grid
  // scrolls to the new person first and the frame is placed afterwards, from the scrolled
  // position.
  if (auto focus = checkMode_.moveFocus(model_, *move, checkedPaths())) {
    grid_->scrollToItem(toPath(*focus), platform::CollectionScrollPosition::NearestEdge);
  }
  updateFocusFrame();
  return true;
}

void KyFaceClusterViewController::updateChooseControls() {
  const bool on = checkMode_.isOn();
  chooseButton_->setText(on ? "完成" : "选择");
  // While choosing is on the button stays visible even if it could not be entered again, as it is
  // then the way out.
  chooseButton_->setVisible(on || KyFigureCheckMode::canEnter(model_, !nav_.gridShown()));
  chooseLabel_->setVisible(on);
  if (on) {
    // Counted after the filter for persons, so a selected tile of another kind does not raise the
    // number shown.
    chooseLabel_->setText(QString::fromStdString(
        KyFigureCheckMode::summary(KyFigureCheckMode::checkable(model_, checkedPaths()).size())));
  }
}

// Tells the event filter what to do with the press: true uses it up, false lets it go on to the
// grid. A left press is always used up, because the grid would replace the checks with the one
// tile clicked.
bool KyFaceClusterViewController::choosingClick(QPoint viewportPoint, bool rightButton) {
  const auto ip = grid_->indexPathForItemAt(viewportPoint);
  if (rightButton) {
    // The menu acts on the checks: an unchecked person joins them instead of replacing them. Other tiles offer
    // no menu while choosing (their press would replace the checks).
    if (!ip || checkMode_.click(model_, fromPath(*ip)) != KyFigureCheckMode::Click::Toggle) return true;
    if (!grid_->selectionIndexPaths().count(*ip)) grid_->selectItems({*ip}, platform::CollectionScrollPosition::None);
    return false;  // the grid shows the menu
  }
  grid_->setFocus(Qt::MouseFocusReason);  // the grid keeps the keys the press would have given it
  if (!ip) return true;  // a click beside the tiles keeps the checks
  switch (checkMode_.click(model_, fromPath(*ip))) {
    case KyFigureCheckMode::Click::Toggle:
      if (grid_->selectionIndexPaths().count(*ip)) grid_->deselectItems({*ip});
      else grid_->selectItems({*ip}, platform::CollectionScrollPosition::None);
      checkMode_.setFocus(fromPath(*ip));  // the keys go on from the person clicked
      updateFocusFrame();
      break;
    case KyFigureCheckMode::Click::UnfoldMore:
      // Unfolding adds tiles and so needs a reload, with the checks carried across. If the model
      // reports no change, the grid is left alone.
      if (model_.selectItems({fromPath(*ip)})) reloadKeepingChecks();
      break;
    case KyFigureCheckMode::Click::Ignore:
      break;  // group tiles are not chosen, nor opened while choosing
  }
  return true;
}

// Handles two separate things: drags over the band, which work in any mode, and mouse and keys of
// the grid, which are taken over just while choosing is on. Returning true keeps an event from the
// watched widget.
bool KyFaceClusterViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == stateBand_) {
    const auto type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
      // Qt derives the enter and move events from QDropEvent, so one cast fits the three types
      // tested above.
      auto* drag = static_cast<QDropEvent*>(event);
      const QMimeData* data = drag->mimeData();
      if (!data || !(data->hasText() || data->hasFormat("image/png"))) return false;
      // Scrolls on entering only, not on each move, so the grid does not jump while the drag stays
      // over the band. An empty first section is skipped, as it has no item 0 to go to.
      if (type == QEvent::DragEnter && grid_->numberOfItemsInSection(0) > 0)
        grid_->scrollToItem({0, 0}, platform::CollectionScrollPosition::CenteredVertically);
      // Only the page's own drags are taken, and a drop here changes nothing: another program's drag is never told
      // that its data moved.
      if (fromOwnDrag(platform::dropInfoFromEvent(*drag, {}).source)) {
        drag->acceptProposedAction();
        return true;
      }
      // A foreign drag is refused but still counts as handled, so the band does not process it any
      // further.
      drag->ignore();
      return true;
    }
  }
  if (!checkMode_.isOn()) return QWidget::eventFilter(watched, event);
  if (watched == grid_->viewport()) {
    const auto type = event->type();
    // The grid lays its tiles out again after the viewport changed size: the frame follows on the next turn.
    if (type == QEvent::Resize) QTimer::singleShot(0, this, [this] { updateFocusFrame(); });
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
        // A quick second click is a second click: it checks again what the first one unchecked.
        return choosingClick(mouse->position().toPoint(), mouse->button() == Qt::RightButton);
      }
    }
  } else if (watched == grid_ && event->type() == QEvent::ShortcutOverride) {
    // The window's menu binds the arrows and Space (previous/next image, quick look): while choosing, the grid
    // claims them first, so that the key press below reaches it.
    auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys carry the keypad modifier on some platforms, so it counts as plain. With any
    // other modifier the window's shortcuts keep the key.
    const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
    switch (key->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Space:
      case Qt::Key_Escape:
        if (plain) {
          event->accept();
          return true;
        }
        break;
      default: break;
    }
  } else if (watched == grid_ && event->type() == QEvent::KeyPress) {
    // Escape ends choosing; the arrows and Space work on the focus frame instead of replacing the checks.
    auto* key = static_cast<QKeyEvent*>(event);
    // Tested before the modifiers, so Escape ends choosing even when one is held down.
    if (key->key() == Qt::Key_Escape) {
      setCheckBoxMode(false);
      return true;
    }
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (choosingKey(key->key())) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

namespace {
// Keeps a child page's view over the whole people page.
class CoverFilter : public QObject {
 public:
  // The filter is made with its cover as parent and so is deleted with it. The QPointer covers the
  // moment in which the cover is going but a resize still arrives.
  CoverFilter(QWidget* cover, QObject* parent) : QObject(parent), cover_(cover) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    // rect() starts at (0, 0), which fits because the covers are children of the watched widget
    // and are placed in its coordinates.
    if (e->type() == QEvent::Resize && cover_) cover_->setGeometry(static_cast<QWidget*>(o)->rect());
    return QObject::eventFilter(o, e);
  }

 private:
  QPointer<QWidget> cover_;
};

// One people or familiar page for the page switch. It owns the controller and the child pages laid
// over it: person images, figure group, and the photo query with its result. The person, group and
// query pages are made at first use and reused, whereas a result page is made anew for each
// result.
class PeoplePage : public KyPageSwitch::Page {
 public:
  PeoplePage(bool familiar, const KyPageSwitch::PageContext& ctx, KyFaceClusterViewController::Seams seams)
      : vc_(new KyFaceClusterViewController(KyXPCConnectionFaceCluster::sharedConnection(), familiar, ctx.parent)),
        setSizeControlHidden_(ctx.setSizeControlHidden) {
    // Without an owner's own person page, the page opens its person page over itself and reuses it.
    if (!seams.openPersonImages) seams.openPersonImages = [this](const KyPersonImages& images) { openPerson(images); };
    if (!seams.openFigureGroup)
      seams.openFigureGroup = [this](std::shared_ptr<KyFigureGroupModel> group) { openGroup(group); };
    // Likewise the group-photo query, whose results open over it.
    if (!seams.openGroupQuery) seams.openGroupQuery = [this] { openQuery(); };
    vc_->setSeams(std::move(seams));
    updateSizeControl();  // the list of persons has no thumbnail size
  }
  // The page owns its view: leaving it takes the view, its child pages and their observers with it. The next
  // page finds the size control shown, as pages with images expect.
  ~PeoplePage() override {
    // Goes from the inside out: the result lies on the query page, and that one, like the group
    // and person views, was made with vc_ as its parent.
    result_.reset();
    group_.reset();
    person_.reset();
    delete vc_;  // the query page is its child
    if (setSizeControlHidden_) setSizeControlHidden_(false);
  }
  QWidget* view() override { return vc_; }
  void viewDidAppear() override { updateSizeControl(); }
  // The main window's select-all and delete go to the child page shown over the people page.
  bool canSelectAll() const override { return true; }
  bool selectAllImages() override {
    // The group page is asked first, then the person page, and the list itself if neither is
    // visible. In choosing mode the list's select-all is cut down to persons by shouldSelectItems.
    if (shown(group_)) group_->selectAllImages();
    else if (shown(person_)) person_->collectionView()->selectAll();
    else vc_->collectionView().selectAll();
    return true;
  }
  bool deleteSelectedImages() override {
    if (shown(group_)) group_->deleteSelectedImages();
    else if (shown(person_)) person_->onDeleteSelectedImageToTrash();
    return true;  // with no child page, delete does nothing: the page shows persons, not files
  }

 private:
  template <class P>
  static bool shown(const std::shared_ptr<P>& page) {
    // These pages stay alive after they were closed, so having the pointer is not enough; the view
    // must be on screen.
    return page && page->view() && page->view()->isVisible();
  }
  void openPerson(const KyPersonImages& images) {
    if (!person_) {
      person_ = std::make_shared<KyFaceClusterPersonImagesVC>(KyXPCConnectionFaceCluster::sharedConnection(), vc_);
      // Installed once, together with the page it belongs to. Doing it at each opening would pile
      // up filters that set the same geometry.
      vc_->installEventFilter(new CoverFilter(person_->view(), person_->view()));
      person_->onClosed = [this] { backToList(); };
    }
    person_->view()->setGeometry(vc_->rect());
    // The images are replaced before the view is shown, so a reused page does not appear with the
    // person it held last.
    person_->updatePersonImages(images);
    person_->view()->show();
    person_->view()->raise();
    person_->collectionView()->setFocus();
    updateSizeControl();
  }
  void resultGone() {
    // The navigation is told first, because updateSizeControl reads from it whether a page with
    // images is on top.
    vc_->navigation().setResultShown(false);
    updateSizeControl();
  }
  void updateSizeControl() {
    if (setSizeControlHidden_) setSizeControlHidden_(vc_->navigation().sizeControlHidden());
  }

  void openQuery() {
    if (!query_) {
      query_ = new KyFaceGroupPhotoVC(KyXPCConnectionFaceCluster::sharedConnection(), vc_);
      vc_->installEventFilter(new CoverFilter(query_, query_));
      query_->onQueryCancelled = [this] { closeQuery(); };
      query_->setOpenResult([this](std::shared_ptr<KyFaceGroupItem> item) { openResult(item); });
    }
    query_->setGeometry(vc_->rect());
    // Puts the reused page back to the choice of persons before it is shown.
    query_->enterQueryGroupModel();
    query_->show();
    query_->raise();
    updateSizeControl();
  }
  // Back from a result laid on this page's query always closes the query too.
  void openResult(const std::shared_ptr<KyFaceGroupItem>& item) {
    if (!item || !query_) return;
    // Replaces the previous result, which is released here if nobody else holds it. The new one
    // takes its own item and has the query page as parent, so hiding the query hides the result
    // too.
    result_ = std::make_shared<KyFaceGroupQueryResultVC>(KyXPCConnectionFaceCluster::sharedConnection(), query_, *item);
    result_->closeParent = [this] { closeQuery(); };
    // Gone back to the choice of persons (a new query), or with the query.
    result_->onRemoved = [this] { resultGone(); };
    query_->installEventFilter(new CoverFilter(result_->view(), result_->view()));
    result_->view()->setGeometry(query_->rect());
    result_->view()->show();
    result_->view()->raise();
    vc_->navigation().setResultShown(true);
    updateSizeControl();
  }
  void closeQuery() {
    // Hidden and not deleted: query_ is reused by the next openQuery and belongs to vc_, which
    // destroys it.
    if (query_) query_->hide();
    backToList();
  }
  // The figure-group page, made once and reused for every group.
  void openGroup(const std::shared_ptr<KyFigureGroupModel>& group) {
    if (!group_) {
      group_ = std::make_shared<KyFigureGroupVC>(KyXPCConnectionFaceCluster::sharedConnection(), vc_);
      vc_->installEventFilter(new CoverFilter(group_->view(), group_->view()));
      group_->onGroupVCDisappear = [this] { backToList(); };
    }
    group_->view()->setGeometry(vc_->rect());
    group_->updateGroupModel(group);
    group_->collectionView()->setKeyEventEnabled(true);
    group_->collectionView()->setFocus();
    updateSizeControl();
  }
  void backToList() {
    // Back on the list: keys and the grid come back, and the toolbar drops the child's title.
    vc_->gobackToList();
    auto title = std::make_shared<KyToolbarTitle>();
    title->fromUserEvent = true;  // shown although the sidebar's page did not change
    platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
    // The focus is set after gobackToList has made the grid visible and given it its keys again.
    vc_->collectionView().setFocus();
    updateSizeControl();
  }

  KyFaceClusterViewController* vc_;
  std::function<void(bool)> setSizeControlHidden_;
  std::shared_ptr<KyFaceClusterPersonImagesVC> person_;
  std::shared_ptr<KyFigureGroupVC> group_;
  KyFaceGroupPhotoVC* query_ = nullptr;  // a child of the page's view
  std::shared_ptr<KyFaceGroupQueryResultVC> result_;
};
}  // namespace

void KyPeoplePagesRegister(std::function<KyFaceClusterViewController::Seams()> seams) {
  // Both page types share one maker; the type it is called with decides between the full list and
  // the familiar persons.
  for (KyTreeNodeType type : {KyTreeNodeTypes::kPeople, KyTreeNodeTypes::kFamiliarPeople}) {
    KyPageSwitch::registerPage(type, [seams](int pageType, const KyPageSwitch::PageContext& ctx) {
      // The seams function is called for each page that is made, so a page gets fresh ones. An
      // empty function gives empty seams, which PeoplePage fills with its own child pages.
      return std::make_unique<PeoplePage>(pageType == KyTreeNodeTypes::kFamiliarPeople, ctx,
                                          seams ? seams() : KyFaceClusterViewController::Seams{});
    });
  }
}
