/*
 * Builds the sidebar and connects its tree of nodes to the rest of the application. Impl feeds the
 * outline view with nodes and cells and receives its selection changes, which go out as
 * notifications; incoming notifications either rebuild the tree through createDataSource() or just
 * reload the rows and restore the selection. Menu commands act on the selected node, so the
 * clicked row is selected before the menu opens. An accepted file drop starts a copy or move task
 * whose progress returns through TaskBridge to a sheet. Deferred work checks a shared life token
 * before touching the controller.
 */
#include "Lumarch/UserInterface/Sidebar/KyTreeViewController.h"

#include <algorithm>
#include <cctype>

#include <cxxabi.h>

#include <QAction>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <typeinfo>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSFSEventPathMonitor.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCopyTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationMoveTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"
#include "Lumarch/Components/Tree/KyTreeManager.h"
#include "Lumarch/Components/Tree/KyTreeServices.h"
#include "Lumarch/Components/Tree/KyTreeCategoryAdapters.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "Lumarch/Components/Tree/Neighbours/KyPeopleServices.h"
#include "Lumarch/UserInterface/FileOperation/KyFileOperationIndicatorSheetVC.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/UserInterface/Sidebar/KyTreeCellViews.h"
#include "Lumarch/UserInterface/Sidebar/KyTreeOutlineView.h"
#include "Lumarch/UserInterface/Sidebar/KyTreeViewModel.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DragAndDrop.h"
#include "platform/ui/TrackingArea.h"

using namespace KyTreeNodeTypes;

namespace {

// The maker's web site: settings with these defaults.
constexpr const char* kMakerSiteHostKey = "KyMakerSiteHost";
constexpr const char* kMakerSiteURLKey = "KyMakerSiteURL";
constexpr const char* kDefaultMakerSiteHost = "www.orvane.com";
constexpr const char* kDefaultMakerSiteURL = "https://www.orvane.com/";

// A stored but empty value counts as not set, so the fallback is used for it as well as for a
// missing key.
std::string settingOr(const char* key, const char* fallback) {
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  std::string v = defaults.stringForKey(key).value_or(std::string());
  return v.empty() ? fallback : v;
}

// __cxa_demangle() returns a buffer from malloc(), or null on failure. The text is copied before
// the buffer is freed, and free() accepts null. On failure the raw type name is returned, which
// then simply matches no class name.
std::string demangled(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

// The drag started in one of our grids: the source widget (or the widget it lies in) is exactly a
// KyCollectionView or a KyImageCollectionView, by class name (subclasses do not count).
bool isFromOurGrid(const QWidget* source) {
  for (const QWidget* w = source; w; w = w->parentWidget()) {
    // typeid on the dereferenced pointer gives the dynamic type of the widget. An object of a
    // subclass yields its own name and does not match, and the walk goes on to its parent.
    const std::string name = demangled(typeid(*w));
    if (name == "KyCollectionView" || name == "KyImageCollectionView") return true;
  }
  // A null source runs the loop zero times and ends here, so such a drag counts as coming from
  // outside the grids.
  return false;
}

// Drags of person labels come from the people pages, which mark their drag sources with this property.
bool isFromPeoplePages(const QWidget* source) {
  for (const QWidget* w = source; w; w = w->parentWidget())
    if (w->property("KyPeopleDragSource").toBool()) return true;
  return false;
}

// Posts at once on the main queue, so observers have run when the call returns; from another
// thread the post is queued. The user info is moved into the closure, but of the name only the
// pointer is kept: it must stay valid until the queued post runs, as a string constant does.
void postOnMain(const char* name, KyTreeViewModel::UserInfo info) {
  auto post = [name, info = std::move(info)] {
    platform::NotificationCenter::defaultCenter().post(name, nullptr, info);
  };
  if (platform::DispatchQueue::isMainQueueCurrent())
    post();
  else
    platform::DispatchQueue::main().async(std::move(post));
}

// The button has no parent yet: the caller hands it to setFuncButton(). Its icon is drawn for the
// appearance in force now, and the image name doubles as the object name.
QPushButton* makeRowButton(const char* normal, const char* tooltip) {
  auto* b = new QPushButton();
  b->setFixedSize(13, 13);
  b->setFlat(true);
  b->setToolTip(QString::fromUtf8(tooltip));
  b->setIcon(QIcon(KyTreeIcon(normal, 13, KyUtils::isDarkMode())));
  b->setIconSize(QSize(13, 13));
  b->setObjectName(QString::fromUtf8(normal));
  return b;
}

// The rows' disclosure triangles in the appearance, drawn for the screens.
void setDisclosureImages(platform::OutlineView* outline, bool dark) {
  outline->setDisclosureImages(QPixmap::fromImage(KyImages::imageNamed("disclosure", QSize(), dark)),
                               QPixmap::fromImage(KyImages::imageNamed("disclosure-open", QSize(), dark)));
}

// Calls `onLeave` when a drag leaves the watched widget.
class DragLeaveFilter : public QObject {
 public:
  DragLeaveFilter(QObject* parent, std::function<void()> onLeave) : QObject(parent), onLeave_(std::move(onLeave)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // After a leave no further validateDrop() call comes to move the highlight, so it has to be
    // cleared from here. A drop is treated in the same way.
    if (e->type() == QEvent::DragLeave || e->type() == QEvent::Drop) onLeave_();
    // False lets the event go on to the outline view, which still has to handle the leave or the
    // drop itself.
    return false;
  }

 private:
  std::function<void()> onLeave_;
};

}  // namespace

// The progress and cancel callbacks of the drop tasks and the sheet; shared so that the tasks can hold it weakly.
struct TaskBridge : KyFileOperationCopyTaskDelegate, KyFileOperationMoveTaskDelegate, KyFileOperationIndicatorDelegate {
  KyTreeViewController* owner = nullptr;  // cleared by the owner's destructor (main thread)
  // Set by the controller's constructor and cleared by its destructor. forward() tests it at the
  // moment the block runs, not when the task reports.
  std::function<void(std::int64_t done, std::int64_t total, std::uint64_t processed, std::uint64_t bytes, bool copy)>
      progress;
  void fileOperationCopyTask(KyFileOperationCopyTask& task, std::int64_t done, std::int64_t total) override {
    forward(done, total, task.processedFileSize(), task.totalFileSize(), true);
  }
  void fileOperationMoveTask(KyFileOperationMoveTask& task, std::int64_t done, std::int64_t total) override {
    forward(done, total, task.processedFileSize(), task.totalFileSize(), false);
  }
  void fileOperationIndicatorDidClickCancelButton(KyFileOperationProgressIndicator&) override {
    if (owner) owner->fileOperationIndicatorDidClickCancelButton();
  }
  // Common path of both task kinds; the last argument tells a copy (true) from a move (false),
  // which onProgress() needs to release the right task.
  void forward(std::int64_t done, std::int64_t total, std::uint64_t processed, std::uint64_t bytes, bool copy) {
    // The task waits while the sheet updates.
    auto block = [=, this] {
      if (progress) progress(done, total, processed, bytes, copy);
    };
    // A report made on the main queue is handled directly: a blocking wait there for the main
    // queue would wait for itself.
    if (platform::DispatchQueue::isMainQueueCurrent())
      block();
    else
      platform::DispatchQueue::main().sync(block);
  }
};

// The state behind the controller, and at the same time the outline view's data source and
// delegate. Outline items are raw KyTreeNodeAdapter pointers, so the nodes must be kept alive by
// the tree under root while the outline still shows them.
struct KyTreeViewController::Impl : platform::OutlineViewDataSource, platform::OutlineViewDelegate {
  KyTreeViewController* q = nullptr;
  std::weak_ptr<KyTreeController> treeController;
  std::shared_ptr<KyTreeManager> manager;  // null: the shared one
  QPointer<QWidget> view;
  KyTreeView* background = nullptr;
  KyTreeOutlineView* outline = nullptr;
  KyTreeDragVeiw* dragView = nullptr;
  QMenu* menu = nullptr;
  QPushButton* macLink = nullptr;
  QPushButton* moreIcon = nullptr;
  std::shared_ptr<platform::TrackingArea> trackingArea;
  KyTreeNodeAdapter::Ptr root;  // type 119; its children are the categories
  std::shared_ptr<KyFileOperationSession> session;
  std::shared_ptr<KyFileOperationIndicatorSheetVC> progressSheet;
  std::shared_ptr<KyFileOperationCopyTask> fileCopyTask;
  std::shared_ptr<KyFileOperationMoveTask> fileMoveTask;
  std::shared_ptr<TaskBridge> bridge = std::make_shared<TaskBridge>();
  std::vector<platform::NotificationCenter::Token> tokens;
  std::optional<std::uint64_t> libraryObserver;
  QPointer<QFileDialog> openPanel;
  bool appeared = false;
  // Life token. Closures hold it weakly and test whether lock() succeeds, not the value of the
  // bool; it expires when Impl, which holds the lasting strong reference, is destroyed.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  KyTreeManager& treeManager() { return manager ? *manager : KyTreeManager::sharedManager(); }
  static KyTreeNodeAdapter* node(platform::OutlineItem item) { return static_cast<KyTreeNodeAdapter*>(item); }
  KyTreeNodeAdapter* selectedNode() const { return outline->nodeAtRow(outline->selectedRow()); }
  // One connected device or one mounted disk is enough. The same answer decides whether the
  // devices row carries its extra text and whether it may be selected; a null device list counts
  // as empty.
  static bool devicesOrDisksPresent() {
    const auto devices = KyDeviceManager::sharedManager().devices();
    return (devices && !devices->empty()) || !KyDiskMonitor::sharedInstance().mountedDisks().empty();
  }
  // Runs `f` on the main queue later, only while the controller lives.
  void later(std::function<void()> f, int ms = 0) {
    // Two guards apply: the view is the timer's context, so the timer does not fire once the view
    // is gone, and the token covers the controller. With ms at 0 the work still waits for the
    // event loop and does not run inside this call.
    std::weak_ptr<bool> weak = alive;
    QTimer::singleShot(ms, view, [weak, f = std::move(f)] {
      if (weak.lock()) f();
    });
  }

