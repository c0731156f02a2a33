#include "Lumarch/Components/KyReport/KyReportManager.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <iterator>

#include "Lumarch/Common/KyDeviceHelper.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/KyReport/KyHddFetcher.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/net/testsupport/HttpsTestServer.h"

namespace {

namespace fs = std::filesystem;

// A transport that keeps every request until the test answers it.
struct ManualSender {
  struct Sent {
    std::string url, body;
    std::function<void(std::optional<std::string>)> done;
  };
  std::vector<Sent> sent;
  KyReportManager::Sender sender() {
    return [this](const std::string& url, const std::string& body, std::function<void(std::optional<std::string>)> d) {
      sent.push_back({url, body, std::move(d)});
    };
  }
  void succeed(std::size_t i) { sent.at(i).done(std::string(R"({"result":true})")); }
  void fail(std::size_t i) { sent.at(i).done(std::string(R"({"result":false})")); }
};

std::vector<std::int64_t> keysOf(const std::vector<KyReportEvent>& events) {
  std::vector<std::int64_t> keys;
  for (const auto& e : events) keys.push_back(e.key);
  return keys;
}

std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  for (std::int64_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

// The keys of the events in a request body.
std::vector<std::int64_t> keysIn(const std::string& body) {
  rapidjson::Document doc;
  doc.Parse(body.c_str());
  std::vector<std::int64_t> keys;
  if (!doc.IsObject() || !doc.HasMember("vProtocols_Function")) return keys;
  for (const auto& e : doc["vProtocols_Function"].GetArray()) keys.push_back(e["iKey"].GetInt64());
  return keys;
}

class KyReportManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "etc");
    std::ofstream(dir_.path() / "etc/machine-id") << "5a1f0e3c9b7d4e2fa6c8b0d1e3f5a7c9\n";
    KyDeviceHelper::setSystemRootForTesting(dir_.path().string());
    configure("reportHost\treport.example.test\n");
  }
  void TearDown() override { KyDeviceHelper::setSystemRootForTesting(""); }
  void configure(const std::string& text) {
    std::ofstream(dir_.path() / "services.conf", std::ios::trunc) << text;
    settings_.reload();
  }
  void report(KyReportManager& m, std::int64_t from, std::int64_t to) {
    for (std::int64_t k = from; k < to; ++k) m.reportWithProtocol(9200, k);
  }

  platform::testing::TempDir dir_;
  KyServiceSettings settings_{dir_.path() / "services.conf", dir_.path() / "user.conf"};
  fs::path eventFile_ = dir_.path() / "support/report_event.txt";
  ManualSender transport_;
};

}  // namespace

TEST_F(KyReportManagerTest, TenOldestLeaveWhenTheEleventhArrivesAndFailedBatchesGoToTheBack) {
  KyReportManager m(&settings_, transport_.sender(), eventFile_);
  report(m, 0, 10);
  EXPECT_TRUE(transport_.sent.empty()) << "ten events send nothing";
  report(m, 10, 11);
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(transport_.sent[0].url, "https://report.example.test/kyweb/report");
  EXPECT_EQ(keysIn(transport_.sent[0].body), range(0, 10));
  EXPECT_EQ(keysOf(m.pendingEvents()), range(10, 11));

  report(m, 11, 35);  // past twenty while the batch is in flight: they only queue
  EXPECT_EQ(transport_.sent.size(), 1u);
  transport_.fail(0);
  std::vector<std::int64_t> expected = range(10, 35);
  for (std::int64_t k : range(0, 10)) expected.push_back(k);
  EXPECT_EQ(keysOf(m.pendingEvents()), expected) << "the failed batch follows the events queued meanwhile";
  EXPECT_FALSE(m.isSending());

  report(m, 35, 36);
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(keysIn(transport_.sent[1].body), range(10, 20));
  transport_.succeed(1);
  EXPECT_EQ(m.pendingEvents().size(), 35u - 10u + 1u);
}

TEST_F(KyReportManagerTest, BodyCarriesTheCommonBlockAndEventsAsSent) {
  KyReportManager m(&settings_, transport_.sender(), eventFile_);
  m.setIsAppStore(2);
  m.reportWithProtocol(9200, 901, 5, std::nullopt);            // a nil text: its key is left out
  m.reportWithProtocol(9200, 902, 1, 2, 3, "a", "", "c");       // an empty text is sent as ""
  m.reportWithProtocol(9200, static_cast<std::int64_t>(0xFFFFFFFFFFFFFFFFull));  // keys are unsigned
  report(m, 0, 8);
  ASSERT_EQ(transport_.sent.size(), 1u);
  rapidjson::Document doc;
  doc.Parse(transport_.sent[0].body.c_str());
  ASSERT_TRUE(doc.IsObject());
  EXPECT_STREQ(doc["_ApplicationId"].GetString(), "kyweb");
  const auto& comm = doc["stComm"];
  ASSERT_TRUE(comm.HasMember("sGuid"));
  EXPECT_EQ(std::string(comm["sGuid"].GetString()), *KyDeviceHelper::usageReportId());
  EXPECT_NE(std::string(comm["sGuid"].GetString()), *KyDeviceHelper::UDID()) << "not joinable with crash records";
  EXPECT_EQ(std::string(comm["sOsVersion"].GetString()), KyHddFetcher::GetOSXVersion());
  EXPECT_EQ(comm["iClientVersion"].GetInt64(), KyHddFetcher::GetAppVersion());
  EXPECT_EQ(comm["iSupplyID"].GetInt64(), 2);
  const auto& events = doc["vProtocols_Function"];
  ASSERT_EQ(events.Size(), 10u);
  EXPECT_EQ(events[0]["iProtocol"].GetInt64(), 9200);
  EXPECT_EQ(events[0]["iValueI"].GetInt64(), 5);
  EXPECT_FALSE(events[0].HasMember("sValueI"));
  EXPECT_STREQ(events[0]["sValueII"].GetString(), "");
  EXPECT_EQ(events[1]["iValueIII"].GetInt64(), 3);
  EXPECT_STREQ(events[1]["sValueI"].GetString(), "a");
  EXPECT_STREQ(events[1]["sValueII"].GetString(), "");
  EXPECT_STREQ(events[1]["sValueIII"].GetString(), "c");
  EXPECT_EQ(events[2]["iKey"].GetUint64(), 0xFFFFFFFFFFFFFFFFull);
  transport_.succeed(0);

  // Without a machine id the identity is left out.
  KyDeviceHelper::setSystemRootForTesting((dir_.path() / "nowhere").string());
  KyReportManager anonymous(&settings_, transport_.sender(), eventFile_);
  rapidjson::Document bare;
  bare.Parse(anonymous.bodyFor({KyReportEvent{}}).c_str());
  EXPECT_FALSE(bare["stComm"].HasMember("sGuid"));
}

TEST(KyHddFetcherTest, ClientVersionIsTheShortVersionWithoutDots) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"2.10.1", 2101}, {"1.2.3", 123}, {"", 0}, {"3.0-beta", 30}, {"x1", 0}, {"99999999999999999999999", INT64_MAX}};
  for (const auto& [version, number] : cases) EXPECT_EQ(KyHddFetcher::appVersionNumber(version), number) << version;
}

// Going to the background sends what is queued: at once, or right after the batch in flight succeeds, and again
// after each later success until the program is active again.
TEST_F(KyReportManagerTest, BackgroundFlushesEverythingQueued) {
  KyReportManager m(&settings_, transport_.sender(), eventFile_);
  m.appEnterBackground();
  EXPECT_TRUE(transport_.sent.empty()) << "nothing queued, nothing sent";
  EXPECT_FALSE(m.isAppEnterBackground());
  report(m, 0, 3);
  m.appEnterBackground();
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(keysIn(transport_.sent[0].body), range(0, 3)) << "any number of events";
  transport_.succeed(0);

  report(m, 3, 14);  // a batch of ten leaves, one stays
  ASSERT_EQ(transport_.sent.size(), 2u);
  m.appEnterBackground();
  EXPECT_TRUE(m.isAppEnterBackground());
  EXPECT_EQ(transport_.sent.size(), 2u) << "waits for the batch in flight";
  report(m, 14, 16);
  transport_.succeed(1);
  ASSERT_EQ(transport_.sent.size(), 3u);
  EXPECT_EQ(keysIn(transport_.sent[2].body), range(13, 16));
  report(m, 16, 18);
  transport_.succeed(2);
  ASSERT_EQ(transport_.sent.size(), 4u) << "flushes again after every success while in the background";
  EXPECT_EQ(keysIn(transport_.sent[3].body), range(16, 18));
  m.appEnterActive();
  report(m, 18, 19);
  transport_.succeed(3);
  EXPECT_EQ(transport_.sent.size(), 4u);
  EXPECT_EQ(keysOf(m.pendingEvents()), range(18, 19));
}

