// The map page the places and find pages open, on the real server, page and web engine: clusters showing their
// first member's picture and a white count, clicks reaching the delegate, the first view around a point, the zoom
// and map-type buttons; and the pins' pictures.
#include <gtest/gtest.h>

#include <httplib.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QToolButton>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/geo/KyIPLocateService.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyMapAnnotationMananger.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "Lumarch/Components/geo/KyMapHTTPServer.h"
#include "Lumarch/UserInterface/location/KyImageMapKitViewController.h"
#include "Lumarch/UserInterface/location/KyImageMapViewController.h"
#include "Lumarch/UserInterface/Shared/webmap/KyWebMapModule.h"
#include "Lumarch/UserInterface/Shared/webmap/KyWebModuleEntry.h"
#include "platform/data/Value.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testsupport/TempDir.h"

namespace {

const bool kSharesContexts = [] {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  return true;
}();

class Opener : public KyImageMapKitViewControllerDelegate {
 public:
  void viewController_onAnnotationClicked(KyImageMapKitViewController&, const Files& files) override {
    ++calls;
    picked = files;
  }
  int calls = 0;
  Files picked;
};

class KyImageMapKitViewControllerTest : public kyfstest::KyFSTest {
 protected:
  std::shared_ptr<KyFSImageItem> located(const std::string& name, std::uint64_t inode, double lat, double lon) {
    auto f = std::make_shared<KyFSImageItem>(write(name));
    f->setINodeNumber(inode);
    auto r = std::make_shared<KyExifInfoModel>();
    r->iNode = inode;
    r->resolvedState = KyExifInfoModel::kResolved;
    r->location = std::make_shared<KyExifLocation>(lat, lon);
    KyDatabaseManager::sharedDB().syncSetObject(platform::Value(r), r->databaseKey());
    return f;
  }
  // The PNG the map's server gives for the pin of `f` at (lat, lon); empty when it answers nothing.
  static std::string pinPicture(KyImageMapViewController& map, const KyFileSystemItem& f, double lat, double lon) {
    KyMapAnnotation a;
    a.filePath = f.fullPath().string();
    a.iNode = f.iNodeNumber();
    a.hash = KyMapAnnotationMananger::hashOf(a.filePath, a.iNode);
    a.latitude = lat;
    a.longitude = lon;
    const std::string url = map.server()->urlForPath("thumbnail?annotationID=" + KyMapAnnotationMananger::annotationID(a));
    httplib::Client client("127.0.0.1", map.server()->listeningPort());
    const auto reply = client.Get(url.substr(url.find('/', std::strlen("http://"))));
    return reply && reply->status == 200 ? reply->body : std::string();
  }
  static std::string idOf(const KyFSImageItem& f, double lat, double lon) {
    KyMapAnnotation a;
    a.filePath = f.fullPath().string();
    a.iNode = f.iNodeNumber();
    a.hash = KyMapAnnotationMananger::hashOf(a.filePath, a.iNode);
    a.latitude = lat;
    a.longitude = lon;
    return KyMapAnnotationMananger::annotationID(a);
  }
  // The script's answer once `done` accepts it (the page loads and draws on its own time). Asked only once the page
  // has loaded: before that its script has not run, and the names it defines do not exist yet.
  std::string waitForScript(KyWebMapView& web, const std::string& script, const std::function<bool(const std::string&)>& done) {
    std::string last;
    if (!platform::RunLoop::main().runUntil([&] { return web.isLoaded(); }, 60)) return "the page did not load";
    platform::RunLoop::main().runUntil([&] {
      bool answered = false;
      web.runJavaScript(script, [&](const std::string& v) {
        last = v;
        answered = true;
      });
      platform::RunLoop::main().runUntil([&] { return answered; }, 5);
      return done(last);
    }, 60);
    return last;
  }
};

}  // namespace