  // --- Data source ---
  int numberOfChildren(platform::OutlineView&, platform::OutlineItem item) override {
    // The null item stands above the root and has the root as its single child, so the root takes
    // row 0. The first category then takes row 1, and when it is expanded and has children its
    // first child takes row 2, the row used as the default selection.
    if (!item) return root ? 1 : 0;
    return static_cast<int>(node(item)->numberOfChildes());
  }
  platform::OutlineItem child(platform::OutlineView&, int index, platform::OutlineItem item) override {
    if (!item) return root.get();
    // The shared pointer returned here ends with the statement; the raw pointer stays good because
    // the tree holds the node.
    return node(item)->childAtIndex(static_cast<std::size_t>(index)).get();
  }
  bool isItemExpandable(platform::OutlineView&, platform::OutlineItem item) override {
    return !item || node(item)->isExpandable();
  }
  platform::OutlineCellView* viewForItem(platform::OutlineView& v, const std::string&, platform::OutlineItem item) override {
    KyTreeNodeAdapter* n = node(item);
    // The root gets no cell, although it does occupy a row.
    if (!n || n->type() == kRoot) return nullptr;
    const std::string identifier = KyTreeViewModel::cellIdentifier(n->type());
    auto* cell = dynamic_cast<KyTreeTextCellView*>(v.makeView(identifier));
    if (!cell) return nullptr;
    cell->setAdapter(n);
    // Cells are recycled between rows of the same identifier. The button and the extra text are
    // cleared before the type is looked at, or a cell last used for a camera could bring its eject
    // button to another row.
    if (auto* func = dynamic_cast<KyTreeTextWithFuncCellView*>(cell)) {
      func->removeFuncButtons();
      func->setExtraInfo({});
      if (n->type() == kCommonFolders) {
        auto* b = makeRowButton("ADD_folder_normal", "添加");
        QObject::connect(b, &QPushButton::clicked, b, [this] { q->onAddFavorPaths(); });
        func->setFuncButton(b);
      } else if (n->type() == kDevices) {
        func->setExtraInfo(devicesOrDisksPresent() ? std::string() : std::string("未连接"));
      } else if (n->type() == kCamera || n->type() == kExternalDisk) {
        auto* b = makeRowButton("eject_device", "移除设备");
        // The button can outlive the node it was made for, for instance when the tree is rebuilt.
        // A click then finds the weak pointer empty and does nothing.
        std::weak_ptr<KyTreeNodeAdapter> weakNode = n->weak_from_this();
        const bool camera = n->type() == kCamera;
        QObject::connect(b, &QPushButton::clicked, b, [this, weakNode, camera] {
          if (auto target = weakNode.lock()) camera ? q->onEjectDevice(*target) : q->onEjectDisk(*target);
        });
        func->setFuncButton(b);
      }
    }
    return cell;
  }
  platform::OutlineRowView* rowViewForItem(platform::OutlineView& v, platform::OutlineItem item) override {
    auto* row = dynamic_cast<KyTreeTableRowView*>(v.makeView("row"));
    if (row) row->setNodeAdapter(node(item));
    return row;
  }
  unsigned validateDrop(platform::OutlineView&, const platform::DropInfo& info, platform::OutlineItem item, int) override {
    // The drop is judged first, and the row is highlighted just when the answer is an operation. A
    // refused row passes null, which also takes the highlight from the row before it.
    const unsigned op = q->validateDrop(info, node(item));
    showDropTarget(op != platform::kDragOperationNone ? item : nullptr);
    return op;
  }
  bool acceptDrop(platform::OutlineView&, const platform::DropInfo& info, platform::OutlineItem item, int) override {
    showDropTarget(nullptr);
    return q->acceptDrop(info, node(item));
  }
  // The row under a drag it would take draws the blue feedback; the others their usual look.
  QPointer<KyTreeTableRowView> dropRow;
  // Moves the highlight to the row of the item, or removes it for null. At most one row is
  // remembered, through a QPointer, because a reload may destroy the row view while the drag goes
  // on. When the pointer stays over the same row the highlight is not switched off in between.
  void showDropTarget(platform::OutlineItem item) {
    auto* row = item ? dynamic_cast<KyTreeTableRowView*>(outline->rowViewAtRow(outline->rowForItem(item))) : nullptr;
    if (dropRow && dropRow != row) dropRow->setDropTarget(false);
    dropRow = row;
    if (row) row->setDropTarget(true);
  }