// Shutdown saves what is unsent (the shutdown event included, not the batch in flight); the next launch queues it
// before its own launch event and empties the file, so a launch after an unclean end does not queue it twice.
TEST_F(KyReportManagerTest, UnsentEventsAreSavedAtShutdownAndQueuedOnceAtTheNextLaunch) {
  {
    KyReportManager m(&settings_, transport_.sender(), eventFile_);
    report(m, 0, 13);
    ASSERT_EQ(transport_.sent.size(), 1u);
    m.appWillShutDown();
    transport_.fail(0);  // too late to be saved
  }
  ASSERT_TRUE(fs::exists(eventFile_));
  {
    KyReportManager next(&settings_, transport_.sender(), eventFile_);
    next.appFinishLaunching();
    std::vector<std::int64_t> expected = range(10, 13);
    expected.push_back(102);
    expected.push_back(101);
    EXPECT_EQ(keysOf(next.pendingEvents()), expected);
    EXPECT_EQ(fs::file_size(eventFile_), 0u) << "the saved events are taken out of the file";
  }
  KyReportManager unclean(&settings_, transport_.sender(), eventFile_);  // the run before ended without a shutdown
  unclean.appFinishLaunching();
  EXPECT_EQ(keysOf(unclean.pendingEvents()), std::vector<std::int64_t>{101});

  // A broken file is ignored; events that are not events are skipped.
  struct Case {
    std::string text;
    std::vector<std::int64_t> keys;
  };
  for (const Case& c : {Case{"not json at all, really", {101}}, Case{"{\"iProtocol\":1,\"iKey\":2}", {101}},
                        Case{R"([{"iProtocol":9200,"iKey":7,"sValueI":"x"},3,{"iKey":8},{"iProtocol":1,"iKey":"9"}])",
                             {7, 101}}}) {
    std::ofstream(eventFile_, std::ios::trunc) << c.text;
    KyReportManager m(&settings_, transport_.sender(), eventFile_);
    m.appFinishLaunching();
    EXPECT_EQ(keysOf(m.pendingEvents()), c.keys) << c.text;
  }
}

// The queue never grows past its bound, however long the reporter stays off; the oldest events go first, also when
// a long saved file comes back.
TEST_F(KyReportManagerTest, QueueStaysBoundedDroppingTheOldest) {
  configure("reportHost\t\n");
  const std::size_t n = KyReportManager::kMaxPendingEvents;
  {
    KyReportManager m(&settings_, transport_.sender(), eventFile_);
    report(m, 0, static_cast<std::int64_t>(n) + 25);
    const auto events = m.pendingEvents();
    ASSERT_EQ(events.size(), n);
    EXPECT_EQ(events.front().key, 25);
    EXPECT_EQ(events.back().key, static_cast<std::int64_t>(n) + 24);
    m.appWillShutDown();  // 102 joins and pushes one more out
  }
  KyReportManager next(&settings_, transport_.sender(), eventFile_);
  next.reportWithProtocol(9200, 555);  // before the launch: newer than the saved ones
  next.appFinishLaunching();
  const auto events = next.pendingEvents();
  ASSERT_EQ(events.size(), n);
  EXPECT_EQ(events[events.size() - 2].key, 555);
  EXPECT_EQ(events.back().key, 101);
  EXPECT_TRUE(transport_.sent.empty());
}

// Without a report host nothing is ever sent, at any step; the events wait (and are saved) for a configured host.
TEST_F(KyReportManagerTest, OffWithoutAHostSendsNothingAndKeepsTheEvents) {
  for (const char* config : {"", "reportHost\t\n", "reportHost\thttp://plain.example\n"}) {
    configure(config);
    transport_.sent.clear();
    fs::remove(eventFile_);
    {
      KyReportManager m(&settings_, transport_.sender(), eventFile_);
      m.appFinishLaunching();
      report(m, 0, 30);
      m.appEnterBackground();
      m.appWillShutDown();
      EXPECT_EQ(m.pendingEvents().size(), 32u) << config;
      EXPECT_FALSE(m.isSending());
    }
    EXPECT_TRUE(transport_.sent.empty()) << config;
    EXPECT_TRUE(fs::exists(eventFile_)) << config;
  }
  configure("reportHost\treport.example.test\n");
  KyReportManager later(&settings_, transport_.sender(), eventFile_);
  later.appFinishLaunching();
  EXPECT_EQ(transport_.sent.size(), 1u) << "queued events leave once a host is set";
  transport_.succeed(0);
}

// The real transport: a verified JSON POST to the configured host; the reply's "result" decides.
TEST_F(KyReportManagerTest, SendsToTheConfiguredServiceOverHttps) {
  platform::net::testing::HttpsTestServer server(dir_.path());
  bool accept = false;
  std::mutex mu;
  server.setHandler([&](const platform::net::testing::TestRequest&) {
    platform::net::testing::TestReply reply;
    std::lock_guard lock(mu);
    reply.body = accept ? R"({"result":true})" : R"({"result":false})";
    return reply;
  });
  configure("reportHost\t" + server.host() + "\ntrustAnchorsFile\t" + server.caFile() + "\n");
  KyReportManager m(&settings_, {}, eventFile_);
  report(m, 0, 11);
  ASSERT_TRUE(m.waitUntilIdle(std::chrono::seconds(60)));
  EXPECT_EQ(m.pendingEvents().size(), 11u) << "refused: requeued";
  {
    std::lock_guard lock(mu);
    accept = true;
  }
  report(m, 11, 12);
  ASSERT_TRUE(m.waitUntilIdle(std::chrono::seconds(60)));
  EXPECT_EQ(m.pendingEvents().size(), 2u);
  const auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].method, "POST");
  EXPECT_EQ(received[1].path, "/kyweb/report");
  EXPECT_EQ(received[1].header("Content-Type"), "application/json");
  EXPECT_EQ(keysIn(received[1].body).size(), 10u);
}
