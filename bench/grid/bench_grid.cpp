// Scrolling a grid page through 20,000 generated images whose thumbnails are cached: the time of each frame (one
// scroll step, the events it causes, the repaint), offscreen. Goal: every frame under 16 ms.
//
// The images are 100 small generated files, each shown by 200 records, so after the first screenful every
// thumbnail comes from the thumbnail cache; the cells, headers and layout are the real ones.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "Lumarch/Components/Cache/KyAsyncImageViewImageProcessOperation.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyCollectionHeaderView.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/QtRunLoopDriver.h"

namespace {

namespace fs = std::filesystem;
// Keep this a multiple of kSectionItems: the section count is an integer division, and a remainder
// would leave the last records in no section.
constexpr int kItems = 20000;
constexpr int kSectionItems = 500;  // 40 month sections
constexpr int kDistinctFiles = 100;

// Sets up the process on the first call and returns the same application afterwards. The
// environment comes first, because Qt picks its platform plugin and the stores find their home
// from it.
QApplication& app() {
  // QApplication keeps a reference to argc and the argv pointer for its whole life, so these are
  // static.
  static int argc = 1;
  static char name[] = "bench_grid";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home of its own, so the thumbnail cache and the stores are the bench's.
    static fs::path home = fs::temp_directory_path() / ("bench_grid_" + std::to_string(::getpid()));
    fs::create_directories(home);
    // The home goes with the process (the stores of its last run are closed by then).
    std::atexit([] {
      // The error_code form keeps a failed removal from throwing during exit.
      std::error_code ec;
      fs::remove_all(home, ec);
    });
    setenv("HOME", home.c_str(), 1);
    // Each variable gets a folder named after itself, such as XDG_CACHE_HOME inside the temporary
    // home.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      setenv(var, (home / var).c_str(), 1);
    }
    auto* a = new QApplication(argc, argv);
    platform::QtRunLoopDriver::install();
    KyFileSystemRegisterClasses();
    KyDatabaseManager::sharedDB().reopenForTesting();
    return a;
  }();
  return *instance;
}

// Feeds the view and the layout, which both receive its address. The benchmark declares it before
// them, so it is destroyed after them.
class Page : public platform::CollectionViewDataSource, public KyGridLayoutDelegate {
 public:
  // Call app() first: the pictures go below HOME, which points to the temporary home only after
  // that.
  Page() {
    const fs::path dir = fs::path(std::getenv("HOME")) / "pictures";
    fs::create_directories(dir);
    std::vector<std::shared_ptr<KyFSImageItem>> files;
    for (int i = 0; i < kDistinctFiles; ++i) {
      QImage image(320, 240, QImage::Format_RGB32);
      // 37 and 360 share no factor, so the 100 files get 100 different hues; file 10, for example,
      // gets 370 % 360 = 10.
      image.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
      const fs::path path = dir / ("img" + std::to_string(i) + ".jpg");
      image.save(QString::fromStdString(path.string()), "JPG");
      files.push_back(std::make_shared<KyFSImageItem>(path));
    }
    // Neighbouring records differ and the files repeat every 100: record 250 shows img50.jpg.
    // Records of the same file share one item object.
    for (int i = 0; i < kItems; ++i) records.push_back(std::make_shared<KyImageItemModel>(files[i % kDistinctFiles]));
  }
  int numberOfSections(platform::CollectionView&) override { return kItems / kSectionItems; }
  int numberOfItemsInSection(platform::CollectionView&, int) override { return kSectionItems; }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override {
    ++bound;
    // The cast relies on the factory registered for this identifier making this very type; the
    // header below depends on its own registration in the same way.
    auto* cell = static_cast<KyImageItemViewController*>(view.makeItem(kKyImageItemViewControllerIdentifier, p));
    cell->setNeedShowTagButton(true);
    // Works because all sections are equally long: section 3, item 20 is record 3 * 500 + 20 =
    // 1520.
    cell->setModel(records[p.section * kSectionItems + p.item]);
    return cell;
  }
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      platform::IndexPath p) override {
    auto* header = static_cast<KyCollectionHeaderView*>(view.makeSupplementaryView(kind, kKyCollectionHeaderIdentifier, p));
    // The month wraps and the year stays, so titles repeat every 12 sections: sections 1 and 13
    // both read 2026年2月.
    header->updateHeader(std::string("2026年") + std::to_string(p.section % 12 + 1) + "月", std::nullopt,
                         kSectionItems, 3, p.section, false);
    return header;
  }
  std::optional<platform::LayoutSize> headerSize(int) const override { return platform::LayoutSize{100, 54}; }

  std::vector<std::shared_ptr<KyImageItemModel>> records;
  long bound = 0;  // cells bound, to report per frame
};

// Waits up to 60 seconds for the shared image queue to empty and goes on either way. The events
// still pending are then handled here, so they don't land in the next timed frame.
void waitForThumbnails() {
  platform::RunLoop::main().runUntil(
      [] { return KyAsyncImageViewImageProcessOperation::sharedQueue().operationCount() == 0; }, 60);
  QApplication::processEvents();
}