  // --- Delegate ---
  double heightOfRow(platform::OutlineView&, platform::OutlineItem item, double) override {
    return KyTreeViewModel::heightOfRow(item ? node(item)->type() : kRoot);
  }
  bool shouldSelectItem(platform::OutlineView&, platform::OutlineItem item) override {
    return item && KyTreeViewModel::shouldSelect(node(item)->type(), devicesOrDisksPresent());
  }
  void selectionDidChange(platform::OutlineView&) override {
    const int row = outline->selectedRow();
    // An emptied selection leaves the target row as it was, so a reload that drops the selection
    // can still restore it.
    if (row < 0) return;
    if (KyTreeNodeAdapter* n = outline->nodeAtRow(row); n && isPage(n->type())) {
      // A reload putting the selection back on the same folder posts its files again (the window stays on what
      // it shows: the find page, a day page); another node, or the user's choice, is a new selection.
      const auto key = std::make_pair(static_cast<unsigned long long>(n->type()), n->fullPath());
      // Example: with (112, /a) selected, a restore that finds the same node takes the first
      // branch and reposts its files. If /a is gone and the restore lands on another page, the
      // keys differ and that page is announced as a new selection.
      if (outline->isRestoringSelection() && selectedKey && *selectedKey == key)
        q->updateSelectedNodeImages();
      else
        q->selectNodeManually(*n);
      selectedKey = key;
    }
    // Recorded for nodes that are not pages too, so a later restore returns to the row really
    // selected. During a restore this records the row the node has moved to.
    outline->setTargetRow(row);
  }
  // The type and path of the node last selected, to tell a restored selection from a new one.
  std::optional<std::pair<unsigned long long, std::optional<std::string>>> selectedKey;
  void didDoubleClickRow(platform::OutlineView&, int row) override {
    KyTreeNodeAdapter* n = outline->nodeAtRow(outline->selectedRow());
    // A double click counts on the selected row alone. A click on a row that refused the selection
    // leaves another row selected, the numbers differ, and nothing is expanded or collapsed.
    if (!n || !n->canSelect() || outline->selectedRow() != row) return;
    if (outline->isItemExpanded(n))
      outline->collapseItem(n);
    else
      outline->expandItem(n);
  }
  void didRightClickRow(platform::OutlineView&, int row, QPoint globalPos) override {
    // This call can run a whole menu and the command chosen in it, which may reload the rows. The
    // node is therefore looked up after it and not before.
    q->showMenuForRow(row, globalPos);
    KyTreeNodeAdapter* n = outline->nodeAtRow(row);
    // A right click posts the selection again, even for a row already selected.
    if (n && n->canSelect() && outline->selectedRow() == row) q->selectNodeManually(*n);
  }

  // The stored id doubles as the sign that the sidebar still waits for the library. Resetting it
  // makes a second call harmless and tells queued callbacks that the wait is over.
  void removeFSManagerObserver() {
    if (libraryObserver) {
      KyTreeServices::fsManager().removeFieldObserver(*libraryObserver);
      libraryObserver.reset();
    }
  }

