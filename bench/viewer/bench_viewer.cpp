// The viewer's cost over the image layer: BM_BareDecode decodes a 24 MP JPEG the way the viewer's full picture is
// made (KyImageFactory, makeImage, CGImage); BM_ViewerOpenToFullPaint opens a viewer window on the same file and
// stops at its first paint with the full-resolution picture; BM_ViewerPagingStep moves one image on through a list
// of 200 such files and stops at that image's first full-resolution paint. Compare the two viewer figures with the
// bare decode (goal: the viewer adds under 20 %).
//
// BENCH_VIEWER_SCALE=1 runs the same screen at one pixel a point (1440 x 900 pixels) instead of two: the view at fit
// then needs no full picture, so BM_ViewerOpenToFitPaint (open to the first paint of a picture that covers the view
// at fit, goal "x_bare" at most 0.35) and BM_ViewerPagingToPreparedNeighbour (one step to a neighbour whose picture
// is ready, to its paint, goal "step_ms" at most 16) are the figures there; the full-paint ones are skipped.
// BENCH_VIEWER_SCREEN=1920x1080 gives the screen another size in points; BENCH_VIEWER_CONTENT=smooth another
// picture (see Fixture).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include "Lumarch/Common/KyScreenHelper.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewController.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewLoadingTask.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewModelSet.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewView.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewInput.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewWindowManager.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/testsupport/ImageFixtures.h"
#include "platform/system/testsupport/TempHome.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/QtRunLoopDriver.h"

namespace {

namespace fs = std::filesystem;
namespace fx = platform::imageio::testing;
constexpr int kWidth = 6000, kHeight = 4000;  // 24 megapixels
constexpr int kFiles = 200;

// Pixels a point of the bench's screen: 2 unless BENCH_VIEWER_SCALE says 1.
int screenScale() {
  static const int scale = [] {
    const char* v = std::getenv("BENCH_VIEWER_SCALE");
    return v != nullptr && std::string(v) == "1" ? 1 : 2;
  }();
  return scale;
}

// The screen's size in points: 1440 x 900 unless BENCH_VIEWER_SCREEN says another ("1920x1080").
struct ScreenPoints {
  int width = 1440, height = 900;
};
ScreenPoints screenPoints() {
  static const ScreenPoints points = [] {
    ScreenPoints p;
    if (const char* v = std::getenv("BENCH_VIEWER_SCREEN")) {
      int w = 0, h = 0;
      if (std::sscanf(v, "%dx%d", &w, &h) == 2 && w >= 640 && h >= 480 && w <= 8192 && h <= 8192) p = {w, h};
    }
    return p;
  }();
  return points;
}

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_viewer";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    // A laptop's screen of 1440 x 900 points at two pixels a point (2880 x 1800 pixels): the screen-sized picture
    // (in points) then covers half the view's pixels each way, so the full decode is what the first
    // full-resolution paint waits for, and the viewer's window fits the screen as it does in the program.
    const fs::path screens =
        fs::temp_directory_path() / ("bench_viewer_screen_" + std::to_string(getpid()) + ".json");
    {
      std::ofstream out(screens);
      out << R"({"screens": [{"name": "main", "x": 0, "y": 0, "width": )" << screenPoints().width * screenScale()
          << R"(, "height": )" << screenPoints().height * screenScale() << R"(, "logicalDpi": 96,)"
          << R"( "logicalBaseDpi": 96, "dpr": 1}]})";
    }
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 0);
    setenv("QT_SCALE_FACTOR", std::to_string(screenScale()).c_str(), 0);
    auto* a = new QApplication(argc, argv);
    std::error_code ignored;
    fs::remove(screens, ignored);  // read when the platform was set up
    platform::QtRunLoopDriver::install();  // the main queue's blocks run in Qt's loop
    // The main screen as the program reports it to the image layer, which sizes screen-sized pictures by it.
    KyScreenHelper::setMainScreenProvider([]() -> std::optional<KyScreenHelper::ScreenInfo> {
      const auto screen = platform::Coordinates::mainScreen();
      if (!screen) return std::nullopt;
      const QRectF f = screen->frame;
      return KyScreenHelper::ScreenInfo{screen->scale, KyScreenRect{f.x(), f.y(), f.width(), f.height()}};
    });
    return a;
  }();
  return *instance;
}

