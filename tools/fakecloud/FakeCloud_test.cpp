// Starts the fakecloud executable as a user would, reads the settings it prints (and writes), and goes through one
// exchange of each service with the program's HTTP client; the map services also through the program's own map
// clients.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Cloud/Resource/KyResourceService.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/geo/KyGeocoder.h"
#include "Lumarch/Components/geo/KyIPLocateService.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "platform/data/PropertyList.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/DispatchSemaphore.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/ImageReader.h"
#include "platform/net/HttpClient.h"
#include "platform/net/testsupport/HttpsTestServer.h"
#include "platform/system/Digest.h"
#include "tools/fakecloud/FakeCloud.h"

namespace {

using platform::net::HttpClient;
using platform::net::HttpOptions;
using platform::net::HttpRequest;
using platform::net::HttpResponse;

std::string encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The value of `key` in the query or fragment text `s` ("a=1&b=2").
std::string field(const std::string& s, const std::string& key) {
  std::istringstream in(s);
  std::string part;
  while (std::getline(in, part, '&'))
    if (part.rfind(key + "=", 0) == 0) return part.substr(key.size() + 1);
  return {};
}

rapidjson::Document parse(const std::string& body) {
  rapidjson::Document d;
  d.Parse(body.data(), body.size());
  return d;
}

class FakeCloudSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    process_ = platform::Process::create();
    process_->setExecutable(FAKECLOUD_EXECUTABLE);
    process_->setArguments({"--folder", dir_.path().string(), "--pack", FAKECLOUD_PACK, "--conf", confFile().string()});
    process_->setStandardError(platform::Process::Output::Null);
    process_->setStandardOutputHandler([this](std::string_view text) {
      std::lock_guard<std::mutex> lock(mu_);
      out_ += text;
      cv_.notify_all();
    });
    ASSERT_TRUE(process_->launch());
    std::unique_lock<std::mutex> lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(60),
                             [this] { return out_.find("trustAnchorsFile\t") != std::string::npos &&
                                             out_.back() == '\n'; }));
    std::istringstream in(out_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const auto tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      conf_[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }
  void TearDown() override {
    if (process_ && process_->isRunning()) {
      process_->terminate();
      process_->waitUntilExit(30);
    }
  }

  std::filesystem::path confFile() const { return dir_.path() / "config" / "halcyra" / "services.conf"; }

  std::optional<HttpResponse> get(const std::string& hostKey, const std::string& pathAndQuery) {
    HttpRequest r;
    r.url = "https://" + conf_.at(hostKey) + pathAndQuery;
    return send(r);
  }
  std::optional<HttpResponse> getURL(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return send(r);
  }
  std::optional<HttpResponse> send(const HttpRequest& r) {
    HttpOptions o;
    o.trustAnchorsFile = conf_.at("trustAnchorsFile");
    o.maxResponseBytes = 8u << 20;
    platform::Error error;
    auto response = HttpClient::perform(r, o, &error);
    EXPECT_TRUE(response) << r.url << ": " << error.description();
    return response;
  }
  // Follows the page's "approve" link and returns the redirect's location.
  std::string approve(const std::string& hostKey, const std::string& pageBody) {
    const auto at = pageBody.find("href=\"", pageBody.find("id=\"approve\""));
    EXPECT_NE(at, std::string::npos);
    auto link = pageBody.substr(at + 6, pageBody.find('"', at + 6) - at - 6);
    for (std::size_t p; (p = link.find("&amp;")) != std::string::npos;) link.replace(p, 5, "&");
    const auto reply = get(hostKey, link);
    EXPECT_EQ(reply->status, 302);
    return reply->header("location");
  }

  platform::testing::TempDir dir_;
  std::shared_ptr<platform::Process> process_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string out_;
  std::map<std::string, std::string> conf_;
};