  // --- Drops ---
  void startTask(const KyTreeViewModel::DropPlan& plan) {
    // Prepares the task, connects the bridge, reads the total size for the sheet and presents the
    // sheet. The task is resumed last, so its first progress report finds both the bridge and the
    // sheet in place. A session set by setFileOperationSession() is preferred to the shared one.
    std::vector<std::filesystem::path> urls(plan.sources.begin(), plan.sources.end());
    auto s = session ? session : KyFileOperationSession::sharedSession();
    std::uint64_t total = 0;
    if (plan.kind == KyTreeViewModel::DropPlan::Kind::kCopy) {
      fileCopyTask = s->fileCopyTaskWithSourceURLs(urls, plan.destination);
      fileCopyTask->setDelegate(bridge);
      total = fileCopyTask->totalFileSize();
    } else {
      fileMoveTask = s->fileMoveTaskWithSourceURLs(urls, plan.destination);
      fileMoveTask->setDelegate(bridge);
      total = fileMoveTask->totalFileSize();
    }
    progressSheet = KyFileOperationIndicatorSheetVC::indicatorSheetWithTitle(plan.title, total, bridge);
    progressSheet->presentAsSheetOf(view);
    if (plan.kind == KyTreeViewModel::DropPlan::Kind::kCopy)
      fileCopyTask->resume();
    else
      fileMoveTask->resume();
  }
  // The work is finished when done equals total: 2 of 3 just updates the sheet, 3 of 3 dismisses
  // it and releases the task. The sheet is tested for null because a cancel may have removed it
  // before a late report arrives.
  void onProgress(std::int64_t done, std::int64_t total, std::uint64_t processed, std::uint64_t bytes, bool copy) {
    if (progressSheet) progressSheet->updateProgress(done, total, processed, bytes);
    if (done != total) return;
    if (progressSheet) progressSheet->dismiss();
    progressSheet.reset();
    if (copy)
      fileCopyTask.reset();
    else
      fileMoveTask.reset();
  }
};

// Sets up in dependent order: the bridge, the widgets, the registered cell kinds with data source
// and delegate, the menu, the replaceable hooks, the observers, and then the first tree. The rows
// themselves appear later, since createDataSource() defers its reload to the event loop.
KyTreeViewController::KyTreeViewController(QWidget* container, std::weak_ptr<KyTreeController> treeController,
                                           std::shared_ptr<KyTreeManager> manager)
    : d_(std::make_unique<Impl>()) {
  d_->q = this;
  d_->treeController = std::move(treeController);
  d_->manager = std::move(manager);
  d_->bridge->owner = this;
  d_->bridge->progress = [this](std::int64_t done, std::int64_t total, std::uint64_t processed, std::uint64_t bytes,
                                bool copy) { d_->onProgress(done, total, processed, bytes, copy); };

  auto* view = new KyTreeView(container);
  view->setObjectName("KyTreeViewController");
  d_->view = view;
  d_->background = view;
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  d_->outline = new KyTreeOutlineView(view);
  d_->outline->setObjectName("KySidebarOutline");
  d_->outline->setFrameShape(QFrame::NoFrame);
  d_->outline->viewport()->setAutoFillBackground(false);
  {
    QPalette palette = d_->outline->palette();  // the background view shows through
    palette.setColor(QPalette::Base, Qt::transparent);
    d_->outline->setPalette(palette);
    d_->outline->viewport()->setPalette(palette);
  }
  d_->outline->setIndentationPerLevel(14);
  column->addWidget(d_->outline, 1);
  auto* footer = new QWidget(view);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(8, 4, 8, 6);
  d_->moreIcon = new QPushButton(footer);
  d_->moreIcon->setFlat(true);
  d_->moreIcon->setFixedSize(14, 14);
  d_->moreIcon->setIcon(QIcon(KyTreeIcon("icon", 14, KyUtils::isDarkMode())));
  d_->macLink = new QPushButton(footer);
  d_->macLink->setObjectName("KyMacLink");
  d_->macLink->setFlat(true);
  footerRow->addStretch();
  footerRow->addWidget(d_->moreIcon);
  footerRow->addWidget(d_->macLink);
  footerRow->addStretch();
  QObject::connect(d_->macLink, &QPushButton::clicked, view, [this] { onClickMacLink(); });
  column->addWidget(footer);
  view->setGeometry(container->rect());
  if (auto* layout = container->layout()) layout->addWidget(view);
  else {
    auto* fill = new QVBoxLayout(container);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(view);
  }
  d_->dragView = new KyTreeDragVeiw(view);
  d_->dragView->setGeometry(view->rect());
  d_->dragView->raise();

  // These identifiers are a contract: viewForItem() asks for a cell by the name
  // KyTreeViewModel::cellIdentifier() gives for the node type, and rowViewForItem() asks for
  // "row". A cell that does not derive from KyTreeTextCellView would be turned away there.
  auto* outline = d_->outline;
  outline->registerView("group", [] { return new KyTreeTextCellView(); });
  outline->registerView("group_custom", [] { return new KyTreeTextWithFuncCellView(); });
  outline->registerView("child", [] { return new KyTreeImageAndTextCellView(); });
  outline->registerView("device", [] { return new KyTreeImageAndTextCellView(); });
  outline->registerView("row", [] { return new KyTreeTableRowView(); });
  outline->setDataSource(d_.get());
  outline->setDelegate(d_.get());
  outline->registerForDraggedTypes({"text/uri-list", "text/plain"});
  // The filter is a child of the outline and is destroyed with it. It sits on the viewport, the
  // widget of a scroll area that receives the drag events.
  outline->viewport()->installEventFilter(new DragLeaveFilter(outline, [this] { d_->showDropTarget(nullptr); }));
  setDisclosureImages(outline, KyUtils::isDarkMode());

  d_->menu = new QMenu(view);
  d_->menu->setObjectName("KyTreeFavorMenu");
  // One menu serves all rows. Each action carries its tag as data, and showMenuForRow() uses that
  // tag to show, hide and enable it for the row clicked.
  const std::pair<int, const char*> items[] = {
      {KyTreeViewModel::kMenuCreateFolder, "新建子文件夹"},   {KyTreeViewModel::kMenuShowInFileManager, "在文件管理器中显示"},
      {KyTreeViewModel::kMenuRemoveFavorite, "从常用文件夹移除"}, {KyTreeViewModel::kMenuRename, "重命名"},
      {KyTreeViewModel::kMenuDelete, "删除"},                  {KyTreeViewModel::kMenuFindDuplicates, "查找重复照片"},
      {KyTreeViewModel::kMenuBackup, "备份"}};
  for (const auto& [tag, title] : items) {
    QAction* a = d_->menu->addAction(QString::fromUtf8(title));
    a->setData(tag);
    // The init-capture copies the tag; the structured binding itself belongs to the loop and is
    // gone when the action fires.
    QObject::connect(a, &QAction::triggered, view, [this, tag = tag] {
      switch (tag) {
        case KyTreeViewModel::kMenuCreateFolder: onCreateNewFolder(); break;
        case KyTreeViewModel::kMenuShowInFileManager: onShowInFinder(); break;
        case KyTreeViewModel::kMenuRemoveFavorite: onRemoveFavorPath(); break;
        case KyTreeViewModel::kMenuRename: onFolderRename(); break;
        case KyTreeViewModel::kMenuDelete: onDeleteTreeNode(); break;
        case KyTreeViewModel::kMenuFindDuplicates: findDupsAction(); break;
        case KyTreeViewModel::kMenuBackup: onBackup(); break;
        default: KyLogDebug("menu item %d belongs to a feature not in this build", tag); break;
      }
    });
  }

  // Runs the panel in a nested event loop, so this function can be entered again while a panel is
  // open. Rejecting the older panel makes its exec() return without a choice, and that call yields
  // nullopt. The panel is freed with deleteLater(), after its result has been read.
  chooseFolder = [this]() -> std::optional<std::string> {
    if (d_->openPanel) d_->openPanel->reject();  // one panel at a time: the newer one wins
    auto* panel = new QFileDialog(d_->view, QString(), QDir::homePath());
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    d_->openPanel = panel;
    std::optional<std::string> chosen;
    if (panel->exec() == QDialog::Accepted && !panel->selectedFiles().isEmpty())
      chosen = panel->selectedFiles().front().toStdString();
    panel->deleteLater();
    return chosen;
  };
  revealFolder = [view](const std::string& path) {
    // The desktop's file manager shows the folder (org.freedesktop.FileManager1); without one, the folder opens
    // with the desktop's handler. Asynchronous: a missing service never blocks the window.
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowFolders");
    call << QStringList{url.toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), view);
    // The reply is handled after the command has returned. The watcher frees itself once it has
    // delivered the reply, and the view is its parent in case no reply comes before the sidebar
    // goes.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, view, [url](QDBusPendingCallWatcher* w) {
      if (w->isError()) QDesktopServices::openUrl(url);
      w->deleteLater();
    });
  };
  showMessage = [this](const std::string& text) {
    KyToastCustomView::kyToastView().showToastWithTitle(text, d_->view);
  };
  showFailure = [this](const std::string& title, const std::string& reason) {
    QMessageBox* box = KyAlert::alertWithWindow(d_->view ? d_->view->window() : nullptr, KyAlert::kWarning, title,
                                                std::string(), {"好"}, {});
    if (box) box->setInformativeText(QString::fromStdString(reason));
  };
  // The observer is static and serves the text cells as a whole, not one instance. It captures
  // this, which is why the destructor has to replace it with null. Outcomes other than the three
  // below show no message.
  KyTreeTextCellView::setRenameObserver([this](KyTreeNodeAdapter::RenameResult r, const std::string& name) {
    using R = KyTreeNodeAdapter::RenameResult;
    if (r == R::kNameTaken) showMessage("“" + name + "”已被使用，请换一个名称");
    else if (r == R::kInvalidName) showMessage("名称“" + name + "”不可用");
    else if (r == R::kFailed) showMessage("无法重命名文件夹");
  });

  // Observers.
  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<bool> weak = d_->alive;
  // Wraps a handler so that it runs on the main queue: directly when the notification is posted
  // there, queued otherwise. The life token is tested when the handler runs, because the
  // controller may go between the post and the queued call.
  const auto onMain = [this, weak](std::function<void()> f) {
    return [this, weak, f = std::move(f)](const platform::Notification&) {
      auto run = [weak, f] {
        if (weak.lock()) f();
      };
      if (platform::DispatchQueue::isMainQueueCurrent()) run();
      else platform::DispatchQueue::main().async(run);
      (void)this;
    };
  };
  // While a restore is pending further calls do nothing, so a burst of notifications arriving in
  // one turn of the main queue costs a single reload.
  const auto reload = [this] { d_->outline->reloadDataWithSelectedState(); };
  center.addTargetObserver(this, Ky_CommonShouldReloadNotification, nullptr, onMain(reload));
  // The library notification, like the one for changed roots below, rebuilds the nodes through
  // createDataSource(). The handlers that use reload keep the existing nodes and ask the outline
  // to read them again.
  center.addTargetObserver(this, Ky_LibraryShouldReloadNotification, nullptr, onMain([this] { createDataSource(); }));
  center.addTargetObserver(this, Ky_FSEventRefreshNotification, nullptr, onMain(reload));
  center.addTargetObserver(this, Ky_FileSystemFinishLoadingNotification, nullptr, onMain(reload));
  center.addTargetObserver(this, KyNFaceClusterProgressUpdated, nullptr, onMain(reload));
  center.addTargetObserver(this, kKyGeoIndexClusterUpdate, nullptr, onMain(reload));
  center.addTargetObserver(this, KyNFaceClusterFamiliarUpdated, nullptr, onMain(reload));
  center.addTargetObserver(this, KyNTreeRootsChanged, nullptr, onMain([this] { createDataSource(); }));
  center.addTargetObserver(this, Ky_NeedUpdateSelectedNodeNotification, nullptr,
                           onMain([this] { updateSelectedNodeImages(); }));
  center.addTargetObserver(this, Ky_MaskTreeViewFirstResponderNotification, nullptr,
                           onMain([this] { d_->outline->setFocus(); }));
  center.addTargetObserver(this, KyDeviceLinkedNotification, nullptr, onMain([this] { changeToDeviceView(); }));
  center.addTargetObserver(this, KyN_DeviceDidEjectedNotification, nullptr, onMain([this] { selectDefaultFolder(); }));
  center.addTargetObserver(this, Ky_GotoTreeNodeNotification, nullptr, [this](const platform::Notification& n) {
    std::optional<unsigned long long> type;
    // The type is accepted as KyTreeNodeType or as a plain int, depending on what the sender
    // stored. A notification with neither is ignored.
    if (const auto* t = n.value<KyTreeNodeType>("type")) type = *t;
    else if (const auto* i = n.value<int>("type")) type = static_cast<unsigned long long>(*i);
    if (type) d_->outline->selectItemWithNodeType(*type);
  });

  createDataSource();
  // The triangles and the footer icon are pixmaps drawn for one appearance, so they are replaced
  // when it changes; the link's style sheet holds a colour chosen by mode and is rebuilt too. The
  // delegate is registered under this, and the destructor removes it by the same key.
  KyThemeManager::sharedInstance().addDelegate(this, [this](bool dark) {
    setDisclosureImages(d_->outline, dark);
    d_->moreIcon->setIcon(QIcon(KyTreeIcon("icon", 14, dark)));
    updateMacLink();
    d_->outline->viewport()->update();
  });
  updateMacLink();
}

KyTreeViewController::~KyTreeViewController() {
  KyLogDebug("sidebar controller goes");
  *d_->alive = false;
  // forward() and the cancel handler test these fields, so a callback that still reaches the
  // bridge from here on does nothing.
  d_->bridge->owner = nullptr;
  d_->bridge->progress = nullptr;
  KyTreeTextCellView::setRenameObserver(nullptr);
  KyThemeManager::sharedInstance().removeDelegate(this);
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  d_->removeFSManagerObserver();
  // The outline stops asking Impl for rows and reporting selections before its widgets are torn
  // down.
  if (d_->outline) {
    d_->outline->setDataSource(nullptr);
    d_->outline->setDelegate(nullptr);
  }
  // Deleting the view takes its child widgets with it, among them the outline, the overlay, the
  // footer and the menu, and ends the connections that use it as context.
  delete d_->view.data();
}

QWidget* KyTreeViewController::view() const { return d_->view; }
KyTreeOutlineView* KyTreeViewController::outlineView() const { return d_->outline; }
std::weak_ptr<KyTreeController> KyTreeViewController::treeController() const { return d_->treeController; }
KyTreeNodeAdapter* KyTreeViewController::rootNode() const { return d_->root.get(); }
QMenu* KyTreeViewController::favorMenu() const { return d_->menu; }
QPushButton* KyTreeViewController::macLink() const { return d_->macLink; }
const std::shared_ptr<platform::TrackingArea>& KyTreeViewController::trackingArea() const { return d_->trackingArea; }
const std::shared_ptr<KyFileOperationIndicatorSheetVC>& KyTreeViewController::progressSheet() const {
  return d_->progressSheet;
}
const std::shared_ptr<KyFileOperationCopyTask>& KyTreeViewController::fileCopyTask() const { return d_->fileCopyTask; }
const std::shared_ptr<KyFileOperationMoveTask>& KyTreeViewController::fileMoveTask() const { return d_->fileMoveTask; }
void KyTreeViewController::setFileOperationSession(std::shared_ptr<KyFileOperationSession> session) {
  d_->session = std::move(session);
}

