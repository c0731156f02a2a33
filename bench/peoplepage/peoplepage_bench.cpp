// The people page with 2,000 persons (the list shown whole), scrolled offscreen: the time of each frame (one scroll
// step, the events it causes, the repaint), next to the bare collection view showing the same number of plain
// tiles with the same layout in the same run. Goal: the page within 1.5x of the bare view.
//
// Every person has one small file that does not decode, so avatar cuts end at once; what is measured is the page's
// own work per frame (binding tiles, names, counts, layout).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/XPCConnections/KyXPCKit.h"
#include "Lumarch/UserInterface/People/KyFaceClusterViewController.h"
#include "platform/data/UserDefaults.h"
#include "platform/ui/KyCollectionView.h"
#include "platform/ui/QtRunLoopDriver.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPersons = 2000;

struct Home {
  fs::path dir = fs::temp_directory_path() / ("bench_peoplepage_" + std::to_string(::getpid()));
  Home() {
    fs::create_directories(dir);
    setenv("HOME", dir.c_str(), 1);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) setenv(var, (dir / var).c_str(), 1);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

struct World {
  Home home;
  QApplication* app = nullptr;
  std::shared_ptr<KyXPCConnectionFaceCluster> client;
  World() {
    static int argc = 1;
    static char name[] = "bench_peoplepage";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(argc, argv);
    platform::QtRunLoopDriver::install();
    KyFileSystemRegisterClasses();
    KyFaceTransferRegisterClasses();
    KyDatabaseManager::sharedDB().reopenForTesting();
    KyXPCConnectionFaceCluster::Environment env;
    env.imageFiles = [] { return KyXPCConnectionFaceCluster::ImageFiles{}; };
    env.isLoading = [] { return false; };
    client = std::make_shared<KyXPCConnectionFaceCluster>(env);  // never started: no service is reached
    KyXPCKit::queue().sync([&] { KyXPCKit::regXPCConnection(client); });
    const auto pictures = home.dir / "pictures";
    fs::create_directories(pictures);
    std::vector<KyPersonImages> result;
    for (int p = 0; p < kPersons; ++p) {
      const auto path = pictures / ("p" + std::to_string(p) + ".jpg");
      std::ofstream(path) << "x";
      auto info = std::make_shared<KyImageFaceInfo>();
      info->setFaceRects({std::make_shared<KyFaceRect>(10, 10, 40, 40, 1)});
      info->setFaceIDs(std::make_shared<KyImageFaceInfo::Labels>(KyImageFaceInfo::Labels{p}));
      auto m = std::make_shared<KyImageItemModel>();
      m->setFilePath(path);
      m->setINodeNumber(static_cast<std::uint64_t>(p) + 1);
      m->setImageFaceInfo(info);
      m->setUsingFaceIndex(0);
      result.push_back({m});
    }
    platform::UserDefaults::standardUserDefaults().setBool(false, Ky_Preference_NeedCalculateFirstFigureCircle);
    client->setState(KyFaceClusterDone);
    client->setClusterImages(result);
  }
};

World& world() {
  static World w;
  return w;
}

// The bare view: plain tiles (an empty square and two labels) in the people page's section numbers.
class BareTile : public platform::CollectionViewItem {
 public:
  BareTile() {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(this), 1);
    name = new QLabel(this);
    count = new QLabel(this);
    l->addWidget(name);
    l->addWidget(count);
  }
  QLabel* name;
  QLabel* count;
};

class BareSource : public platform::CollectionViewDataSource, public platform::CollectionFlowLayoutDelegate {
 public:
  explicit BareSource(platform::CollectionView& v) : view(v) {}
  int numberOfItemsInSection(platform::CollectionView&, int) override { return kPersons; }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& v, platform::IndexPath p) override {
    auto* t = static_cast<BareTile*>(v.makeItem("bare", p));
    t->name->setText(QString::number(p.item));
    t->count->setText("1张");
    return t;
  }
  std::optional<platform::LayoutSize> itemSize(platform::IndexPath) const override {
    const double w = (view.viewport()->width() - 90 - 5 * 17) / 6.0;
    return platform::LayoutSize{w, w + 60};
  }
  std::optional<platform::EdgeInsets> insetForSection(int) const override {
    platform::EdgeInsets e;
    e.left = e.right = 45;
    return e;
  }
  std::optional<double> minimumLineSpacing(int) const override { return 11; }
  std::optional<double> minimumInteritemSpacing(int) const override { return 17; }
  platform::CollectionView& view;
};

void scrollFrames(benchmark::State& state, platform::CollectionView& view) {
  QScrollBar* bar = view.verticalScrollBar();
  for (auto _ : state) {
    int value = bar->value() + 40;
    if (value > bar->maximum()) value = 0;
    bar->setValue(value);
    QApplication::processEvents();
    view.viewport()->repaint();
  }
}

void BM_PeoplePageScrollFrame(benchmark::State& state) {
  auto& w = world();
  KyFaceClusterViewController page(w.client, false);
  page.pageModel().setShowWholeList(true);
  page.resize(1200, 800);
  page.show();
  page.configFaceClusterImageModels();
  QApplication::processEvents();
  scrollFrames(state, page.collectionView());
  state.counters["persons"] = static_cast<double>(page.collectionView().numberOfItemsInSection(2) +
                                                  page.collectionView().numberOfItemsInSection(1));
}
BENCHMARK(BM_PeoplePageScrollFrame)->Unit(benchmark::kMillisecond);

void BM_BareCollectionViewScrollFrame(benchmark::State& state) {
  world();
  KyCollectionView view;
  BareSource source(view);
  auto layout = std::make_unique<platform::CollectionViewLeftAlignedLayout>();
  layout->setDelegate(&source);
  view.setCollectionViewLayout(std::move(layout));
  view.registerItem("bare", [] { return new BareTile; });
  view.setDataSource(&source);
  view.resize(1200, 740);
  view.show();
  view.reloadData();
  QApplication::processEvents();
  scrollFrames(state, view);
}
BENCHMARK(BM_BareCollectionViewScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace
