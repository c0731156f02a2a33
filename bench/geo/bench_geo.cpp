// The places index's run next to Boost.Geometry's rtree answering the same cell queries: the ratio, not the
// machine, is what to compare.
//
//   ./build/bin/bench_geo
//
// BM_GeoIndexRun/places: 100,000 generated photos scattered around 3,000 place centres (fixed seed) through the
// places index as it runs a batch: the spatial index emptied and refilled, one cluster per non-empty 0.5-degree
// cell, each cluster named (placemark cache, else a geocoder faked to answer at once), clusters merged into cities
// and countries, and the result published on the main thread. The placemark cache is the store's own (in a
// temporary home), filled beforehand with a placemark per cluster as a first batch leaves it, so the timed runs are
// the batches that follow (a first batch stores the whole cache again after every answer: minutes at this size).
// BM_GeoIndexRun/one_spot: 100,000 photos at one spot (the tree deepens a level per 50 items).
// Each iteration then builds an rtree over the same positions (bulk load) and replays the index's 245,861 cell
// queries with the same half-open rule, collecting the members, their count and mean of each non-empty cell;
// "rtree_ms" is its mean and "x_rtree" the run over it (goal: at most 1 for places, within 3 at one spot).
// Before timing, the rtree's non-empty cells and members are checked against the index's own clusters.
// BM_SpatialIndex: the run's spatial index alone (emptied, refilled, its cells' clusters), with the same counters.
// BM_RtreeCells: the rtree's side alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "Lumarch/Components/geo/KyQuadTree.h"
#include "Lumarch/Components/geo/KyReverseGeoOperation.h"
#include "platform/foundation/RunLoop.h"

namespace {

namespace fs = std::filesystem;
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

constexpr int kPhotos = 100000;
constexpr int kPlaces = 3000;
constexpr std::size_t kCellQueries = 245861;

using Point = bg::model::point<double, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Entry = std::pair<Point, std::uint32_t>;
using RTree = bgi::rtree<Entry, bgi::rstar<16>>;

struct Coordinate {
  double lat, lon;
};

enum Layout { kPlacesLayout = 0, kOneSpotLayout = 1 };

// A temporary home for the store (the placemark cache lives in it), made once and removed at exit.
const fs::path& home() {
  static const fs::path* made = [] {
    std::string tmpl = (fs::temp_directory_path() / "bench-geo-XXXXXX").string();
    auto* path = new fs::path(::mkdtemp(tmpl.data()));
    ::setenv("HOME", path->c_str(), 1);
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) ::setenv(var, path->c_str(), 1);
    KyFileSystemRegisterClasses();
    KyDatabaseManager::sharedDB();  // opens in the temporary home
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(*made, ec);
    });
    return path;
  }();
  return *made;
}

std::vector<Coordinate> positions(Layout layout) {
  std::vector<Coordinate> out;
  out.reserve(kPhotos);
  if (layout == kOneSpotLayout) {
    out.assign(kPhotos, Coordinate{48.8566, 2.3522});
    return out;
  }
  std::mt19937_64 rng(33);
  std::uniform_real_distribution<double> lat(-55, 70), lon(-180, 180);
  std::vector<Coordinate> centres(kPlaces);
  for (auto& c : centres) c = {lat(rng), lon(rng)};
  // A place's photos lie within a few kilometres of its centre, a few much farther out (trips around it).
  std::normal_distribution<double> near(0, 0.03), far(0, 0.3);
  std::uniform_int_distribution<int> pick(0, kPlaces - 1), tenth(0, 9);
  for (int i = 0; i < kPhotos; ++i) {
    const auto& c = centres[i < kPlaces ? i : pick(rng)];
    auto& spread = tenth(rng) == 0 ? far : near;
    out.push_back({std::clamp(c.lat + spread(rng), -80.0, 80.0), std::clamp(c.lon + spread(rng), -179.99, 179.99)});
  }
  return out;
}

KyLocationCluster::Adapters adapters(const std::vector<Coordinate>& at) {
  KyLocationCluster::Adapters out;
  out.reserve(at.size());
  for (std::size_t i = 0; i < at.size(); ++i) {
    const auto inode = static_cast<std::uint64_t>(1000 + i);
    auto file = std::make_shared<KyFSImageItem>(fs::path("/photos") / (std::to_string(inode) + ".jpg"));
    file->setINodeNumber(inode);
    auto exif = std::make_shared<KyExifInfoModel>();
    exif->iNode = inode;
    exif->resolvedState = KyExifInfoModel::kResolved;
    exif->location = std::make_shared<KyExifLocation>(at[i].lat, at[i].lon);
    exif->latRef = at[i].lat < 0 ? "S" : "N";
    exif->lonRef = at[i].lon < 0 ? "W" : "E";
    out.push_back(KyLocationClusterAdapter::createAdapter(std::move(file), std::move(exif)));
  }
  return out;
}