TEST_F(FakeCloudSmokeTest, ServesEveryService) {
  for (const char* key : {"wkOAuthHost", "wkApiHost", "tilloOAuthHost", "tilloApiHost", "reportHost", "resourceHost",
                          "uploadHost", "albumPageHost", "albumStaticHost", "loginWkAppID", "loginTilloAppID",
                          "loginTilloAppSecret", "loginSiteHost", "uploadTilloAppID", "resourceCipherKey"})
    EXPECT_FALSE(conf_[key].empty()) << key;
  const auto site = conf_["loginSiteHost"], wkApp = conf_["loginWkAppID"], tilloApp = conf_["loginTilloAppID"];

  // Messaging-service login: page, approval by redirect, OpenID, user info, avatar.
  const auto redirect = "http://" + site + "/wklogin";
  auto page = get("wkOAuthHost", "/oauth2.0/show?which=Login&display=pc&client_id=" + wkApp +
                                     "&response_type=token&scope=all&redirect_uri=" + encode(redirect));
  ASSERT_EQ(page->status, 200);
  const auto location = approve("wkOAuthHost", page->body);
  ASSERT_EQ(location.rfind(redirect + "?#", 0), 0u) << location;
  const auto fragment = location.substr(redirect.size() + 2);
  const auto wkToken = field(fragment, "access_token");
  EXPECT_EQ(field(fragment, "expires_in"), "7776000");
  const auto me = get("wkApiHost", "/oauth2.0/me?access_token=" + wkToken);
  ASSERT_EQ(me->body.rfind("callback( {", 0), 0u) << me->body;
  const auto openidAt = me->body.find("\"openid\":\"") + 10;
  const auto wkOpenid = me->body.substr(openidAt, me->body.find('"', openidAt) - openidAt);
  auto info = parse(get("wkApiHost", "/user/get_user_info?access_token=" + wkToken + "&oauth_consumer_key=" + wkApp +
                                         "&openid=" + wkOpenid)->body);
  ASSERT_TRUE(info.IsObject());
  EXPECT_EQ(info["ret"].GetInt(), 0);
  EXPECT_EQ(parse(get("wkApiHost", "/user/get_user_info?access_token=forged&oauth_consumer_key=" + wkApp +
                                       "&openid=" + wkOpenid)->body)["ret"].GetInt(), -105);
  const std::string avatarURL = info["figureurl_wk_2"].GetString();
  const auto avatar = get("wkApiHost", avatarURL.substr(avatarURL.find("/avatar/")));
  EXPECT_EQ(avatar->header("content-type"), "image/png");
  EXPECT_EQ(avatar->body.substr(1, 3), "PNG");

  // Chat-service login: QR page, approval with the state echoed, code, user info, renewal.
  page = get("tilloOAuthHost", "/connect/qrconnect?appid=" + tilloApp + "&redirect_uri=" + encode("https://" + site) +
                                   "&response_type=code&scope=snsapi_login&state=S7x");
  ASSERT_EQ(page->status, 200);
  const auto back = approve("tilloOAuthHost", page->body);
  ASSERT_EQ(back.rfind("https://" + site + "/?", 0), 0u) << back;
  const auto query = back.substr(back.find('?') + 1);
  EXPECT_EQ(field(query, "state"), "S7x");
  const auto tokenPath = "/sns/oauth2/access_token?appid=" + tilloApp + "&secret=" + conf_["loginTilloAppSecret"] +
                         "&code=" + field(query, "code") + "&grant_type=authorization_code";
  auto token = parse(get("tilloApiHost", tokenPath)->body);
  ASSERT_TRUE(token.HasMember("access_token")) << tokenPath;
  EXPECT_TRUE(parse(get("tilloApiHost", tokenPath)->body).HasMember("errcode"));  // a code serves once
  const std::string tilloToken = token["access_token"].GetString(), tilloOpenid = token["openid"].GetString();
  auto user = parse(get("tilloApiHost", "/sns/userinfo?access_token=" + tilloToken + "&openid=" + tilloOpenid)->body);
  EXPECT_STREQ(user["nickname"].GetString(), "小林");
  auto renewed = parse(get("tilloApiHost", std::string("/sns/oauth2/refresh_token?appid=") + tilloApp +
                                               "&grant_type=refresh_token&refresh_token=" +
                                               token["refresh_token"].GetString())->body);
  EXPECT_TRUE(renewed.HasMember("access_token"));

  // Usage reports.
  HttpRequest report;
  report.method = "POST";
  report.url = "https://" + conf_["reportHost"] + "/kyweb/report";
  report.headers = {{"Content-Type", "application/json"}};
  report.body = R"({"_ApplicationId":"kyweb","stComm":{},"vProtocols_Function":[{"iProtocol":9200,"iKey":901}]})";
  EXPECT_TRUE(parse(send(report)->body)["result"].GetBool());

  // Downloaded resources: the index and its items match their digests.
  auto index = parse(get("resourceHost", "/stdl/pelora/resource_index/development/resource-1.0.txt")->body);
  ASSERT_TRUE(index.IsObject());
  ASSERT_TRUE(index.HasMember("3"));
  for (const auto* type : {"0", "3"}) {
    const auto& item = index[type][0];
    const std::string url = item["url"].GetString();
    const auto body = get("resourceHost", url.substr(url.find("/stdl/")))->body;
    EXPECT_EQ(platform::md5Hex(body), item["md5"].GetString()) << type;
  }

  // Album upload: the checksum is checked, a new album is made, and its page lists the file.
  auto upload = [&](const std::string& bytes, const std::string& checksum, const std::string& albumID) {
    const auto control = std::string(R"({"uin":")") + tilloOpenid + R"(","token":{"type":5,"data":")" + tilloToken +
                         R"(","ext_key":")" + tilloOpenid + R"(","appid":")" + conf_["uploadTilloAppID"] +
                         R"("},"appid":"pic_pelora_tl","checksum":")" + checksum +
                         R"(","check_type":0,"file_len":)" + std::to_string(bytes.size()) +
                         R"(,"env":{"refer":"pelora"},"albumType":29,"albumName":"春游","albumID":")" + albumID +
                         R"(","sExif_Time":"2026:04:01 10:00:00","mapExt":{"is_create_and_upload":")" +
                         (albumID.empty() ? "1" : "0") + R"(","is_pelora_cover_info":"1","cover_title":"",)"
                         R"("cover_subtitile":"","cover_sign":"","back_cover_title":"","back_cover_subtitle":""},)"
                         R"("tl_unionid":")" + user["unionid"].GetString() + R"("})";
    platform::net::MultipartForm form;
    form.addField("control", control);
    form.addFile("file", "a.jpg", "image/jpeg", bytes);
    return parse(send(HttpRequest::multipartPost(
                          "https://" + conf_["uploadHost"] + "/nimbo/upload?pf=nimbo&appid=nimbo&openkey=nimbo&l5=tj",
                          form))->body);
  };
  const std::string jpeg = "\xFF\xD8\xFF\xE0 not really a picture \xFF\xD9";
  auto done = upload(jpeg, platform::md5Hex(jpeg), "");
  ASSERT_EQ(done["ret"].GetInt(), 0);
  const std::string albumID = done["data"]["sAlbumID"].GetString();
  EXPECT_EQ(upload(jpeg, std::string(32, '0'), albumID)["ret"].GetInt(), -4);
  EXPECT_EQ(upload(jpeg, platform::md5Hex(jpeg), albumID)["data"]["sAlbumID"].GetString(), albumID);
  const auto album = get("albumStaticHost", "/nimbo/photo/v7/js/module/pelora/thirdparty?subtype=3&albumid=" + albumID);
  EXPECT_NE(album->body.find("a.jpg"), std::string::npos);
  EXPECT_EQ(get("albumPageHost", "/mini/nm/thirdparty?subtype=2&albumid=" + albumID)->status, 200);
}

