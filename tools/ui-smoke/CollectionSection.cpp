// The smoke window's grid section: a three-section grid with headers beside a small folder outline, driven on a
// real display: it shows, reuses, selects, updates, builds the file-URL drag and opens the item menu; the outline
// expands, collapses and takes a drop.
#include "tools/ui-smoke/CollectionSection.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "platform/ui/KyCollectionView.h"
#include "platform/ui/OutlineView.h"
#include "platform/ui/testsupport/TestGrid.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  std::printf("  grid: %s %s\n", what, ok ? "ok" : "FAILED");
  if (!ok) ++failures;
}

// Three folders with two photos each; folders expand.
class Folders : public platform::OutlineViewDataSource {
 public:
  struct Node {
    std::string name;
    std::vector<Node> children;
  };
  Node root{"", {{"Trips", {{"Alps", {}}, {"Coast", {}}}}, {"Family", {{"2019", {}}, {"2020", {}}}}, {"Pets", {}}}};
  std::vector<std::string> drops;
  static Node& of(platform::OutlineItem item, Node& root) { return item ? *static_cast<Node*>(item) : root; }

  int numberOfChildren(platform::OutlineView&, platform::OutlineItem item) override {
    return static_cast<int>(of(item, root).children.size());
  }
  platform::OutlineItem child(platform::OutlineView&, int index, platform::OutlineItem item) override {
    return &of(item, root).children[index];
  }
  bool isItemExpandable(platform::OutlineView&, platform::OutlineItem item) override {
    return !of(item, root).children.empty();
  }
  platform::OutlineCellView* viewForItem(platform::OutlineView& view, const std::string&,
                                         platform::OutlineItem item) override {
    auto* cell = view.makeView("folder");
    cell->setToolTip(QString::fromStdString(of(item, root).name));
    return cell;
  }
  unsigned validateDrop(platform::OutlineView&, const platform::DropInfo& info, platform::OutlineItem item,
                        int childIndex) override {
    return item && childIndex < 0 && !info.filePaths().empty() ? platform::kDragOperationCopy
                                                              : platform::kDragOperationNone;
  }
  bool acceptDrop(platform::OutlineView&, const platform::DropInfo& info, platform::OutlineItem item, int) override {
    for (const auto& f : info.filePaths()) drops.push_back(of(item, root).name + " <- " + f);
    return true;
  }
};

class FolderCell : public platform::OutlineCellView {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawText(rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter, toolTip());
  }
};

// The grid's page: every photo may take the keyboard.
class Photos : public platform::testing::BasicTestGrid<KyCollectionViewDelegate> {
 public:
  using BasicTestGrid::BasicTestGrid;
  bool canItemViewSelectedInIndexPath(platform::IndexPath) override { return true; }
  void copySelectionIndexPathsItems() override {}
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath ip) override {
    return "/photos/img" + std::to_string(sections[ip.section][ip.item]) + ".jpg";
  }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath ip) override {
    return KyCollectionItemInfo{1, *itemFilePathForIndexPath(ip)};
  }
};

bool runChecks(KyCollectionView& grid, Photos& data, platform::OutlineView& outline, Folders& folders) {
  QApplication::processEvents();

  // Shows: headers and items, each bound to its record.
  check(grid.supplementaryView(platform::kCollectionElementKindSectionHeader, {0, 0}) != nullptr, "header 0 shown");
  const QImage shot = grid.viewport()->grab().toImage();
  check(shot.pixelColor(grid.viewport()->width() / 2, 15) == platform::testing::kHeaderColour, "header painted");
  bool bound = !grid.visibleItems().empty();
  for (auto* item : grid.visibleItems()) {
    const auto ip = item->indexPath();
    bound = bound && static_cast<platform::testing::TestItem*>(item)->record == data.sections[ip.section][ip.item];
  }
  check(bound, "items bound to their records");

  // Reuses: scroll through everything; the views made stay near one screenful.
  std::size_t most = 0;
  for (int y = 0; y <= grid.verticalScrollBar()->maximum(); y += 97) {
    grid.scrollToPoint({0, static_cast<double>(y)});
    most = std::max(most, grid.visibleItems().size());
  }
  grid.scrollToPoint({0, 0});
  check(static_cast<std::size_t>(data.itemsMade) <= most + 8, "item views reused while scrolling");
  check(data.headersMade <= 3, "header views reused");

  // Selects.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.viewportRectForItem({0, 1}).center());
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, grid.viewportRectForItem({0, 2}).center());
  check(grid.selectionIndexPaths() == std::set<platform::IndexPath>{{0, 1}, {0, 2}}, "click and Ctrl-click select");
  grid.addIndexPathsIntoSelectionArray({{0, 2}});
  QTest::keyClick(&grid, Qt::Key_Right);
  check(grid.selectionIndexPaths() == std::set<platform::IndexPath>{{0, 3}}, "right arrow moves the selection");

  // Updates: one photo arrives at the front of section 1, with the animation.
  bool done = false;
  grid.setSelectionIndexPaths({{1, 0}});
  grid.performBatchUpdates(
      [&](platform::CollectionBatch& b) {
        data.sections[1].insert(data.sections[1].begin(), 9999);
        b.insertItems({{1, 0}});
      },
      [&](bool finished) { done = finished; });
  check(QTest::qWaitFor([&] { return done; }, 5000), "batch update completes");
  check(grid.selectionIndexPaths() == std::set<platform::IndexPath>{{1, 1}}, "selection follows its item");

  // Drags file URLs.
  std::unique_ptr<QMimeData> mime(grid.dragMimeData(grid.selectionIndexPaths()));
  check(mime && mime->hasFormat("text/uri-list") && mime->urls().value(0).isLocalFile(), "drag carries file URLs");
  check(!grid.dragSnapshot(grid.selectionIndexPaths(), {1, 1}).isNull(), "drag snapshot made");

  // Opens its menu on a right press.
  QTest::mousePress(grid.viewport(), Qt::RightButton, {}, grid.viewportRectForItem({0, 4}).center());
  check(data.menu.isVisible() && grid.selectionIndexPaths() == std::set<platform::IndexPath>{{0, 4}},
        "right press selects and opens the menu");
  data.menu.hide();

  // The outline expands, collapses and takes drops.
  outline.expandItem(outline.itemAtRow(0));
  check(outline.numberOfRows() == 5, "outline expands");
  outline.collapseItem(outline.itemAtRow(0));
  check(outline.numberOfRows() == 3, "outline collapses");
  outline.registerForDraggedTypes({"text/uri-list"});
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/photos/a.jpg")});
  const QPoint onPets = outline.rectOfRow(2).center();
  // A drag arrives as it would: enter, move, drop.
  QDragEnterEvent enter(onPets, Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(outline.viewport(), &enter);
  QDragMoveEvent move(onPets, Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(outline.viewport(), &move);
  QDropEvent drop(onPets, Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(outline.viewport(), &drop);
  check(folders.drops == std::vector<std::string>{"Pets <- /photos/a.jpg"}, "outline takes a drop");

  return failures == 0;
}

}  // namespace

bool runCollectionSection(QWidget& window) {
  // Owned by the window from here on, with their data, so that they live as long as it.
  auto* area = new QWidget(&window);
  auto* data = new Photos({40, 25, 60});
  auto* folders = new Folders;
  QObject::connect(area, &QObject::destroyed, [data, folders] {
    delete data;
    delete folders;
  });
  auto* row = new QHBoxLayout(area);
  auto* outline = new platform::OutlineView;
  outline->setDataSource(folders);
  outline->registerView("folder", [] { return new FolderCell; });
  outline->setFixedWidth(180);
  auto* grid = new KyCollectionView;
  data->install(*grid);
  grid->setAllowsMultipleSelection(true);
  grid->setDraggingSourceOperationMask(platform::kDragOperationCopy | platform::kDragOperationMove, true);
  row->addWidget(outline);
  row->addWidget(grid, 1);
  area->setGeometry(window.rect());
  area->lower();  // the toast stays above
  area->show();
  grid->reloadData();
  outline->reloadData();
  return runChecks(*grid, *data, *outline, *folders);
}