// Loads the roots, puts them under a new root node and swaps it in at once, while the outline
// follows on a later turn. Two calls in quick succession are fine: each closure holds the tree it
// replaced, and both read the current d_->root when they run.
void KyTreeViewController::createDataSource() {
  auto& manager = d_->treeManager();
  manager.loadRoots();
  auto root = KyTreeNodeAdapter::create(kRoot);
  root->setChildren(manager.treeRoots());
  // The old rows stay alive until the outline view has asked for the new ones.
  auto previous = d_->root;
  d_->root = root;
  d_->later([this, previous] {
    // An unconditional reload first: the outline view must drop the previous rows even while a restore waits.
    d_->outline->reloadData();
    // The root is expanded first, since the categories become rows only below an expanded root.
    // Other node types are left as the outline has them.
    d_->outline->expandItem(d_->root.get());
    if (const auto children = d_->root->children())
      for (const auto& c : *children)
        if (KyTreeNodeAdapter::isCategoryNode(c->type())) d_->outline->expandItem(c.get());
    // The rows are those a second reload would make (it keeps what is expanded): only the selection is left.
    d_->outline->restoreSelectedState();
  });
}

void KyTreeViewController::selectNodeManually(KyTreeNodeAdapter& node) {
  // Choosing another page ends the wait for the library, so its late arrival does not pull the
  // selection away from what was chosen. The photo library itself leaves the wait running.
  if (node.type() != kPhotoLibrary) d_->removeFSManagerObserver();
  postOnMain(Ky_TreeSelectedChangedNotification, KyTreeViewModel::selectionUserInfo(node));
}

void KyTreeViewController::updateSelectedNodeImages() {
  KyTreeNodeAdapter* node = d_->selectedNode();
  if (!node) return;
  // The model decides whether the node is worth posting again; without user info nothing is sent
  // and the window keeps its content.
  if (auto info = KyTreeViewModel::repostUserInfo(*node)) postOnMain(Ky_TreeSelectedChangedNotification, std::move(*info));
}

// The selection is made at once and becomes the target row through selectionDidChange(). The
// reload 150 ms later restores that target, so the photo library stays selected.
void KyTreeViewController::selectDefaultFolder() {
  d_->outline->selectItemWithNodeType(kPhotoLibrary);
  d_->later([this] { d_->outline->reloadDataWithSelectedState(); }, 150);
}

void KyTreeViewController::changeToDeviceView() {
  // The row is searched after the delay, among the rows shown at that moment. It goes through
  // selectRow(), so a devices node that cannot be selected leaves the selection alone.
  d_->later([this] { d_->outline->selectItemWithNodeType(kDevices); }, 300);
}

// Makes the first selection, once per controller. With the library loaded it selects the photo
// library on the next turn; otherwise it observes the field and selects row 2 when the load is
// reported. Later appearances return at the first test and keep the user's selection.
void KyTreeViewController::viewDidAppear() {
  if (d_->appeared) return;
  d_->appeared = true;
  auto& fsManager = KyTreeServices::fsManager();
  if (fsManager.loadedLibrary()) {
    d_->later([this] { d_->outline->selectItemWithNodeType(kPhotoLibrary); });
    return;
  }
  std::weak_ptr<bool> weak = d_->alive;
  const auto id = fsManager.addFieldObserver(KyFSManager::Field::kLoadedLibrary, [this, weak](KyFSManager::Field) {
    auto select = [this, weak] {
      // The observer id is tested again here because the user may have chosen another page, or the
      // check at the end of viewDidAppear() may have made the selection, while this block was
      // queued.
      if (!weak.lock() || !d_->libraryObserver || !KyTreeServices::fsManager().loadedLibrary()) return;
      d_->removeFSManagerObserver();
      d_->outline->selectRow(2);
    };
    if (platform::DispatchQueue::isMainQueueCurrent()) select();
    else platform::DispatchQueue::main().async(select);
  });
  d_->libraryObserver = id;
  // The libraries may have finished between the test above and the registration.
  if (fsManager.loadedLibrary())
    d_->later([this] {
      // Both this path and the observer need the id and remove it before selecting, so just one of
      // them makes the selection.
      if (!d_->libraryObserver) return;
      d_->removeFSManagerObserver();
      d_->outline->selectRow(2);
    });
}