// The map service's replies as the program reads them (its own parsers): the places table by distance, the
// service's error replies by their status, the IP position.
TEST_F(FakeCloudSmokeTest, TheMapServiceNamesItsPlacesAndRefusesTheRest) {
  const std::string base = conf_["mapServiceBaseURL"], key = conf_["mapServiceKey"];
  ASSERT_EQ(base, "https://" + conf_["wkApiHost"] + "/");
  ASSERT_FALSE(key.empty());
  struct Case {
    const char* what;
    double latitude, longitude;
    std::string key;
    std::int64_t status;  // 0: named
    const char* nation;
    const char* city;  // the city in China, the locality elsewhere
    const char* countryCode;
  } cases[] = {
      {"Beijing, 20 km out", 40.05, 116.55, key, 0, "中国", "北京市", "156"},
      {"Shanghai", 31.2304, 121.4737, key, 0, "中国", "上海市", "156"},
      {"Paris", 48.80, 2.30, key, 0, "法国", "巴黎", "250"},
      {"between Beijing and Shanghai", 35.5, 119, key, 347, "", "", ""},
      {"the middle of the ocean", 0, -140, key, 347, "", "", ""},
      {"a wrong key", 39.9042, 116.4074, key + "X", 311, "", "", ""},
      {"no key", 39.9042, 116.4074, "", 311, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = getURL(KyGeocoder::requestURL({base, c.key}, c.latitude, c.longitude));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    std::optional<platform::Error> error;
    const auto placemark =
        KyGeocoder::placemarkFromReply(reply->body, std::make_shared<KyLocation>(c.latitude, c.longitude), error);
    if (c.status != 0) {
      EXPECT_FALSE(placemark);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, c.status);
      EXPECT_FALSE(error->message.empty());
      continue;
    }
    ASSERT_TRUE(placemark) << reply->body;
    EXPECT_EQ(placemark->nation, c.nation);
    EXPECT_EQ(placemark->countryCode, c.countryCode);
    EXPECT_EQ(placemark->isChina() ? placemark->city : placemark->locality, c.city);
    EXPECT_TRUE(placemark->address.has_value());
  }
  for (const char* location : {"abc", "91,0", "1,2,3", "1e999,0", ""}) {
    SCOPED_TRACE(location);
    const auto body = getURL(base + "ws/geocoder/v1/?location=" + location + "&key=" + key + "&coord_type=1")->body;
    EXPECT_EQ(parse(body)["status"].GetInt(), 310) << body;
  }

  const auto ip = getURL(base + "ws/location/v1/ip?key=" + key);
  const auto beijing = KyIPLocateService::coordinateFromReply(ip->body);
  ASSERT_TRUE(beijing) << ip->body;
  EXPECT_NEAR(beijing->latitude, 39.9042, 1e-4);
  EXPECT_NEAR(beijing->longitude, 116.4074, 1e-4);
  EXPECT_FALSE(KyIPLocateService::coordinateFromReply(getURL(base + "ws/location/v1/ip?key=wrong")->body));
}

