// The map page against its real server and page: pins for located files only, clicks from the page's script
// reaching the opener, requests to other hosts blocked, and the tiles of a configured server over the world base.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/geo/KyMapAnnotationMananger.h"
#include "Lumarch/Components/geo/KyMapHTTPServer.h"
#include "Lumarch/UserInterface/location/KyImageMapViewController.h"
#include "Lumarch/UserInterface/Shared/webmap/KyWebMapModule.h"
#include "platform/data/Value.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/testsupport/HttpsTestServer.h"

namespace {

// As the program does before its application object exists: the web view shares OpenGL contexts.
const bool kSharesContexts = [] {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  return true;
}();

class KyImageMapViewControllerTest : public kyfstest::KyFSTest {
 protected:
  std::shared_ptr<KyFSImageItem> located(const std::string& name, std::uint64_t inode, double lat, double lon) {
    auto f = std::make_shared<KyFSImageItem>(write(name));
    f->setINodeNumber(inode);
    auto r = std::make_shared<KyExifInfoModel>();
    r->iNode = inode;
    r->resolvedState = KyExifInfoModel::kResolved;
    r->location = std::make_shared<KyExifLocation>(lat, lon);
    r->latRef = "N";
    r->lonRef = "E";
    KyDatabaseManager::sharedDB().syncSetObject(platform::Value(r), r->databaseKey());
    return f;
  }
  // Runs the script until it answers `want` (the page loads and fetches on its own time).
  bool waitForScript(KyWebMapView& web, const std::string& script, const std::string& want) {
    std::string last;
    return platform::RunLoop::main().runUntil([&] {
      bool answered = false;
      web.runJavaScript(script, [&](const std::string& v) {
        last = v;
        answered = true;
      });
      platform::RunLoop::main().runUntil([&] { return answered; }, 5);
      return last == want;
    }, 60);
  }
};

}  // namespace

TEST_F(KyImageMapViewControllerTest, PinsLocatedFilesClicksReachTheOpenerAndOtherHostsAreBlocked) {
  QWidget parent;
  parent.resize(900, 700);
  KyImageMapViewController map(&parent);
  map.resize(900, 700);
  parent.show();
  ASSERT_TRUE(map.webView()) << "the web map library did not load";
  ASSERT_NE(map.server()->listeningPort(), 0);

  auto a = located("a.jpg", 11, 39.9, 116.4);
  auto b = located("b.jpg", 12, 39.91, 116.41);
  auto unplaced = std::make_shared<KyFSImageItem>(write("c.jpg"));
  unplaced->setINodeNumber(13);
  KyImageMapViewController::Files picked;
  map.onAnnotationClicked = [&](const KyImageMapViewController::Files& files) { picked = files; };
  map.showFiles({a, b, unplaced, a});
  EXPECT_EQ(map.pinCount(), 2u);  // no pin without a stored position; one pin per file

  ASSERT_TRUE(waitForScript(*map.webView(), "String(window.halcyraPinCount)", "2"));
  map.webView()->runJavaScript("String(halcyraClickFirst())", {});
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return picked.size() == 2; }, 30));

  // Another host (an https picture, which the page's own policy would let through): the interceptor refuses it.
  map.webView()->runJavaScript("new Image().src = 'https://example.invalid/x.png'; 'ok'", {});
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
    for (const auto& u : map.webView()->blockedRequests())
      if (u.find("example.invalid") != std::string::npos) return true;
    return false;
  }, 30));
}