TEST_F(KyImageMapKitViewControllerTest, ClusterShowsFirstMemberPictureAndClicksReachTheDelegate) {
  QWidget parent;
  parent.resize(900, 700);
  bool sizeControlHidden = false;
  auto* page = new KyImageMapKitViewController(&parent, [&](bool hidden) { sizeControlHidden = hidden; });
  EXPECT_TRUE(sizeControlHidden);
  auto opener = std::make_shared<Opener>();
  page->setDelegate(opener);
  parent.show();
  auto* web = page->mapView()->webView();
  ASSERT_TRUE(web) << "the web map library did not load";

  // Two photos a kilometre apart in Beijing gather into one cluster; Paris is far off the first view.
  auto a = located("a.jpg", 21, 39.90, 116.40);
  auto b = located("b.jpg", 22, 39.91, 116.41);
  auto paris = located("p.jpg", 23, 48.86, 2.35);
  page->showFiles({a, b, paris});
  page->zoomToDisplayAnnotationByCenter({39.95, 116.45});
  ASSERT_TRUE(page->requestedRegion());
  EXPECT_DOUBLE_EQ(page->requestedRegion()->latitudeDelta, 3);
  EXPECT_DOUBLE_EQ(page->requestedRegion()->longitudeDelta, 3);

  // Once the view is around Beijing: Paris, placed at the page's first view when the pins came before the region,
  // has left the page (markercluster fades it out first).
  const std::string clusters = waitForScript(
      *web, "halcyraReady && document.querySelectorAll('.leaflet-marker-icon.pin').length === 1 ? halcyraClusters() : '[]'",
      [](const std::string& v) { return v.find("\"count\":\"2\"") != std::string::npos; });
  const QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(clusters)).array();
  ASSERT_EQ(list.size(), 1) << clusters;
  const QJsonObject cluster = list.at(0).toObject();
  EXPECT_EQ(cluster.value("count").toString(), "2");
  EXPECT_EQ(cluster.value("picture").toString(), cluster.value("first").toString());
  const std::string first = cluster.value("first").toString().toStdString();
  EXPECT_TRUE(first == idOf(*a, 39.90, 116.40) || first == idOf(*b, 39.91, 116.41)) << first;
  EXPECT_EQ(cluster.value("color").toString(), "rgb(255, 255, 255)");

  // A click on the cluster's picture: the delegate gets both files, once.
  web->runJavaScript("String(halcyraClickFirst())", {});
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return opener->calls > 0; }, 30));
  EXPECT_EQ(opener->calls, 1);
  ASSERT_EQ(opener->picked.size(), 2u);

  // Zoom in halves the span the map shows now, around its centre.
  const QJsonObject before =
      QJsonDocument::fromJson(QByteArray::fromStdString(waitForScript(*web, "halcyraRegion()", [](const std::string& v) {
        return !v.empty();
      }))).object();
  page->zoomInButton()->click();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return page->requestedRegion()->latitudeDelta != 3; }, 30));
  EXPECT_NEAR(page->requestedRegion()->latitudeDelta, before.value("latDelta").toDouble() / 2, 1e-6);
  EXPECT_NEAR(page->requestedRegion()->longitudeDelta, before.value("lonDelta").toDouble() / 2, 1e-6);
  EXPECT_NEAR(page->requestedRegion()->center.latitude, before.value("lat").toDouble(), 1e-6);

  // Satellite, then road again: the buttons' images follow and the page changes its base.
  page->satelliteMapButton()->click();
  EXPECT_EQ(page->satelliteButtonImage(), "map_satellite_selected");
  EXPECT_EQ(page->roadButtonImage(), "map_normal");
  EXPECT_EQ(waitForScript(*web, "document.getElementById('map').style.backgroundColor",
                          [](const std::string& v) { return v == "rgb(29, 53, 87)"; }),
            "rgb(29, 53, 87)");
  page->roadMapButton()->click();
  EXPECT_EQ(page->roadButtonImage(), "map_normal_selected");
  EXPECT_EQ(page->satelliteButtonImage(), "map_satellite");
  EXPECT_EQ(page->mapType(), KyImageMapKitViewController::MapType::Road);

  // The world base draws Fiji, Russia and Antarctica without a line across the map at the 180th meridian.
  const std::string atlas = waitForScript(*web, "halcyraAtlasCheck()", [](const std::string& v) {
    return v.find("\"drawn\":true") != std::string::npos;
  });
  EXPECT_NE(atlas.find("\"jumps\":0,"), std::string::npos) << atlas;
  EXPECT_EQ(atlas.find("\"polygons\":0,"), std::string::npos) << atlas;

  delete page;
  EXPECT_FALSE(sizeControlHidden);
}