// --- Menu and commands ---

bool KyTreeViewController::showMenuForRow(int row, const QPoint& globalPos, bool exec) {
  KyTreeNodeAdapter* node = d_->outline->nodeAtRow(row);
  if (!node) return false;
  // The menu commands read the selected node and not the clicked row, so the selection must move
  // before the menu opens.
  d_->outline->selectRowDirectly(row);
  const auto tags = KyTreeViewModel::menuItemsForRow(node->type(), node->isExist(), node->hasRightMenu());
  if (!tags) return false;
  const auto images = node->images();
  for (QAction* a : d_->menu->actions()) {
    const int tag = a->data().toInt();
    a->setVisible(std::find(tags->begin(), tags->end(), tag) != tags->end());
    // A row without an image list counts as having 0 images when the model decides which items are
    // enabled.
    a->setEnabled(KyTreeViewModel::isMenuItemEnabled(tag, images ? images->size() : 0));
  }
  if (exec) d_->menu->exec(globalPos);
  return true;
}

void KyTreeViewController::onCreateNewFolder() {
  KyTreeNodeAdapter* node = d_->selectedNode();
  if (!node || !node->fullPath()) return;
  const auto created = KyTreeServices::fsManager().createFolderByPath(*node->fullPath());
  d_->outline->reloadDataWithSelectedState();
  // A failed creation is passed on as an empty path, on which onNewCreatedFolder() returns. The
  // wait of 500 ms also lets the restore queued by the reload above run first, so the parent
  // folder is selected again when its new child is looked for.
  const std::string path = created.value_or(std::string());
  d_->later([this, path] { onNewCreatedFolder(path); }, 500);
}

void KyTreeViewController::onNewCreatedFolder(const std::string& path) {
  KyTreeNodeAdapter* selected = d_->selectedNode();
  if (!selected || path.empty()) return;  // no folder was made: nothing to rename
  // The parent is read again and expanded before the search, because a folder inside a collapsed
  // parent has no row to find.
  d_->outline->reloadItem(selected);
  d_->outline->expandItem(selected);
  // The new folder's row is found by its path among the visible rows (siblings above it may be expanded).
  for (int row = 0; row < d_->outline->numberOfRows(); ++row) {
    KyTreeNodeAdapter* n = d_->outline->nodeAtRow(row);
    // A node without a path compares unequal to the string, so categories are passed over. The row
    // is selected and scrolled into view before the title is edited, as the rename field belongs
    // to the cell showing the row.
    if (n && n->fullPath() == path) {
      d_->outline->selectRow(row);
      d_->outline->scrollRowToVisible(row);
      n->editTitle();
      return;
    }
  }
}

void KyTreeViewController::onShowInFinder() {
  KyTreeNodeAdapter* node = d_->selectedNode();
  if (node && node->fullPath() && revealFolder) revealFolder(*node->fullPath());
}

void KyTreeViewController::onBackup() {
  KyTreeNodeAdapter* node = d_->selectedNode();
  // The opener may be unset, in which case the command does nothing. The reference is bound in the
  // if statement and tested there together with the node.
  if (const auto& backup = KyWindowOpeners::shared().backupFolder; node && backup) backup(*node, d_->view);
}

void KyTreeViewController::onFolderRename() {
  if (KyTreeNodeAdapter* node = d_->selectedNode()) node->editTitle();
}

void KyTreeViewController::onDeleteTreeNode() {
  KyTreeNodeAdapter* node = d_->selectedNode();
  if (!node) return;
  // The target moves to the parent while the node still has its place in the tree, so the reload
  // below selects the parent and not whatever slides into the deleted row. A parent that is a
  // category is not restored by key, and the fallback then gives row 2.
  if (auto parent = node->parent()) d_->outline->setTargetRow(d_->outline->rowForItem(parent.get()));
  // The path is copied before the favourites change, since it is needed again for the
  // notification. The directory itself is not deleted here: the request goes out to the observers
  // of that notification.
  if (const auto path = node->fullPath()) {
    KyTreeServices::settings().removeFavorPaths({*path});
    KyTreeViewModel::UserInfo info{{"paths", std::vector<std::string>{*path}}};
    platform::NotificationCenter::defaultCenter().post(Ky_ShouldDeleteDirectoryNotification, nullptr, info);
  }
  d_->outline->reloadDataWithSelectedState();
}

void KyTreeViewController::onRemoveFavorPath() {
  const int row = d_->outline->selectedRow();
  KyTreeNodeAdapter* node = d_->outline->nodeAtRow(row);
  if (!node) return;
  const auto path = node->fullPath();
  const auto typeAt = [this](int r) -> std::optional<KyTreeNodeType> {
    if (auto* n = d_->outline->nodeAtRow(r)) return n->type();
    return std::nullopt;
  };
  // The neighbours' types and the number of favourites are read while the row is still there. The
  // new target is set before the removal, so a reload that follows from it restores the row chosen
  // here.
  d_->outline->setTargetRow(KyTreeViewModel::targetRowAfterRemovingFavorite(
      row, node->type(), typeAt(row - 1), typeAt(row + 1), KyTreeServices::settings().favorPaths().size()));
  if (path) KyTreeServices::settings().removeFavorPaths({*path});
}

void KyTreeViewController::findDupsAction() {
  KyTreeNodeAdapter* node = d_->selectedNode();
  if (findDupsBlock && node && node->fullPath()) findDupsBlock(*node->fullPath());
}

// A cancelled panel returns before the monitor is touched. After a choice the monitor is stopped
// while the favourites and the tree change, then reloaded so that it starts from the new list;
// returning between these two calls would leave it stopped.
void KyTreeViewController::onAddFavorPaths() {
  if (!chooseFolder) return;
  const auto chosen = chooseFolder();
  if (!chosen) return;
  auto& monitor = KyTreeServices::fsManager().monitor();
  monitor.stopFSEventMonitor();
  KyTreeServices::settings().addFavorPaths({LumarchPath::localPath(*chosen)});
  createDataSource();
  monitor.reloadFSEventMonitor();
}