// The cells the index's clustering asks the tree about, in its order and with its arithmetic.
const std::vector<KyBoundingBox>& cells() {
  static const std::vector<KyBoundingBox> list = [] {
    std::vector<KyBoundingBox> out;
    const double r = KyGeoIndexService::kCellDegrees;
    for (double rowStart = KyQuadTree::kMinLatitude; rowStart <= KyQuadTree::kMaxLatitude; rowStart += r)
      for (double colStart = -180; colStart <= 180; colStart += r) out.push_back({rowStart, colStart, rowStart + r, colStart + r});
    return out;
  }();
  return list;
}

struct CellResult {
  std::vector<std::uint32_t> members;
  double lat, lon;
};

// The baseline: an rtree over the positions (bulk load), then every cell query with the half-open rule, the
// members, count and mean of each non-empty cell.
std::vector<CellResult> rtreeCells(const std::vector<Coordinate>& at) {
  std::vector<Entry> entries;
  entries.reserve(at.size());
  for (std::size_t i = 0; i < at.size(); ++i) entries.emplace_back(Point(at[i].lat, at[i].lon), static_cast<std::uint32_t>(i));
  const RTree tree(entries.begin(), entries.end());
  std::vector<CellResult> result;
  std::vector<Entry> hits;
  for (const auto& cell : cells()) {
    hits.clear();
    tree.query(bgi::intersects(Box(Point(cell.x0, cell.y0), Point(cell.xf, cell.yf))), std::back_inserter(hits));
    std::vector<std::uint32_t> members;
    double latSum = 0, lonSum = 0;
    for (const auto& [p, index] : hits) {
      const double lat = bg::get<0>(p), lon = bg::get<1>(p);
      if (!(cell.x0 <= lat && lat < cell.xf && cell.y0 <= lon && lon < cell.yf)) continue;
      members.push_back(index);
      latSum += lat;
      lonSum += lon;
    }
    if (!members.empty()) {
      const double n = static_cast<double>(members.size());
      result.push_back({std::move(members), latSum / n, lonSum / n});
    }
  }
  return result;
}

// Names a point at once: a city per whole degree, a country per 30 degrees of longitude.
std::shared_ptr<KyPlacemark> fakePlacemark(const std::shared_ptr<KyLocation>& at) {
  auto p = std::make_shared<KyPlacemark>();
  const auto lat = static_cast<int>(std::floor(at->latitude())), lon = static_cast<int>(std::floor(at->longitude()));
  p->city = "City " + std::to_string(lat) + "," + std::to_string(lon);
  p->address = *p->city + " Centre";
  p->nation = "Country " + std::to_string((lon + 180) / 30);
  p->countryCode = std::to_string(100 + (lon + 180) / 30);
  p->location = at;
  return p;
}

struct Fixture {
  std::vector<Coordinate> at;
  KyLocationCluster::Adapters list;
  std::unique_ptr<KyDummyLocationPlacemarkCache> cache;
  std::unique_ptr<KyGeoIndexService> service;
  std::string error;

