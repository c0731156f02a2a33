// The places map with 20,000 pins, from showFiles to the first cluster on the page (BM_MapPins: the map view with
// its own map server, the real page in share/halcyra/page.bundle, libhalcyra-webmap.so's web view), next to a bare
// page in the same web engine (BM_BarePage: a view made by the same module, served by a plain loopback server, that
// fetches the same points from a file and adds them with markercluster's own addLayers, default markers and the
// same chunked loading). Both make a new view each pass and wait the same way: a script asking the page whether a
// cluster element is in the document, repeated until it is. "x_bare" is BM_MapPins over the bare page's time
// measured in the same passes (goal: at most 1); "show_files_ms" is the part spent in showFiles itself (the pins
// made from the stored positions, before the page loads). The bare page's server sends its files uncompressed, as
// the map server does (the HTTP library would compress them with brotli at its slowest setting), and the web
// engine is started once before any pass, so neither side pays for either.
//
//   QT_QPA_PLATFORM=offscreen ./build/bin/bench_mappins
//
// The points: 20,000 files around 200 places over the world (fixed seed), their positions stored as EXIF
// summaries in a temporary home's key-value store (made once, removed at exit).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <httplib.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/UserInterface/location/KyImageMapViewController.h"
#include "Lumarch/UserInterface/Shared/webmap/KyWebMapModule.h"
#include "platform/data/Value.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedLibrary.h"
#include "platform/system/Bundle.h"
#include "platform/ui/QtRunLoopDriver.h"

// The web engine's allocator frees with a size other than the one it allocated with (as in the map tests).
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0:detect_leaks=0"; }

namespace {

namespace fs = std::filesystem;
constexpr int kPins = 20000;
constexpr int kPlaces = 200;

const char* kBarePage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="leaflet.css"><link rel="stylesheet" href="MarkerCluster.css">
<link rel="stylesheet" href="MarkerCluster.Default.css">
<style>html, body, #map { margin: 0; height: 100%; }</style>
<script src="leaflet.js"></script><script src="leaflet.markercluster.js"></script>
</head><body><div id="map"></div><script>
var map = L.map('map', { minZoom: 1, maxZoom: 18 }).setView([30, 110], 3);
var clusters = L.markerClusterGroup({ chunkedLoading: true });
map.addLayer(clusters);
window.ready = false;
fetch('points.json').then(function (r) { return r.json(); }).then(function (points) {
  clusters.addLayers(points.map(function (p) { return L.marker(p); }));
  map.fitBounds(L.latLngBounds(points).pad(0.3), { maxZoom: 6 });
  window.ready = true;
});
</script></body></html>
)";

struct Environment {
  fs::path home, bare;
  std::vector<std::shared_ptr<KyFileSystemItem>> files;
  QApplication* app = nullptr;
  QWidget* host = nullptr;
  KyWebMapCreate create = nullptr;
  std::unique_ptr<httplib::Server> server;
  std::thread serverThread;
  int port = 0;
  std::string error;

  Environment() {
    std::string tmpl = (fs::temp_directory_path() / "bench-mappins-XXXXXX").string();
    home = ::mkdtemp(tmpl.data());
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    KyFileSystemRegisterClasses();
    KyDatabaseManager::sharedDB();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "bench_mappins";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    platform::QtRunLoopDriver::install();
    host = new QWidget;
    host->resize(1000, 700);
    host->show();

    // The points and their files, positions stored as the EXIF reader stores them.
    std::mt19937_64 rng(33);
    std::uniform_real_distribution<double> lat(-50, 65), lon(-170, 170);
    std::vector<std::pair<double, double>> centres(kPlaces);
    for (auto& c : centres) c = {lat(rng), lon(rng)};
    std::normal_distribution<double> spread(0, 0.05);
    std::uniform_int_distribution<int> pick(0, kPlaces - 1);
    std::string json = "[";
    for (int i = 0; i < kPins; ++i) {
      const auto& c = centres[pick(rng)];
      const double la = c.first + spread(rng), lo = c.second + spread(rng);
      const auto inode = static_cast<std::uint64_t>(5000 + i);
      auto f = std::make_shared<KyFSImageItem>(home / "Photos" / ("IMG_" + std::to_string(i) + ".jpg"));
      f->setINodeNumber(inode);
      auto r = std::make_shared<KyExifInfoModel>();
      r->iNode = inode;
      r->resolvedState = KyExifInfoModel::kResolved;
      r->location = std::make_shared<KyExifLocation>(la, lo);
      KyDatabaseManager::sharedDB().setObject(platform::Value(r), r->databaseKey());
      files.push_back(std::move(f));
      json += (i ? ",[" : "[") + std::to_string(la) + "," + std::to_string(lo) + "]";
    }
    json += "]";
    KyDatabaseManager::sharedDB().waitForQueuedWrites();

    // The bare page: Leaflet and markercluster from the same bundle, the points as a file.
    const fs::path bundle = platform::Bundle::main().resourcePath() / "page.bundle";
    bare = home / "bare";
    fs::create_directories(bare);
    for (const char* part : {"leaflet.js", "leaflet.css", "leaflet.markercluster.js", "MarkerCluster.css", "MarkerCluster.Default.css"}) {
      std::error_code ec;
      fs::copy_file(bundle / part, bare / part, ec);
      if (ec) {
        error = "page bundle lacks " + std::string(part) + " (build the mappage target)";
        return;
      }
    }
    std::ofstream(bare / "index.html") << kBarePage;
    std::ofstream(bare / "points.json") << json;
    // The files go out as they are, as the map server sends its own: the library would otherwise compress them
    // with brotli for the web engine, which costs more than the page's whole work at these sizes.
    server = std::make_unique<httplib::Server>();
    server->Get("/bare/([A-Za-z.]+)", [dir = bare](const httplib::Request& req, httplib::Response& res) {
      std::ifstream in(dir / req.matches[1].str(), std::ios::binary);
      if (!in) {
        res.status = 404;
        return;
      }
      auto body = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      const std::string name = req.matches[1].str();
      const char* type = name.ends_with(".js")    ? "text/javascript"
                         : name.ends_with(".css") ? "text/css"
                         : name.ends_with(".json") ? "application/json"
                                                   : "text/html";
      res.set_content_provider(body->size(), type, [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, std::min(length, body->size() - offset));
      });
    });
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
      error = "cannot listen on the loopback interface";
      return;
    }
    serverThread = std::thread([s = server.get()] { s->listen_after_bind(); });

    std::string loadError;
    static auto library = platform::SharedLibrary::open(
        "web map", (platform::Bundle::main().bundlePath() / "lib" / "halcyra" / "libhalcyra-webmap.so").string(), &loadError);
    if (!library || !library->resolve("halcyra_webmap_create", &create, &loadError)) {
      error = "web map module: " + loadError;
      return;
    }
    // The web engine starts with the first view of the process: started here, so that neither side pays for it.
    KyWebMapView::Clicked clicked = [](const std::vector<std::string>&) {};
    KyWebMapView* web = create(host, (home / "cache" / "warm").c_str(), &clicked);
    web->load("http://127.0.0.1:" + std::to_string(port) + "/bare/leaflet.css", {"http://127.0.0.1:"});
    platform::RunLoop::main().runUntil([web] { return web->isLoaded(); }, 30);
    delete web;
  }
};

