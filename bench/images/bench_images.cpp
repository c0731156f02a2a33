// First paint of the main window's images: every toolbar and sidebar image drawn from SVG with nothing cached
// (BM_FirstPaintFromSvg), as a later start asks for them with the disk cache of drawn images filled by an earlier
// one (BM_FirstPaintFromSvgDiskCache), next to loading the same pictures from PNG files rendered beforehand
// (BM_FirstPaintFromPng). The argument is the scale (1 or 2 pixels a point). Goal: a start from SVG within 1.1x of
// PNG.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "Lumarch/ui/KyColor.h"

namespace {

// What the main window shows at start: its toolbar and the sidebar's rows.
const std::vector<std::string> kNames = {
    "toolbar_go_back", "toolbar_share", "delete_enable", "delete_inactive", "user", "toolbar_feed_back",
    "toolbar_help", "toolbar_app_version", "toolbar_sort_arrow", "search_icon", "tree_good", "tree_normal",
    "tree_bad", "big-image-icon", "video-folder", "people-folder", "trash_icon", "geo-folder", "duplication_icon",
    "screenshot-icon", "little-album", "tree_favor", "folder-icon", "ADD_folder_normal", "disclosure",
    "disclosure-open"};

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "bench_images";
  static char* argv[] = {name, nullptr};
  static QGuiApplication a(argc, argv);
  return a;
}

void BM_FirstPaintFromSvg(benchmark::State& state) {
  app();
  KyImages::setDiskCacheFolder("");
  const qreal scale = state.range(0);
  for (auto _ : state) {
    KyImages::clearDrawnImages();
    for (const auto& name : kNames) {
      QImage image = KyImages::imageNamed(name, QSize(), scale, false);
      if (image.isNull()) {
        state.SkipWithError(("no image " + name).c_str());
        return;
      }
      benchmark::DoNotOptimize(image.constBits());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kNames.size()));
}
BENCHMARK(BM_FirstPaintFromSvg)->Arg(1)->Arg(2);

void BM_FirstPaintFromSvgDiskCache(benchmark::State& state) {
  app();
  QTemporaryDir dir;
  KyImages::setDiskCacheFolder(dir.path().toStdString());
  const qreal scale = state.range(0);
  KyImages::clearDrawnImages();
  for (const auto& name : kNames) (void)KyImages::imageNamed(name, QSize(), scale, false);  // an earlier start
  for (auto _ : state) {
    KyImages::clearDrawnImages();
    for (const auto& name : kNames) {
      QImage image = KyImages::imageNamed(name, QSize(), scale, false);
      if (image.isNull()) {
        state.SkipWithError(("no image " + name).c_str());
        break;
      }
      benchmark::DoNotOptimize(image.constBits());
    }
  }
  KyImages::setDiskCacheFolder("");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kNames.size()));
}
BENCHMARK(BM_FirstPaintFromSvgDiskCache)->Arg(1)->Arg(2);

void BM_FirstPaintFromPng(benchmark::State& state) {
  app();
  const qreal scale = state.range(0);
  QTemporaryDir dir;
  std::vector<QString> files;
  for (const auto& name : kNames) {
    const QString file = dir.filePath(QString::fromStdString(name) + ".png");
    if (!KyImages::imageNamed(name, QSize(), scale, false).save(file)) {
      state.SkipWithError(("cannot write " + name).c_str());
      return;
    }
    files.push_back(file);
  }
  for (auto _ : state) {
    for (const auto& file : files) {
      QImage image;
      image.load(file, "PNG");
      image.setDevicePixelRatio(scale);
      benchmark::DoNotOptimize(image.constBits());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}
BENCHMARK(BM_FirstPaintFromPng)->Arg(1)->Arg(2);

}  // namespace