  explicit Fixture(Layout layout) {
    home();
    at = positions(layout);
    list = adapters(at);
    if (cells().size() != kCellQueries) {
      error = "the clustering asks " + std::to_string(cells().size()) + " cells, not 245,861";
      return;
    }
    // The rtree's answer against the index's own clusters.
    KyLocationsClusterManager manager(list);
    const auto clusters = manager.clusteredAnnotationsWithRadius(KyGeoIndexService::kCellDegrees);
    const auto mine = rtreeCells(at);
    std::size_t members = 0;
    bool same = clusters.size() == mine.size();
    for (std::size_t i = 0; same && i < mine.size(); ++i) {
      same = clusters[i]->adapters().size() == mine[i].members.size() &&
             std::abs(clusters[i]->location()->latitude() - mine[i].lat) < 1e-9 &&
             std::abs(clusters[i]->location()->longitude() - mine[i].lon) < 1e-9;
      members += mine[i].members.size();
    }
    if (!same || members != at.size()) {
      error = "the rtree's cells differ from the index's clusters";
      return;
    }
    // The placemark cache as the first batch leaves it (one placemark per cluster), written in one go: the first
    // batch itself stores the whole list again after every answer, which alone takes many minutes here.
    platform::Value::Array stored;
    for (const auto& c : clusters) stored.emplace_back(platform::Value(std::shared_ptr<KyPlacemark>(fakePlacemark(c->location()))));
    KyDatabaseManager::sharedDB().syncSetObject(platform::Value(std::move(stored)), KyDummyLocationPlacemarkCache::kStoreKey);
    cache = std::make_unique<KyDummyLocationPlacemarkCache>();
    if (cache->dummyPlacemarks().size() != clusters.size()) {
      error = "the placemark cache did not take the stored placemarks";
      return;
    }
    KyGeoIndexService::Environment env;
    env.cache = cache.get();
    env.geocode = [](const std::shared_ptr<KyLocation>& location, auto answer) { answer(fakePlacemark(location), std::nullopt); };
    env.schedule = [](double, std::function<void()>) {};  // no retries: the fake never fails
    service = std::make_unique<KyGeoIndexService>(std::move(env));
    if (!run()) error = "the first run published nothing";
  }

  // One batch: queued, clustered, named, grouped and published on the main thread. The previous result is watched,
  // not held, as a page lets its list go when the new one arrives (held, the bench would free it on the timed path
  // instead of the index's background queue).
  bool run() {
    const std::weak_ptr<const KyCountryList> before = service->clusterGroups();
    const auto replaced = [&] {
      const auto now = service->clusterGroups();
      return now && (before.owner_before(now) || now.owner_before(before));
    };
    service->startBusiness(list);
    service->waitUntilIdleForTesting();
    return platform::RunLoop::main().runUntil(replaced, 3600);
  }
};

Fixture& fixture(Layout layout) {
  static Fixture* made[2] = {nullptr, nullptr};
  if (!made[layout]) made[layout] = new Fixture(layout);
  return *made[layout];
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GeoIndexRun(benchmark::State& state) {
  auto& f = fixture(static_cast<Layout>(state.range(0)));
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  double runSeconds = 0, rtreeSeconds = 0;
  std::size_t cities = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!f.run()) {
      state.SkipWithError("the run published nothing");
      return;
    }
    const double run = secondsSince(start);
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(rtreeCells(f.at));
    rtreeSeconds += secondsSince(start);
    runSeconds += run;
    state.SetIterationTime(run);
  }
  for (const auto& country : *f.service->clusterGroups()) cities += country->cities().size();
  const auto n = static_cast<double>(state.iterations());
  state.counters["rtree_ms"] = rtreeSeconds / n * 1000;
  state.counters["x_rtree"] = runSeconds / rtreeSeconds;
  state.counters["cities"] = static_cast<double>(cities);
  state.counters["cell_queries"] = static_cast<double>(cells().size());
}
BENCHMARK(BM_GeoIndexRun)->ArgName("one_spot")->Arg(kPlacesLayout)->Arg(kOneSpotLayout)->UseManualTime()->Unit(benchmark::kMillisecond);

// The spatial index alone, as the run uses it: emptied, refilled and asked for its cells' clusters.
void BM_SpatialIndex(benchmark::State& state) {
  auto& f = fixture(static_cast<Layout>(state.range(0)));
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  KyLocationsClusterManager manager;
  double indexSeconds = 0, rtreeSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    manager.removeAllAnnotations();
    manager.addAnnotations(f.list);
    benchmark::DoNotOptimize(manager.clusteredAnnotationsWithRadius(KyGeoIndexService::kCellDegrees));
    const double index = secondsSince(start);
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(rtreeCells(f.at));
    rtreeSeconds += secondsSince(start);
    indexSeconds += index;
    state.SetIterationTime(index);
  }
  state.counters["rtree_ms"] = rtreeSeconds / static_cast<double>(state.iterations()) * 1000;
  state.counters["x_rtree"] = indexSeconds / rtreeSeconds;
}
BENCHMARK(BM_SpatialIndex)->ArgName("one_spot")->Arg(kPlacesLayout)->Arg(kOneSpotLayout)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RtreeCells(benchmark::State& state) {
  const auto at = positions(static_cast<Layout>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) found = rtreeCells(at).size();
  state.counters["cells"] = static_cast<double>(found);
}
BENCHMARK(BM_RtreeCells)->ArgName("one_spot")->Arg(kPlacesLayout)->Arg(kOneSpotLayout)->Unit(benchmark::kMillisecond);

}  // namespace