struct Fixture {
  platform::testing::TempHome home;
  fs::path folder;
  std::vector<fs::path> files;
  Fixture() {
    folder = home.home() / "Pictures" / "bench";
    fs::create_directories(folder);
    // A picture with detail everywhere, so the codec works as on a photo (26 MB). BENCH_VIEWER_CONTENT=smooth
    // writes a camera-like one instead (smooth shading, sensor-like noise, a few edges: about 10 MB).
    auto pixel = [](int x, int y) {
      return fx::Rgba{static_cast<std::uint8_t>((x * 7 + y * 3) & 255), static_cast<std::uint8_t>((x ^ y) & 255),
                      static_cast<std::uint8_t>((x * y) >> 5 & 255), 255};
    };
    auto smooth = [](int x, int y) {
      const double base = 128 + 60 * std::sin(x / 857.0 + std::sin(y / 800.0) * 2) + 40 * std::cos(y / 364.0 + x / 2000.0);
      std::uint32_t n = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
      fx::Rgba c{0, 0, 0, 255};
      for (int i = 0; i < 3; ++i) {
        n = n * 1664525u + 1013904223u;
        const double v = base * (0.8 + 0.2 * i) + static_cast<int>(n >> 28) - 7.5 + ((x / 400 + y / 400) % 2 ? 15 : 0);
        c[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      }
      return c;
    };
    const char* content = std::getenv("BENCH_VIEWER_CONTENT");
    files.push_back(folder / "IMG_0000.jpg");
    if (content != nullptr && std::string(content) == "smooth")
      fx::writeJpegPixels(files[0], kWidth, kHeight, smooth, 90);
    else
      fx::writeJpegPixels(files[0], kWidth, kHeight, pixel, 90);
    for (int i = 1; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
      files.push_back(folder / name);
      fs::create_hard_link(files[0], files.back());  // one file on disk, 200 names
    }
  }
};

Fixture& fixture() {
  static Fixture f;  // its folder goes when the run ends
  return f;
}

// Wall and process CPU time (every thread) of the timed parts of a benchmark, and their ratios to the bare decode's
// per-iteration figures from the same run: CPU time is what a loaded machine blurs least.
double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double wallMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
// Processor time of each thread so far (ms, by thread id), with the kind of thread: the main thread, the
// program's dispatch workers, Qt's pool threads (its drawing splits large fills among them), any other.
enum ThreadKind { kMain, kWorkers, kQtPool, kOther, kKinds };
struct ThreadTime {
  ThreadKind kind;
  double ms;
};
std::map<std::string, ThreadTime> threadTimes() {
  std::map<std::string, ThreadTime> out;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  const std::string self = std::to_string(getpid());
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::ifstream stat(task + "/schedstat");
    double ns = 0;
    if (!(stat >> ns)) continue;
    std::ifstream commFile(task + "/comm");
    std::string comm;
    std::getline(commFile, comm);
    const ThreadKind kind = e->d_name == self                      ? kMain
                            : comm.rfind("dispatch-", 0) == 0      ? kWorkers
                            : comm.rfind("Thread (pooled)", 0) == 0 ? kQtPool
                                                                   : kOther;
    out[e->d_name] = {kind, ns / 1e6};
  }
  closedir(dir);
  return out;
}

struct Timed {
  double wall = 0, cpu = 0;
  double byKind[kKinds] = {};
  int count = 0;
  double wall0 = 0, cpu0 = 0;
  std::map<std::string, ThreadTime> threads0;
  void start() {
    threads0 = threadTimes();  // read before the clocks start: the reading itself is not counted
    wall0 = wallMs();
    cpu0 = processCpuMs();
  }
  void stop() {
    wall += wallMs() - wall0;
    cpu += processCpuMs() - cpu0;
    ++count;
    for (const auto& [tid, t] : threadTimes()) {
      const auto before = threads0.find(tid);
      byKind[t.kind] += t.ms - (before == threads0.end() ? 0.0 : before->second.ms);
    }
  }
};
Timed gBare;

void report(benchmark::State& state, const Timed& t) {
  if (t.count == 0) return;
  state.counters["cpu_ms"] = t.cpu / t.count;
  // Where the processor time went (threads that ended within an iteration are missing here, not from cpu_ms).
  state.counters["main_ms"] = t.byKind[kMain] / t.count;
  state.counters["workers_ms"] = t.byKind[kWorkers] / t.count;
  state.counters["qtpool_ms"] = t.byKind[kQtPool] / t.count;
  if (&t == &gBare || gBare.count == 0) return;
  state.counters["x_bare"] = (t.wall / t.count) / (gBare.wall / gBare.count);
  state.counters["x_bare_cpu"] = (t.cpu / t.count) / (gBare.cpu / gBare.count);
}

// The first of each run pays once for what later ones find ready (code paged in, the codec's tables, the first
// windows' fonts and styles): it runs untimed before the timed ones, and its processor time is "first_cpu_ms".
void reportFirst(benchmark::State& state, const Timed& first) { state.counters["first_cpu_ms"] = first.cpu; }

void BM_BareDecode(benchmark::State& state) {
  const fs::path file = fixture().files[0];
  auto decode = [&file](Timed& t) {
    t.start();
    auto image = KyImageFactory::originalImageWithContentsOfURL(file);
    image->makeImage();
    benchmark::DoNotOptimize(image->CGImage());
    t.stop();
  };
  Timed first;
  decode(first);
  gBare = {};
  for (auto _ : state) decode(gBare);
  report(state, gBare);
  reportFirst(state, first);
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Waits until the viewer shows `file` with its full picture, then paints the window once. The wait sleeps in the
// event loop as the program's main thread does (a polling loop would take a core's share from the decoders); a
// timer wakes it now and then so that a broken run still ends.
void waitForFullPaint(KyImagePreviewController* c, const fs::path& file) {
  QElapsedTimer t;
  t.start();
  QTimer wake;
  wake.start(100);
  while (t.elapsed() < 60000) {
    auto* view = c->scrollView()->imageView();
    if (c->filePath() == file && view->hasContentLayer() && view->hasFullPicture() && view->image() &&
        !view->image()->isThumbnilImage())
      break;
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  auto* view = c->scrollView()->imageView();
  if (t.elapsed() >= 60000)  // a broken run shows here rather than as a fast figure
    std::fprintf(stderr, "timed out: shown %s, content %d, image %d, reduced %d\n", c->filePath().c_str(),
                 view->hasContentLayer(), view->image() != nullptr,
                 view->image() ? view->image()->isThumbnilImage() : -1);
  c->view()->window()->repaint();
}

// Opens the first fixture file in a new viewer until `waitFor` sees the paint the figure names, and closes it again
// untimed; the first open is reported apart.
void runOpenBench(benchmark::State& state, void (*waitFor)(KyImagePreviewController*, const fs::path&)) {
  app();
  KyImagePreviewLoadingTask::setDisplaySizeForTesting({double(screenPoints().width), double(screenPoints().height)});
  auto& manager = KyPreviewWindowManager::sharedManager();
  const fs::path file = fixture().files[0];
  std::vector<std::shared_ptr<KyImageItemModel>> list = {KyPreviewWindowManager::imageModelForURL(file)};
  auto open = [&](Timed& t) {
    t.start();
    manager.popupNewWindowWithImageModel(list[0], false, &list);
    waitFor(manager.windowsControllersArray().back()->controller(), file);
    t.stop();
  };
  auto close = [&manager] {
    manager.closeAll();
    QApplication::processEvents();
    // The closed viewer goes now (its window and pictures are deleted later in the event loop), not within the
    // next open's time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  };
  Timed first, timed;
  open(first);
  close();
  for (auto _ : state) {
    open(timed);
    state.PauseTiming();
    close();
    state.ResumeTiming();
  }
  report(state, timed);
  reportFirst(state, first);
}

void BM_ViewerOpenToFullPaint(benchmark::State& state) {
  if (screenScale() == 1) {
    state.SkipWithError("one pixel a point: the view at fit needs no full picture");
    return;
  }
  runOpenBench(state, waitForFullPaint);
}
BENCHMARK(BM_ViewerOpenToFullPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A viewer opened on the fixture's files (their records in `list`), the first shown once `waitFor` sees its paint;
// the navigation throttle reads `now`.
KyImagePreviewController* openViewerForPaging(double& now, std::vector<std::shared_ptr<KyImageItemModel>>& list,
                                              void (*waitFor)(KyImagePreviewController*, const fs::path&)) {
  app();
  KyImagePreviewLoadingTask::setDisplaySizeForTesting({double(screenPoints().width), double(screenPoints().height)});
  KyPreviewNavigationThrottle::setClockForTesting([&now] { return now; });
  auto& manager = KyPreviewWindowManager::sharedManager();
  list.clear();
  for (const auto& f : fixture().files) list.push_back(KyPreviewWindowManager::imageModelForURL(f));
  manager.popupNewWindowWithImageModel(list[0], false, &list);
  auto* c = manager.windowsControllersArray().back()->controller();
  waitFor(c, list[0]->filePath());
  return c;
}

void BM_ViewerPagingStep(benchmark::State& state) {
  if (screenScale() == 1) {
    state.SkipWithError("one pixel a point: the view at fit needs no full picture");
    return;
  }
  double now = 0;
  std::vector<std::shared_ptr<KyImageItemModel>> list;
  auto* c = openViewerForPaging(now, list, waitForFullPaint);
  auto& manager = KyPreviewWindowManager::sharedManager();
  // A viewer that has been open a moment: its neighbours' previews (five on each side) are ready. Each step then
  // asks for one new picture, the fifth ahead, as it would while a user pages on. The wait is bounded: the
  // viewers' picture budget may let a preview go again while the shown picture is held in full.
  auto neighboursReady = [c] {
    auto next = c->imageModel()->next(), previous = c->imageModel()->previous();
    for (int i = 0; i < 5 && next && previous; ++i, next = next->next(), previous = previous->previous())
      if (!next->previewImage(false) || !previous->previewImage(false)) return false;
    return true;
  };
  {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(100);
    while (!neighboursReady() && t.elapsed() < 20000)
      QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  std::size_t index = 0;
  Timed timed;
  for (auto _ : state) {
    timed.start();
    index = (index + 1) % list.size();
    now += 1.0;
    c->showNextFile();
    waitForFullPaint(c, list[index]->filePath());
    timed.stop();
  }
  report(state, timed);
  manager.closeAll();
  QApplication::processEvents();
  KyPreviewNavigationThrottle::setClockForTesting(nullptr);
}
BENCHMARK(BM_ViewerPagingStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Waits until the viewer shows `file` with a picture final at the view's size (at one pixel a point the
// screen-sized one covers the view at fit; at two, the full picture's copy), then paints the window once.
void waitForFitPaint(KyImagePreviewController* c, const fs::path& file) {
  QElapsedTimer t;
  t.start();
  QTimer wake;
  wake.start(100);
  while (t.elapsed() < 60000) {
    auto* view = c->scrollView()->imageView();
    if (c->filePath() == file && view->hasContentLayer() && view->image()) break;
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  if (t.elapsed() >= 60000) std::fprintf(stderr, "timed out: shown %s\n", c->filePath().c_str());
  c->view()->window()->repaint();
}

void BM_ViewerOpenToFitPaint(benchmark::State& state) {
  if (screenScale() != 1) {
    state.SkipWithError("two pixels a point: BM_ViewerOpenToFullPaint is the open's figure");
    return;
  }
  runOpenBench(state, waitForFitPaint);
}
BENCHMARK(BM_ViewerOpenToFitPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One step to a neighbour whose picture was made before (the viewer has been open a moment at a person's pace):
// from the request to the paint that shows it. "step_ms" is the wall time of a step, "x_frame" its ratio to a
// frame of 16 ms; between steps (untimed) the viewer is left until its neighbours are ready again.
void BM_ViewerPagingToPreparedNeighbour(benchmark::State& state) {
  if (screenScale() != 1) {
    state.SkipWithError("two pixels a point: BM_ViewerPagingStep is the paging figure");
    return;
  }
  double now = 0;
  std::vector<std::shared_ptr<KyImageItemModel>> list;
  auto* c = openViewerForPaging(now, list, waitForFitPaint);
  auto& manager = KyPreviewWindowManager::sharedManager();
  auto nextReady = [c] {
    auto next = c->imageModel() ? c->imageModel()->next() : nullptr;
    return next && next->previewImage(false) != nullptr;
  };
  auto waitUntilReady = [&] {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(20);
    while (!nextReady() && t.elapsed() < 20000)
      QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // What the step's paint would otherwise share the core with: the preloads of the neighbours further on.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  };
  std::size_t index = 0;
  int notReady = 0;
  Timed timed;
  for (auto _ : state) {
    state.PauseTiming();
    waitUntilReady();
    if (!nextReady()) ++notReady;
    state.ResumeTiming();
    timed.start();
    index = (index + 1) % list.size();
    now += 1.0;
    c->showNextFile();
    waitForFitPaint(c, list[index]->filePath());
    timed.stop();
  }
  report(state, timed);
  if (timed.count > 0) {
    state.counters["step_ms"] = timed.wall / timed.count;
    state.counters["x_frame"] = timed.wall / timed.count / 16.0;
  }
  state.counters["not_ready"] = notReady;
  manager.closeAll();
  QApplication::processEvents();
  KyPreviewNavigationThrottle::setClockForTesting(nullptr);
}
BENCHMARK(BM_ViewerPagingToPreparedNeighbour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The reductions a paging step makes of a 24 MP picture besides its decode, on their own: the 3000 x 2000 halved
// copy averaged to the view's 2700 x 1800 (in the byte order drawn) and to the screen-sized 1440 x 960 (halved once
// more on the way), from a picture with detail everywhere.
void BM_ReductionsOfTheHalvedCopy(benchmark::State& state) {
  platform::Bitmap halved;
  halved.width = kWidth / 2;
  halved.height = kHeight / 2;
  halved.pixels.resize(halved.bytesPerRow() * static_cast<std::size_t>(halved.height));
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < halved.pixels.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    halved.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(noise >> 24);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::scaledBitmap(halved, {2700, 1800}, platform::ByteOrder::BGRA));
    benchmark::DoNotOptimize(platform::scaledBitmap(halved, {1440, 960}));
  }
}
BENCHMARK(BM_ReductionsOfTheHalvedCopy)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