// The atlas reader is a deferred script, which a busy machine may deliver after the atlas itself: the base is drawn
// once the reader has run, never skipped. The page's files come from a loopback server of the test's own that
// holds the reader back until the atlas has gone out and the page has had time to want it.
TEST(KyImageMapPageTest, DrawsTheAtlasWhenItsReaderComesLast) {
  const char* build = std::getenv("HALCYRA_BUILD_DIR");
  ASSERT_TRUE(build);
  const std::filesystem::path bundle = std::filesystem::path(build) / "share/halcyra/page.bundle";
  if (!std::filesystem::exists(bundle / "topojson-client.min.js")) GTEST_SKIP() << "no atlas reader in " << bundle;
  std::mutex mu;
  std::condition_variable cv;
  bool atlasSent = false;
  httplib::Server server;
  server.Get("/t/list", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":[],"lat":[],"lon":[],"title":[]})", "application/json");
  });
  server.Get(R"(/t/([A-Za-z0-9._-]+))", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (name == "topojson-client.min.js") {
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::seconds(30), [&] { return atlasSent; });
      lock.unlock();
      // Past the page's wait for an idle moment (at most 300 ms) after the atlas was read.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    std::ifstream in(bundle / name, std::ios::binary);
    if (!in) {
      res.status = 404;
      return;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const bool js = name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0;
    const bool css = name.size() > 4 && name.compare(name.size() - 4, 4, ".css") == 0;
    res.set_content(bytes.str(), js ? "text/javascript" : css ? "text/css" : name.find(".html") != std::string::npos
                                                                               ? "text/html"
                                                                               : "application/json");
    if (name == "countries-110m.json") {
      std::lock_guard lock(mu);
      atlasSent = true;
      cv.notify_all();
    }
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });

  std::string error;
  const auto create = KyWebModuleEntry<KyWebMapCreate>("web map", "halcyra_webmap_create", &error);
  ASSERT_TRUE(create) << error;
  platform::testing::TempDir profile;
  QWidget parent;
  parent.resize(600, 400);
  std::unique_ptr<KyWebMapView> web(create(&parent, profile.path().c_str(), nullptr));
  ASSERT_TRUE(web);
  parent.show();
  const std::string origin = "http://127.0.0.1:" + std::to_string(port) + "/t/";
  web->load(origin + "map.html", {origin});
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return web->isLoaded(); }, 60)) << "the page did not load";
  std::string atlas;
  platform::RunLoop::main().runUntil([&] {
    bool answered = false;
    web->runJavaScript("halcyraAtlasCheck()", [&](const std::string& v) {
      atlas = v;
      answered = true;
    });
    platform::RunLoop::main().runUntil([&] { return answered; }, 5);
    return atlas.find("\"drawn\":true") != std::string::npos;
  }, 30);
  EXPECT_NE(atlas.find("\"drawn\":true"), std::string::npos) << atlas;
  EXPECT_EQ(atlas.find("\"polygons\":0,"), std::string::npos) << atlas;
  web.reset();
  server.stop();
  serving.join();
}