// The tile templates give PNG tiles of 256 pixels, road and satellite in colours of their own; an address outside
// a zoom level's grid, or of no kind, has none.
TEST_F(FakeCloudSmokeTest, TheTileTemplatesGiveTilesOfTheirKind) {
  EXPECT_FALSE(conf_["mapTileAttribution"].empty());
  auto url = [](std::string tmpl, const std::string& z, const std::string& x, const std::string& y) {
    for (const auto& [from, to] : {std::pair{"{z}", z}, {"{x}", x}, {"{y}", y}}) {
      const auto at = tmpl.find(from);
      EXPECT_NE(at, std::string::npos) << tmpl;
      if (at != std::string::npos) tmpl.replace(at, 3, to);
    }
    return tmpl;
  };
  const std::string road = conf_["mapTileTemplate"], satellite = conf_["mapSatelliteTileTemplate"];
  ASSERT_EQ(road.rfind("https://" + conf_["wkApiHost"] + "/", 0), 0u) << road;
  std::array<std::uint8_t, 3> colour[2];
  int i = 0;
  for (const auto& tmpl : {road, satellite}) {
    SCOPED_TRACE(tmpl);
    const auto reply = getURL(url(tmpl, "5", "26", "12"));
    ASSERT_EQ(reply->status, 200);
    EXPECT_EQ(reply->header("content-type"), "image/png");
    platform::Error error;
    const auto reader = platform::ImageReader::createWithData(platform::dataFromString(reply->body), &error);
    ASSERT_TRUE(reader) << error.description();
    const auto bitmap = reader->decode(&error);
    ASSERT_TRUE(bitmap) << error.description();
    EXPECT_EQ(bitmap->width, 256);
    EXPECT_EQ(bitmap->height, 256);
    const auto* middle = bitmap->pixel(200, 200);
    colour[i++] = {middle[0], middle[1], middle[2]};
  }
  EXPECT_NE(colour[0], colour[1]) << "road and satellite look alike";
  struct Bad {
    std::string tmpl, z, x, y;
  } bad[] = {{road, "1", "2", "0"}, {satellite, "1", "0", "2"}, {road, "23", "0", "0"}, {road, "1", "a", "0"},
             {road, "1", "0", "-1"}, {road, "1", "0", "0/0"}};
  for (const auto& b : bad) EXPECT_EQ(getURL(url(b.tmpl, b.z, b.x, b.y))->status, 404) << url(b.tmpl, b.z, b.x, b.y);
  auto terrain = road;
  terrain.replace(terrain.find("/road/"), 6, "/terrain/");
  EXPECT_EQ(getURL(url(terrain, "1", "0", "0"))->status, 404);
}