// The pins are made off the main thread: a second set of files asked for while the first is still being made
// replaces it, whichever finishes first, and the map's questions wait for the newest set.
TEST_F(KyImageMapViewControllerTest, ANewerSetOfFilesReplacesOneStillBeingMade) {
  KyImageMapViewController map(nullptr);
  auto a = located("a.jpg", 61, 10, 20);
  auto b = located("b.jpg", 62, 11, 21);
  auto c = located("c.jpg", 63, 12, 22);
  KyImageMapViewController::Files many;
  for (int i = 0; i < 5000; ++i) many.insert(many.end(), {a, b});  // long enough to be made in parts
  auto idOf = [](const KyFSImageItem& f, double lat, double lon) {
    KyMapAnnotation pin;
    pin.hash = KyMapAnnotationMananger::hashOf(f.fullPath().string(), f.iNodeNumber());
    pin.latitude = lat;
    pin.longitude = lon;
    return KyMapAnnotationMananger::annotationID(pin);
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    map.showFiles(many);
    map.showFiles({c, c});
    EXPECT_EQ(map.pinCount(), 1u);
    const auto where = map.pinCoordinates();
    ASSERT_EQ(where.size(), 1u);
    EXPECT_DOUBLE_EQ(where[0].latitude, 12);
    EXPECT_TRUE(map.filesForIDs({idOf(*a, 10, 20)}).empty());
    const auto files = map.filesForIDs({idOf(*c, 12, 22)});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], c);
  }
  map.showFiles(many);
  EXPECT_EQ(map.pinCount(), 2u);  // one pin a file, however often it is listed
  // The page's list, made in parts, holds each of them once too.
  ASSERT_NE(map.server()->listeningPort(), 0);
  httplib::Client client("127.0.0.1", map.server()->listeningPort());
  const auto reply = client.Get("/" + map.server()->token() + "/list?form=pins");
  ASSERT_TRUE(reply);
  const std::string ida = idOf(*a, 10, 20), idb = idOf(*b, 11, 21);
  const std::string ids = reply->body.substr(0, reply->body.find("],"));
  EXPECT_EQ(ids, R"({"id":[")" + ida + R"(",")" + idb + R"(")");  // in the files' order
}

// Tiles from a server whose certificate the service settings' extra anchors hold (a deployment's own CA) load, over
// the world base, which is drawn under them all the same so that it shows wherever a tile does not come.
TEST_F(KyImageMapViewControllerTest, TilesOfTheConfiguredAnchorsLoadOverTheWorldBase) {
  const auto folder = root_ / "tileserver";
  std::filesystem::create_directories(folder);
  platform::net::testing::HttpsTestServer tiles(folder, "tiles");
  ASSERT_TRUE(tiles.running());
  QImage tile(256, 256, QImage::Format_RGB32);
  tile.fill(QColor(0xf2, 0xef, 0xe9));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(tile.save(&buffer, "PNG"));
  tiles.setHandler([png = png.toStdString()](const platform::net::testing::TestRequest&) {
    platform::net::testing::TestReply reply;
    reply.contentType = "image/png";
    reply.body = png;
    return reply;
  });
  struct Restore {
    ~Restore() { KyServiceSettings::setFilesForTesting({}, {}); }
  } restore;
  KyServiceSettings::setFilesForTesting(folder / "none.conf", folder / "settings" / "services.conf");
  auto& settings = KyServiceSettings::sharedInstance();
  ASSERT_TRUE(settings.setUserValue(KyServiceSettings::kMapTileTemplate, tiles.baseURL() + "/tiles/{z}/{x}/{y}.png"));
  ASSERT_TRUE(settings.setUserValue(KyServiceSettings::kTrustAnchorsFile, tiles.caFile()));

  QWidget parent;
  parent.resize(900, 700);
  KyImageMapViewController map(&parent);
  map.resize(900, 700);
  parent.show();
  ASSERT_TRUE(map.webView()) << "the web map library did not load";
  map.showFiles({located("a.jpg", 31, 39.9, 116.4)});

  const std::string loaded = "(function () { var c = JSON.parse(halcyraAtlasCheck());"
                             " return [c.tiles > 0, c.drawn, c.underTiles].join(); })()";
  const bool shown = waitForScript(*map.webView(), loaded, "true,true,true");
  std::string state;
  map.webView()->runJavaScript("halcyraAtlasCheck()", [&](const std::string& v) { state = v; });
  platform::RunLoop::main().runUntil([&] { return !state.empty(); }, 10);
  EXPECT_TRUE(shown) << "tiles loaded, base drawn, base under the tiles: " << state;
  const auto requests = tiles.received();
  ASSERT_FALSE(requests.empty()) << "no tile request got through";
  EXPECT_EQ(requests.front().path.rfind("/tiles/", 0), 0u) << requests.front().path;
}