TEST(KyImageMapPictureTest, FillsTheSquareCentredUnderARedVeilInsideTheFrame) {
  // A portrait source whose top and bottom eighths are green: aspect-fill on a scale-2 screen crops exactly those.
  QImage source(300, 400, QImage::Format_RGB32);
  source.fill(Qt::blue);
  for (int y = 0; y < 400; ++y)
    if (y < 50 || y >= 350)
      for (int x = 0; x < 300; ++x) source.setPixel(x, y, qRgb(0, 255, 0));
  QImage wrapper(94, 97, QImage::Format_ARGB32_Premultiplied);
  wrapper.fill(Qt::white);
  const QImage pin = KyImageMapViewController::annotationPicture(source, wrapper, 2);
  ASSERT_EQ(pin.size(), QSize(188, 194));
  struct Probe {
    const char* name;
    QPoint pixel;
    bool bluish;  // else white (the frame)
  };
  const Probe probes[] = {
      {"square's top-left corner", {17 * 2 + 1, 17 * 2 + 1}, true},
      {"square's bottom-right corner", {77 * 2 - 2, 77 * 2 - 2}, true},
      {"square's centre", {47 * 2, 47 * 2}, true},
      {"frame left of the square", {16 * 2, 47 * 2}, false},
      {"frame below the square", {47 * 2, 78 * 2}, false},
  };
  for (const auto& p : probes) {
    const QColor c = pin.pixelColor(p.pixel);
    if (p.bluish) {
      EXPECT_LT(c.green(), 20) << p.name;  // no green edge left
      EXPECT_GT(c.blue(), 150) << p.name;
      EXPECT_NEAR(c.red(), 51, 3) << p.name;  // the 20 % red veil
    } else {
      EXPECT_EQ(c, QColor(Qt::white)) << p.name;
    }
  }
  // Without a source the square is the veil over the frame.
  const QImage empty = KyImageMapViewController::annotationPicture(QImage(), wrapper, 1);
  EXPECT_EQ(empty.size(), QSize(94, 97));
  EXPECT_EQ(empty.pixelColor(47, 47), QColor(255, 204, 204));
}

// Opened from the places page: the index's files, and the first view around the machine's position when one is
// known, else every pin in view (nothing is configured to ask).
TEST_F(KyImageMapKitViewControllerTest, FirstViewIsAroundTheKnownPositionElseTakesInEveryPin) {
  auto beijing = located("b.jpg", 31, 39.90, 116.40);
  auto paris = located("p.jpg", 32, 48.86, 2.35);
  auto cluster = std::make_shared<KyLocationCluster>();
  cluster->setLocation(std::make_shared<KyLocation>(39.9, 116.4));
  cluster->setPlaceMark(std::make_shared<KyPlacemark>());
  cluster->setAnnotations({beijing, paris});
  KyCountryList list{KyCountryCluster::countryClusterWithCityList({cluster}, "中国", "156")};
  KyGeoIndexService::defaultService().setClusterGroups(std::make_shared<const KyCountryList>(std::move(list)));

  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "position known" : "no position");
    KyIPLocateService::defaultService().setCoordinate(known ? std::optional<KyCoordinate>(KyCoordinate{31.2, 121.5})
                                                            : std::nullopt);
    QWidget parent;
    parent.resize(900, 700);
    auto* page = new KyImageMapKitViewController(&parent, nullptr);
    parent.show();
    ASSERT_TRUE(page->mapView()->webView());
    page->viewDidLoad();
    EXPECT_EQ(page->mapView()->pinCount(), 2u);
    auto* web = page->mapView()->webView();
    if (known) {
      // Shanghai to Beijing, the nearer pin: 8.7 degrees of latitude and 5.1 of longitude, times 1.5.
      ASSERT_TRUE(page->requestedRegion());
      EXPECT_NEAR(page->requestedRegion()->latitudeDelta, 1.5 * (39.9 - 31.2), 1e-6);
      EXPECT_NEAR(page->requestedRegion()->longitudeDelta, 1.5 * (121.5 - 116.4), 1e-6);
    } else {
      EXPECT_FALSE(page->requestedRegion());
    }
    const std::string region = waitForScript(*web, "halcyraReady ? halcyraRegion() : ''", [&](const std::string& v) {
      if (v.empty()) return false;
      const double lonDelta = QJsonDocument::fromJson(QByteArray::fromStdString(v)).object().value("lonDelta").toDouble();
      return known ? lonDelta < 60 : lonDelta > 114;  // Paris and Beijing are 114 degrees apart
    });
    const double lonDelta = QJsonDocument::fromJson(QByteArray::fromStdString(region)).object().value("lonDelta").toDouble();
    if (known) {
      EXPECT_LT(lonDelta, 60) << region;
    } else {
      EXPECT_GT(lonDelta, 114) << region;
    }
    delete page;
  }
  KyIPLocateService::defaultService().setCoordinate(std::nullopt);
  KyGeoIndexService::defaultService().setClusterGroups(nullptr);
}

// A video's pin shows its first frame; a file that does not decode gets the frame picture alone. Both come from
// the map's own server, over loopback.
TEST_F(KyImageMapKitViewControllerTest, VideoPinsShowTheirFirstFrame) {
  const auto moviePath = root_ / "clip.mp4";
  ASSERT_TRUE(platform::imageio::testing::writeVideo(moviePath, 320, 240, 5, 10, 0));
  auto movie = std::make_shared<KyFSVideoItem>(moviePath);
  movie->setINodeNumber(41);
  auto broken = std::make_shared<KyFSVideoItem>(write("broken.mp4", "not a movie"));
  broken->setINodeNumber(42);
  for (const auto& [file, inode] : {std::pair{movie, 41}, std::pair{broken, 42}}) {
    auto r = std::make_shared<KyExifInfoModel>();
    r->iNode = static_cast<std::uint64_t>(inode);
    r->resolvedState = KyExifInfoModel::kResolved;
    r->location = std::make_shared<KyExifLocation>(10.0 + inode, 20.0);
    KyDatabaseManager::sharedDB().syncSetObject(platform::Value(r), r->databaseKey());
  }
  KyImageMapViewController map(nullptr);
  map.showFiles({movie, broken});
  ASSERT_EQ(map.pinCount(), 2u);
  ASSERT_NE(map.server()->listeningPort(), 0);
  auto picture = [&](const KyFSVideoItem& f, double lat) {
    return QImage::fromData(QByteArray::fromStdString(pinPicture(map, f, lat, 20)), "PNG");
  };
  const QImage moviePin = picture(*movie, 51);
  const QImage brokenPin = picture(*broken, 52);
  ASSERT_FALSE(moviePin.isNull());
  ASSERT_FALSE(brokenPin.isNull());
  EXPECT_NE(moviePin.pixel(moviePin.width() / 2, moviePin.height() * 47 / 97),
            brokenPin.pixel(brokenPin.width() / 2, brokenPin.height() * 47 / 97));
}

// A pin's picture is kept with the thumbnails: the next map shows it without reading the file again.
TEST_F(KyImageMapKitViewControllerTest, NextMapReadsThePinPictureBackWithoutTheFile) {
  const auto path = root_ / "kept.png";
  ASSERT_TRUE(platform::imageio::testing::writePng(path, 200, 150, false));
  auto photo = std::make_shared<KyFSImageItem>(path);
  photo->setINodeNumber(51);
  auto r = std::make_shared<KyExifInfoModel>();
  r->iNode = 51;
  r->resolvedState = KyExifInfoModel::kResolved;
  r->location = std::make_shared<KyExifLocation>(30.0, 40.0);
  KyDatabaseManager::sharedDB().syncSetObject(platform::Value(r), r->databaseKey());

  std::string first;
  {
    KyImageMapViewController map(nullptr);
    map.showFiles({photo});
    first = pinPicture(map, *photo, 30, 40);
  }
  ASSERT_FALSE(first.empty());
  // The file goes; its record (and so its identity) stays as the places index knew it.
  std::filesystem::remove(path);
  KyImageMapViewController next(nullptr);
  next.showFiles({photo});
  EXPECT_EQ(pinPicture(next, *photo, 30, 40), first);
}