void BM_GridScrollFrame_CachedThumbnails(benchmark::State& state) {
  app();
  Page page;
  KyImageCollectionView view;
  // Both factories have to be registered before reloadData, since the page asks for cells and
  // headers by identifier.
  view.registerItem(kKyImageItemViewControllerIdentifier, [] { return new KyImageItemViewController; });
  view.registerSupplementaryView(platform::kCollectionElementKindSectionHeader, kKyCollectionHeaderIdentifier,
                                 [] { return new KyCollectionHeaderView; });
  view.setDataSource(&page);
  auto layout = std::make_shared<KyFixedColumnLayout>();
  layout->setDelegate(&page);
  layout->setColumn(static_cast<int>(state.range(0)));
  layout->setHWScale(1);
  view.setGridGeometry(layout);
  view.resize(1200, 800);
  view.show();
  view.reloadData();
  QApplication::processEvents();
  // Warm the cache: the first screenful holds every distinct file once the columns make 100 cells visible.
  QScrollBar* bar = view.verticalScrollBar();
  // Stops at 0, 400 and so on up to 2800. Each move is half the 800-point view, so neighbouring
  // stops overlap and no row is passed over.
  for (int y = 0; y < 3000 && y <= bar->maximum(); y += 400) {
    bar->setValue(y);
    QApplication::processEvents();
    waitForThumbnails();
  }
  bar->setValue(0);
  waitForThumbnails();

  const int step = 40;  // points per frame, a brisk trackpad scroll
  std::vector<double> frames;
  // Reserved ahead so that the vector doesn't reallocate during the first 200,000 frames.
  frames.reserve(200000);
  // Taken after the warm-up, whose bindings would otherwise count towards the frames.
  const long boundBefore = page.bound;
  double scrollMs = 0, eventsMs = 0, paintMs = 0;
  for (auto _ : state) {
    int value = bar->value() + step;
    // Past the end the scroll starts again at the top: with a maximum of 1000, a bar at 980 would
    // reach 1020 and goes to 0. Such a frame jumps the whole range instead of 40 points.
    if (value > bar->maximum()) value = 0;
    const auto start = std::chrono::steady_clock::now();
    bar->setValue(value);
    const auto scrolled = std::chrono::steady_clock::now();
    QApplication::processEvents();
    const auto processed = std::chrono::steady_clock::now();
    // repaint() paints at once, where update() would only post an event, so each frame holds a
    // full paint of the viewport. Painting that the scroll itself triggers may already count under
    // events_ms.
    view.viewport()->repaint();
    const auto end = std::chrono::steady_clock::now();
    scrollMs += std::chrono::duration<double, std::milli>(scrolled - start).count();
    eventsMs += std::chrono::duration<double, std::milli>(processed - scrolled).count();
    paintMs += std::chrono::duration<double, std::milli>(end - processed).count();
    frames.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  // The figures below are read by position in the sorted list: of 1,000 frames, the median is
  // entry 500, the 99th percentile entry 990 and the maximum the last.
  std::sort(frames.begin(), frames.end());
  if (!frames.empty()) {
    state.counters["frame_max_ms"] = frames.back();
    state.counters["frame_p99_ms"] = frames[static_cast<std::size_t>(frames.size() * 0.99)];
    state.counters["frame_median_ms"] = frames[frames.size() / 2];
    state.counters["frames_over_16ms"] =
        static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double f) { return f >= 16; }));
  }
  state.counters["scroll_range_pt"] = bar->maximum();
  // At least 1, so the means below don't divide by zero when no frame ran.
  const double n = std::max<double>(1, static_cast<double>(frames.size()));
  state.counters["layout_ms"] = scrollMs / n;
  state.counters["events_ms"] = eventsMs / n;
  state.counters["paint_ms"] = paintMs / n;
  state.counters["cells_bound_per_frame"] =
      frames.empty() ? 0 : static_cast<double>(page.bound - boundBefore) / static_cast<double>(frames.size());
  // The queue is shared by the process, so work left over here would run into the next benchmark.
  waitForThumbnails();
}
// The argument is the column count. At 10 columns a section fills 50 rows; at 6 it takes 84, the
// last holding two cells.
BENCHMARK(BM_GridScrollFrame_CachedThumbnails)->Arg(10)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One bound cell drawn into an image: what a frame pays per visible cell.
void BM_GridCellPaint(benchmark::State& state) {
  app();
  Page page;
  KyImageItemViewController cell;
  // No layout sizes a cell outside a view, so it gets the size of the target image by hand.
  cell.resize(110, 110);
  cell.setModel(page.records[0]);
  // The thumbnail must have arrived before the loop, or the first paints would show a cell without
  // it.
  waitForThumbnails();
  cell.setSelected(state.range(0) == 1);
  // Case 2 turns off the border flag and the selection on the inner image view, for comparison
  // with the plain cell of case 0 and the selected one of case 1.
  if (state.range(0) == 2) {
    cell.imageViewC()->setIsNeedBolder(false);
    cell.imageViewC()->setSelected(false);
  }
  QImage target(110, 110, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // Draws the cell and its child widgets synchronously. The target isn't cleared, so each pass
    // paints over the last.
    cell.render(&target);
  }
}
BENCHMARK(BM_GridCellPaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
