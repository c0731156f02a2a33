// The map page against its real server and page: pins for located files only, clicks from the page's script
// reaching the opener, and requests to other hosts blocked.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QApplication>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/geo/KyMapAnnotationMananger.h"
#include "Lumarch/Components/geo/KyMapHTTPServer.h"
#include "Lumarch/UserInterface/location/KyImageMapViewController.h"
#include "Lumarch/UserInterface/location/webmap/KyWebMapModule.h"
#include "platform/data/Value.h"
#include "platform/foundation/RunLoop.h"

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
