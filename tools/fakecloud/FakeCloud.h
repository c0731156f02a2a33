#pragma once
// A stand-in for every web service the program talks to, for manual trials and smoke tests: the two login
// services (OAuth pages with an "approve" link that redirects as the service would, account APIs, avatars), the
// usage reports, the resource index with a play-style pack and an enciphered item, the album upload (the "control"
// field and the file's MD5 checked), the album pages the QR codes point to, and the map services of the places pages
// (reverse geocoding from a small table of places, IP location, generated road and satellite tiles). Everything
// answers on one loopback HTTPS server; servicesConf() gives the services.conf lines that point the program at it.
//
// The routes and canned replies are tables (FakeCloud.cpp); the state (tokens, codes, albums) lives in memory.
// Safe from any thread: the server answers on several.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/testsupport/HttpsTestServer.h"

namespace fakecloud {

using platform::net::testing::TestReply;
using platform::net::testing::TestRequest;

struct Options {
  // Deployment values the fake expects and prints. Made-up values of the right shapes.
  std::string wkAppID = "101234567";
  std::string tilloAppID = "wx0123456789abcdef";
  std::string tilloAppSecret = "0123456789abcdef0123456789abcdef";
  std::string siteHost = "site.example";
  std::string uploadTilloAppID = "1234567";
  std::string resourceCipherKey = "fakecloud-key-16";
  // The map service's key (letters, digits and '-', which both of the program's map clients send as they are).
  std::string mapServiceKey = "FAKEC-LOUDM-APKEY-2026A-00001";
  // The play-style pack: this folder's contents, served as one zip with a single top folder.
  std::filesystem::path packFolder;
  // Version of the published items; raise it between runs to see a replacement reach the program.
  int resourceVersion = 1;
  // When not 0, every upload is answered with this "ret" (-105: the program logs out).
  int uploadRet = 0;
  // Milliseconds every accepted upload waits before its answer, so a batch can be paused by hand while it runs.
  int uploadDelayMs = 0;
};

class FakeCloud {
 public:
  // `host` is "127.0.0.1:<port>", used in the addresses the fake hands out; `scratch` takes the packed style zip.
  FakeCloud(Options options, std::string host, const std::filesystem::path& scratch);

  TestReply handle(const TestRequest& request);

  // The services.conf lines ("key<TAB>value") for the program, with `trustAnchorsFile`.
  std::vector<std::pair<std::string, std::string>> servicesConf(const std::string& trustAnchorsFile) const;

  // Counts for the console and tests.
  std::size_t reportedEvents() const;
  std::size_t uploadedFiles() const;

 private:
  struct Route;
  static const std::vector<Route>& routes();

  TestReply wkShow(const TestRequest& r);
  static std::string accountOf(const TestRequest& r);
  TestReply wkApprove(const TestRequest& r);
  TestReply wkMe(const TestRequest& r);
  TestReply wkUserInfo(const TestRequest& r);
  TestReply tilloShow(const TestRequest& r);
  TestReply tilloApprove(const TestRequest& r);
  TestReply tilloToken(const TestRequest& r);
  TestReply tilloUserInfo(const TestRequest& r);
  TestReply tilloRefresh(const TestRequest& r);
  TestReply avatar(const TestRequest& r);
  TestReply report(const TestRequest& r);
  TestReply resourceIndex(const TestRequest& r);
  TestReply resourceItem(const TestRequest& r);
  TestReply upload(const TestRequest& r);
  TestReply albumPage(const TestRequest& r);
  TestReply reverseGeocode(const TestRequest& r);
  TestReply ipLocation(const TestRequest& r);
  TestReply tile(const TestRequest& r);
  TestReply home(const TestRequest& r);

  std::string issue(const std::string& prefix);  // a fresh token-like value; call with mu_ held

  struct Photo {
    std::string fileName;
    std::size_t bytes = 0;
  };
  struct Album {
    std::string name, owner;
    std::vector<Photo> photos;
  };
  struct Item {
    std::uint64_t type;
    std::string name, body;  // the bytes as served
    bool encrypted = false;
  };

  const Options options_;
  const std::string host_;
  std::vector<Item> items_;

  mutable std::mutex mu_;  // guards everything below
  std::uint64_t counter_ = 0;
  std::map<std::string, std::string> wkTokens_;       // access token -> openid
  std::map<std::string, std::string> tilloCodes_;     // code -> openid
  std::map<std::string, std::string> tilloTokens_;    // access token -> openid
  std::map<std::string, std::string> tilloRefresh_;   // refresh token -> openid
  std::map<std::string, Album> albums_;               // id -> album
  std::size_t reportedEvents_ = 0, uploadedFiles_ = 0;
};

}  // namespace fakecloud