Environment& environment() {
  static Environment* env = [] {
    auto* made = new Environment;
    std::atexit([] {
      auto& e = *env;
      if (e.server) e.server->stop();
      if (e.serverThread.joinable()) e.serverThread.join();
      std::error_code ec;
      fs::remove_all(e.home, ec);
    });
    return made;
  }();
  return *env;
}

// Asks the page until `script` answers "true" (at most a minute).
bool waitForPage(KyWebMapView& web, const std::string& script) {
  return platform::RunLoop::main().runUntil([&] {
    bool answered = false, yes = false;
    web.runJavaScript(script, [&](const std::string& v) {
      yes = v == "true";
      answered = true;
    });
    platform::RunLoop::main().runUntil([&] { return answered; }, 10);
    return yes;
  }, 60);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One pass of the bare page: a new view from the module, loaded until a cluster shows. Negative on failure.
double barePass(Environment& e) {
  KyWebMapView::Clicked clicked = [](const std::vector<std::string>&) {};
  const std::string prefix = "http://127.0.0.1:" + std::to_string(e.port) + "/bare/";
  const auto start = std::chrono::steady_clock::now();
  KyWebMapView* web = e.create(e.host, (e.home / "cache" / "bare").c_str(), &clicked);
  web->view()->resize(e.host->size());
  web->view()->show();
  web->load(prefix + "index.html", {prefix});
  const bool shown = waitForPage(*web, "String(window.ready === true && !!document.querySelector('.marker-cluster'))");
  const double seconds = secondsSince(start);
  delete web;
  return shown ? seconds : -1;
}

void BM_MapPins(benchmark::State& state) {
  auto& e = environment();
  if (!e.error.empty()) {
    state.SkipWithError(e.error.c_str());
    return;
  }
  double mapSeconds = 0, bareSeconds = 0, showSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto* map = new KyImageMapViewController(e.host);
    map->resize(e.host->size());
    map->show();
    if (!map->webView()) {
      delete map;
      state.SkipWithError("the web map library did not load");
      return;
    }
    map->showFiles(e.files);
    showSeconds += secondsSince(start);
    const bool shown = waitForPage(*map->webView(),
                                   "String(window.halcyraReady === true && !!document.querySelector('.leaflet-marker-icon.cluster'))");
    const double seconds = secondsSince(start);
    const auto pins = map->pinCount();
    delete map;
    if (!shown || pins != static_cast<std::size_t>(kPins)) {
      state.SkipWithError("no cluster showed on the map page");
      return;
    }
    const double bare = barePass(e);
    if (bare < 0) {
      state.SkipWithError("no cluster showed on the bare page");
      return;
    }
    mapSeconds += seconds;
    bareSeconds += bare;
    state.SetIterationTime(seconds);
  }
  state.counters["bare_ms"] = bareSeconds / static_cast<double>(state.iterations()) * 1000;
  state.counters["x_bare"] = mapSeconds / bareSeconds;
  state.counters["show_files_ms"] = showSeconds / static_cast<double>(state.iterations()) * 1000;
}
BENCHMARK(BM_MapPins)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_BarePage(benchmark::State& state) {
  auto& e = environment();
  if (!e.error.empty()) {
    state.SkipWithError(e.error.c_str());
    return;
  }
  for (auto _ : state) {
    const double seconds = barePass(e);
    if (seconds < 0) {
      state.SkipWithError("no cluster showed on the bare page");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_BarePage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
