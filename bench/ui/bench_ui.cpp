// The collection view against Qt's list view in icon mode over the same 50,000 items (reload to first paint, one
// page of scrolling), and the left-aligned layout over one section of up to 10,000 items.
#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QListView>
#include <QScrollBar>

#include "platform/ui/CollectionLayout.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/testsupport/TestGrid.h"

namespace {

// Both the grid and the list model take their item count from here, so the paired benchmarks
// compare equal loads.
constexpr int kItems = 50000;

// Call this before building any widget, since Qt needs a QApplication first. QApplication keeps
// references to argc and argv, hence the statics, and the instance is made once and never deleted.
QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_ui";
  static char* argv[] = {name, nullptr};
  // Qt picks its platform plugin while QApplication is constructed, so this has to be set first.
  // Offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

class NumbersModel : public QAbstractListModel {
 public:
  // A flat list: a valid parent is an item, and items have no children.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kItems; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) return index.row();
    return {};
  }
  // The rows stay the same, but the reset signals make the attached view discard its state and lay
  // out again, as a reload would.
  void reset() {
    beginResetModel();
    endResetModel();
  }
};

struct Grid {
  platform::testing::TestGrid grid{{kItems}};
  platform::CollectionView view;
  Grid() {
    grid.install(view);
    view.resize(1000, 800);
    view.show();
    view.reloadData();
    // Handles the events left by showing and loading here, outside the timed loop.
    QApplication::processEvents();
  }
};

struct List {
  // Declared before the view, so it is destroyed after it; QListView does not own its model.
  NumbersModel model;
  QListView view;
  List() {
    view.setViewMode(QListView::IconMode);
    view.setGridSize(QSize(50, 50));
    // Lets the list view reuse one item's size instead of measuring all of them.
    view.setUniformItemSizes(true);
    view.setMovement(QListView::Static);
    view.setModel(&model);
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();
  }
};

void BM_CollectionView_ReloadToFirstPaint(benchmark::State& state) {
  app();
  Grid g;
  // The paint count is static and already includes the setup's paints, so only the difference is
  // reported.
  const long paints = platform::testing::TestItem::paints;
  for (auto _ : state) {
    g.view.reloadData();
    QApplication::processEvents();
    // Paints at once instead of queuing an update, so the paint falls inside the iteration.
    g.view.viewport()->repaint();
  }
  state.counters["cells_painted"] = benchmark::Counter(
      static_cast<double>(platform::testing::TestItem::paints - paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CollectionView_ReloadToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_QListViewIconMode_ReloadToFirstPaint(benchmark::State& state) {
  app();
  List l;
  for (auto _ : state) {
    l.model.reset();
    QApplication::processEvents();
    l.view.viewport()->repaint();
  }
}
BENCHMARK(BM_QListViewIconMode_ReloadToFirstPaint)->Unit(benchmark::kMillisecond);

template <class View>
void scrollPage(View& view) {
  QScrollBar* bar = view.verticalScrollBar();
  const int next = bar->value() + bar->pageStep();
  bar->setValue(next > bar->maximum() ? 0 : next);
  QApplication::processEvents();
  view.viewport()->repaint();
}

void BM_CollectionView_ScrollOnePage(benchmark::State& state) {
  app();
  Grid g;
  const long paints = platform::testing::TestItem::paints;
  for (auto _ : state) scrollPage(g.view);
  state.counters["cells_painted"] = benchmark::Counter(
      static_cast<double>(platform::testing::TestItem::paints - paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CollectionView_ScrollOnePage)->Unit(benchmark::kMicrosecond);

void BM_QListViewIconMode_ScrollOnePage(benchmark::State& state) {
  app();
  List l;
  for (auto _ : state) scrollPage(l.view);
}
BENCHMARK(BM_QListViewIconMode_ScrollOnePage)->Unit(benchmark::kMicrosecond);

// One section of n items of five widths in a 1,200-point view; the whole placement per iteration.
void BM_LeftAlignedLayout_OneSection(benchmark::State& state) {
  struct Context : platform::CollectionLayoutContext {
    int n = 0;
    int numberOfSections() const override { return 1; }
    int numberOfItemsInSection(int) const override { return n; }
    double layoutWidth() const override { return 1200; }
  } context;
  struct Widths : platform::CollectionFlowLayoutDelegate {
    std::optional<platform::LayoutSize> itemSize(platform::IndexPath ip) const override {
      // Widths cycle through 60, 95, 130, 165 and 200; item 7 gives 7 % 5 = 2, so 130.
      return platform::LayoutSize{60.0 + 35 * (ip.item % 5), 40};
    }
  } widths;
  context.n = static_cast<int>(state.range(0));
  // The layout is given pointers to context and widths, so it is declared after them and destroyed
  // first.
  platform::CollectionViewLeftAlignedLayout layout;
  layout.setContext(&context);
  layout.setDelegate(&widths);
  layout.sectionInset = {10, 20, 10, 20};
  for (auto _ : state) {
    layout.prepare();
    benchmark::DoNotOptimize(layout.contentSize());
  }
  state.SetComplexityN(state.range(0));
}
// Runs with 100, 1000 and 10000 items, then fits a growth curve to the times using the N set
// above.
BENCHMARK(BM_LeftAlignedLayout_OneSection)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

}  // namespace