void KyTreeViewController::onEjectDevice(KyTreeNodeAdapter& node) {
  // The cast selects the nodes that carry a device; for another node type the call does nothing.
  if (auto* device = dynamic_cast<KyDeviceTreeNodeAdapter*>(&node))
    KyDeviceManager::sharedManager().removeDevice(device->device());
}

// Turns an error message into a sentence for the user. The search runs on a lower-case copy and
// the first match wins: "Device Busy: not authorized" is reported as a disk in use, not as a
// missing permission. An unknown message is shown unchanged, an empty one becomes a general
// sentence.
std::string KyTreeViewController::ejectFailureReason(const platform::Error& error) {
  std::string lower = error.message;
  // The character is taken as unsigned char because tolower() is undefined for negative values,
  // which bytes of a UTF-8 message can be.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto has = [&](const char* part) { return lower.find(part) != std::string::npos; };
  if (has("busy") || has("in use")) return "有程序正在使用这个磁盘上的文件。请关闭这些文件后再试。";
  if (has("not authorized") || has("permission") || has("not permitted"))
    return "没有推出这个磁盘的权限。";
  if (has("could not connect") || has("no system bus") || has("did not answer") || has("not provided by any"))
    return "系统的磁盘服务没有应答，请稍后再试。（" + error.message + "）";
  return error.message.empty() ? std::string("磁盘未能推出。") : error.message;
}

void KyTreeViewController::onEjectDisk(KyTreeNodeAdapter& node) {
  auto* disk = dynamic_cast<KyDiskTreeNodeAdapter*>(&node);
  if (!disk) return;
  // The name is copied because the answer comes through a callback, by which time the node may
  // have left the tree. Success shows nothing here.
  const std::string name = disk->disk().mountedName;
  std::weak_ptr<bool> alive = d_->alive;
  KyDiskMonitor::sharedInstance().eject(disk->disk(), [this, alive, name](const std::optional<platform::Error>& error) {
    if (error && alive.lock() && showFailure) showFailure("无法推出“" + name + "”", ejectFailureReason(*error));
  });
}

// --- Drops ---

unsigned KyTreeViewController::validateDrop(const platform::DropInfo& info, KyTreeNodeAdapter* node) {
  // A null node is passed on for the model to judge. acceptDrop() gives planDrop() the same source
  // test and operation mask, so both decisions start from the same facts.
  return KyTreeViewModel::validateDrop(node, isFromOurGrid(info.source), info.sourceOperationMask);
}

bool KyTreeViewController::acceptDrop(const platform::DropInfo& info, KyTreeNodeAdapter* node) {
  if (!node) return false;
  const auto plan = KyTreeViewModel::planDrop(*node, isFromOurGrid(info.source), info.sourceOperationMask,
                                              info.filePaths());
  using Kind = KyTreeViewModel::DropPlan::Kind;
  // A drop on a people node is handled by the node itself from the dragged strings. A copy or move
  // becomes a task; other kinds start nothing, and the plan's own answer is returned for them too.
  if (plan.kind == Kind::kFamiliar) {
    if (auto* people = dynamic_cast<KyFaceClusterTreeNodeAdapter*>(node))
      people->processDragInfo(info.strings(), isFromPeoplePages(info.source));
  } else if (plan.kind == Kind::kCopy || plan.kind == Kind::kMove) {
    for (const auto& s : plan.sources) KyLogDebug("drop %s to targetPath:%s", s.c_str(), plan.destination.c_str());
    d_->startTask(plan);
  }
  return plan.accepted;
}

// The tasks are told to stop before the references to them are dropped. Both kinds are handled
// because the sheet does not say which one it belongs to, and clearing the sheet makes a late
// progress report skip it.
void KyTreeViewController::fileOperationIndicatorDidClickCancelButton() {
  if (d_->fileCopyTask) d_->fileCopyTask->cancel();
  if (d_->fileMoveTask) d_->fileMoveTask->cancel();
  if (d_->progressSheet) d_->progressSheet->dismiss();
  d_->progressSheet.reset();
  d_->fileCopyTask.reset();
  d_->fileMoveTask.reset();
}

// --- Link footer ---

std::string KyTreeViewController::macLinkTitle() {
  return std::string("更多精品 ") + settingOr(kMakerSiteHostKey, kDefaultMakerSiteHost);
}

// Runs at construction and again at each change of appearance, so it must be repeatable: the hover
// area is replaced and the style and title are set afresh.
void KyTreeViewController::updateMacLink() {
  // One hover area at a time: the previous one goes before a new one is added.
  if (d_->trackingArea) platform::TrackingArea::removeTrackingArea(d_->macLink, d_->trackingArea);
  platform::TrackingArea::Handlers handlers;
  // The handlers hold the button through a QPointer and not through this, so they depend on
  // neither the controller nor the button being alive.
  QPointer<QPushButton> link = d_->macLink;
  handlers.mouseEntered = [link](const platform::TrackingArea::Event&) {
    if (link) link->setCursor(Qt::PointingHandCursor);
  };
  handlers.mouseExited = [link](const platform::TrackingArea::Event&) {
    if (link) link->setCursor(Qt::ArrowCursor);
  };
  d_->trackingArea = platform::TrackingArea::create(
      QRectF(d_->macLink->rect()),
      platform::kTrackingMouseEnteredAndExited | platform::kTrackingMouseMoved | platform::kTrackingActiveAlways |
          platform::kTrackingInVisibleRect,
      handlers);
  platform::TrackingArea::addTrackingArea(d_->macLink, d_->trackingArea);
  const bool dark = KyUtils::isDarkMode();
  const QString color = dark ? "rgba(255,255,255,0.6)" : "rgba(0,0,0,0.4)";
  d_->macLink->setStyleSheet("QPushButton { border: none; color: " + color + "; font-size: 12px; font-weight: 300; }");
  d_->macLink->setText(QString::fromStdString(macLinkTitle()));
}

void KyTreeViewController::onClickMacLink() {
  // The address is read from the settings at the click, so a changed setting takes effect without
  // rebuilding the footer.
  QDesktopServices::openUrl(QUrl(QString::fromStdString(settingOr(kMakerSiteURLKey, kDefaultMakerSiteURL))));
}