// The program's own map clients, set up by the file the fake writes: the geocoder names Beijing and Paris over the
// fake's certificate, and the IP location finds Beijing.
TEST_F(FakeCloudSmokeTest, TheProgramsMapClientsWorkFromTheWrittenSettings) {
  kytest::TempHome home;
  struct Restore {
    ~Restore() { KyServiceSettings::setFilesForTesting({}, {}); }
  } restore;
  KyServiceSettings::setFilesForTesting(dir_.path() / "no-deployment.conf", confFile());
  EXPECT_EQ(KyServiceSettings::sharedInstance().value(KyServiceSettings::kMapServiceKey), conf_["mapServiceKey"]);
  for (const auto& [latitude, longitude, city, nation] :
       {std::tuple{39.9, 116.4, "北京市", "中国"}, std::tuple{48.86, 2.35, "巴黎", "法国"}}) {
    SCOPED_TRACE(city);
    platform::DispatchSemaphore done(0);
    std::shared_ptr<KyPlacemark> placemark;
    std::optional<platform::Error> error;
    KyGeocoder().reverseGeocodeLocation(std::make_shared<KyLocation>(latitude, longitude), [&](auto p, auto e) {
      placemark = std::move(p);
      error = std::move(e);
      done.signal();
    });
    ASSERT_TRUE(done.wait(60));
    ASSERT_TRUE(placemark) << (error ? error->description() : std::string());
    EXPECT_EQ(placemark->isChina() ? placemark->city : placemark->locality, city);
    EXPECT_EQ(placemark->nation, nation);
  }
  KyIPLocateService service;
  bool answered = false;
  service.updateLocationWithCompleteHandler([&](bool, std::optional<KyCoordinate>) { answered = true; });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, 60));
  ASSERT_TRUE(service.coordinate());
  EXPECT_NEAR(service.coordinate()->latitude, 39.9042, 1e-4);
}

}  // namespace

namespace {

// The program's resource service against the fake: the pack arrives unpacked, the enciphered item as its text.
TEST(FakeCloudResourceTest, TheResourceServiceTakesThePackAndTheEncipheredItem) {
  platform::testing::TempDir dir;
  platform::net::testing::HttpsTestServer server(dir.path());
  ASSERT_TRUE(server.running());
  fakecloud::Options options;
  options.packFolder = FAKECLOUD_PACK;
  fakecloud::FakeCloud cloud(options, server.host(), dir.path());
  server.setHandler([&cloud](const fakecloud::TestRequest& r) { return cloud.handle(r); });

  KyResourceService::Configuration c;
  c.folder = dir.path() / "pull";
  c.host = server.host();
  c.trustAnchorsFile = server.caFile();
  c.cipherKey = options.resourceCipherKey;
  c.version = "1.0";
  {
    KyResourceService service(c);
    service.startLoading();
    ASSERT_TRUE(service.waitUntilIdle(60));
  }
  const auto plist = platform::PropertyList::readFile(c.folder / "slidestorystyle" / "SlideShowEffect.plist");
  ASSERT_TRUE(plist);
  EXPECT_EQ(plist->valueForKey("defaultSelected").int64Value(), 1405);
  std::ifstream in(c.folder / "welcome.txt");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("fakecloud"), std::string::npos);
}

}  // namespace
