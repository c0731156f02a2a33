#include "crashreporter/FenlowUploadHandlers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "crashreporter/FenlowCrashModule.h"
#include "crashreporter/FenlowDeviceUtil.h"
#include "crashreporter/FenlowFilePersistHandler.h"
#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowSigHandler.h"
#include "crashreporter/internal/FenlowClock.h"
#include "crashreporter/internal/FenlowDispatcher.h"
#include "crashreporter/internal/FenlowRuntime.h"
#include "crashreporter/kvt/KvtStream.h"
#include "crashreporter/testing/FenlowServerCodec.h"
#include "crashreporter/testing/FenlowTestServer.h"
#include "crashreporter/testing/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using fenlow::testing::ReceivedRequest;
using fenlow::testing::ServerReply;

const std::string kReqKey = "TstReqK1";
const std::string kRspKey = "TstRspK1";

// Waits for a condition with a bound.
template <class F>
bool eventually(F f, std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!f()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class UploadTest : public ::testing::Test {
 protected:
  UploadTest() : server_(tmp_.path(), kReqKey, kRspKey) {
    bundle_.identifier = "com.orvane.uploadtest";
    bundle_.shortVersion = "3.1";
    bundle_.version = "88";
    FenlowModelBase(bundle_, root()).checkVer();  // this version was seen before: stored data is kept
    // An adopted strategy switches capture on; the capture handlers stay out of the test process.
    FenlowSigHandler::sharedInstance().enableHandler(false);
    FenlowNSExpHandler::sharedInstance().enableHandler(false);
  }
  ~UploadTest() override {
    runtime_.reset();
    FenlowSigHandler::sharedInstance().enableHandler(true);
    FenlowNSExpHandler::sharedInstance().enableHandler(true);
  }

  std::filesystem::path root() const { return tmp_.path() / "store"; }

  FenlowSettings settings() const {
    FenlowSettings s;
    s.endpoint = server_.endpoint();
    s.caFile = server_.caFile();
    s.storageRoot = root();
    s.requestKey = kReqKey;
    s.replyKey = kRspKey;
    s.networkProbe = [] { return true; };
    s.secretStore = secrets_;
    s.bundle = bundle_;
    return s;
  }

  fenlow::FenlowRuntime& start(FenlowSettings s) {
    runtime_ = std::make_unique<fenlow::FenlowRuntime>(std::move(s));
    runtime_->model().checkVer();
    return *runtime_;
  }
  fenlow::FenlowRuntime& start() { return start(settings()); }

  bool idle() { return runtime_->dispatcher().waitIdle(10s); }

  std::vector<ReceivedRequest> requestsOf(std::int32_t cmd) const {
    std::vector<ReceivedRequest> out;
    for (const auto& r : server_.received())
      if (r.decoded && r.request.cmd == cmd) out.push_back(r);
    return out;
  }

  std::shared_ptr<FenlowExpObj> storeCrash(const std::string& uid, const std::string& version) {
    auto r = std::make_shared<FenlowExpObj>();
    r->expUid = uid;
    r->hash = "H-" + uid;
    r->time = r->cashTime = fenlow::nowMs();
    r->crashType = "100";
    r->exceptionType = "SIGSEGV";
    r->valueMap["A23"] = version;
    runtime_->storage().saveOneCrash(*r);
    return r;
  }

  fenlow::testing::TempFolder tmp_;
  fenlow::testing::FenlowTestServer server_;
  FenlowBundleInfo bundle_;
  std::shared_ptr<FenlowSecretStore> secrets_ = makeMemorySecretStore();
  std::unique_ptr<fenlow::FenlowRuntime> runtime_;
};

ServerReply strategyReply(const fenlow::StrategyPkg& s) {
  ServerReply r;
  r.response.cmd = 510;
  r.payload = fenlow::testing::strategyPayload(s);
  return r;
}

TEST_F(UploadTest, AdoptsTheServersStrategyAndAsksOncePerDay) {
  fenlow::StrategyPkg s;
  s.userInfoEnable = false;  // no summaries go up on their own here; the test sends one itself below
  s.url = "https://elsewhere.invalid/analytics/fenlowsync";
  s.expUrl = s.url;
  s.keys = {"SrvReqK2", "SrvRspK2"};
  s.valueMap = {{"isMerge", "true"}, {"queryInterval", "43200"}};
  server_.setReply([&](const ReceivedRequest&) { return strategyReply(s); });
  auto& rt = start();
  rt.strategyHandler().startStrategyQuery();
  ASSERT_TRUE(eventually([&] { return rt.module().localStrategy() != nullptr; }));
  ASSERT_TRUE(idle());
  auto adopted = rt.module().localStrategy();
  EXPECT_TRUE(adopted->enable);
  EXPECT_TRUE(rt.module().hasSyncServer());
  EXPECT_TRUE(rt.crashHandler().isExpMergeUpload());
  EXPECT_EQ(rt.strategyHandler().queryInterval(), 43200);
  EXPECT_EQ(rt.model().getKeyString("last_st_time"), FenlowDeviceUtil::getDayTimeStr());

  // The same day asks no more.
  rt.strategyHandler().checkStrategyQuery(0);
  ASSERT_TRUE(idle());
  EXPECT_EQ(server_.received().size(), 1u);

  // A reply can change the keys but not the endpoint: the next request reaches this server, sealed with the
  // server's new request key.
  server_.setRequestKey("SrvReqK2");
  rt.storage().saveOneData(std::make_shared<FenlowSummaryInfo>());
  rt.userInfoUploader().startUserInfoUpload();
  ASSERT_TRUE(server_.waitForRequests(2, 10s));
  EXPECT_TRUE(server_.received()[1].decoded);
  EXPECT_EQ(server_.received()[1].request.cmd, 520);
}

TEST_F(UploadTest, SendsOneCrashPerRequestAndDropsOtherVersions) {
  auto& rt = start();
  rt.storage().loadAllDatas();
  const std::string version = rt.model().facts().appVersion;
  // Stored in this order; the files sort by time, then by occurrence id.
  storeCrash("A", version);
  storeCrash("B", version);
  storeCrash("C", version);
  storeCrash("Z-old", "2.0(1)");

  auto sentIds = [&] {
    std::vector<std::string> ids;
    for (const auto& r : requestsOf(530)) {
      fenlow::ExceptionUploadPackage pkg;
      statrelay::KvtInputStream is(r.payload);
      pkg.readFrom(is);
      EXPECT_EQ(pkg.list.size(), 1u);
      for (const auto& e : pkg.list) ids.push_back(e.expUid);
    }
    return ids;
  };
  auto round = [&](std::size_t expectSent) {
    EXPECT_TRUE(eventually([&] { return requestsOf(530).size() == expectSent && !rt.crashUploader().isUploading(); }));
    EXPECT_TRUE(idle());
  };
  auto followUpPending = [&] {
    const auto delays = rt.dispatcher().pendingDelays();
    return std::find(delays.begin(), delays.end(), 120.0) != delays.end();
  };

  rt.crashUploader().uploadCrashes();
  round(1);
  EXPECT_TRUE(followUpPending());  // more were pending: the next goes 120 seconds later
  rt.dispatcher().fireDelayedNow();
  round(2);
  EXPECT_TRUE(followUpPending());
  rt.dispatcher().fireDelayedNow();
  round(3);
  EXPECT_FALSE(followUpPending());  // the record of another version went without being sent
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_FALSE(rt.storage().hasCrash());
}

TEST_F(UploadTest, KeepsCrashesAndSummariesUntilTheServerAccepts) {
  std::atomic<int> result{1};
  server_.setReply([&](const ReceivedRequest&) {
    ServerReply r;
    r.response.result = static_cast<std::int8_t>(result.load());
    return r;
  });
  auto& rt = start();
  rt.storage().loadAllDatas();
  storeCrash("A", rt.model().facts().appVersion);
  for (int type : {1, 3}) {
    auto s = std::make_shared<FenlowSummaryInfo>();
    s->startType = type;
    rt.storage().saveOneData(s);
  }

  rt.crashUploader().uploadCrashes();
  rt.userInfoUploader().startUserInfoUpload();
  ASSERT_TRUE(server_.waitForRequests(2, 10s));
  ASSERT_TRUE(eventually([&] { return !rt.crashUploader().isUploading(); }));
  ASSERT_TRUE(idle());
  EXPECT_TRUE(rt.storage().hasCrash());
  EXPECT_EQ(rt.storage().getCurrSize(), 2);
  EXPECT_TRUE(rt.userInfoUploader().checkNeedUpload());  // not gathering any more, and not done today

  result = 0;
  rt.crashUploader().uploadCrashes();
  rt.userInfoUploader().startUserInfoUpload();
  ASSERT_TRUE(server_.waitForRequests(4, 10s));
  ASSERT_TRUE(eventually([&] { return !rt.crashUploader().isUploading() && rt.storage().getCurrSize() == 0; }));
  ASSERT_TRUE(idle());
  EXPECT_FALSE(rt.storage().hasCrash());
  const auto infos = requestsOf(520);
  ASSERT_EQ(infos.size(), 2u);
  fenlow::UserInfoPackage second;
  statrelay::KvtInputStream is(infos[1].payload);
  second.readFrom(is);
  EXPECT_EQ(second.type, 2);  // the second payload of the process
  EXPECT_EQ(second.summaryInfos.size(), 2u);
  EXPECT_EQ(second.valueMap.at("A13"), "false");
  EXPECT_FALSE(rt.userInfoUploader().checkNeedUpload());  // done for today
}

TEST_F(UploadTest, RetriesAFailedQueryInAnHourOnlyWithoutAStrategy) {
  server_.setReply([](const ReceivedRequest&) {
    ServerReply r;
    r.status = 500;
    return r;
  });
  {
    auto& rt = start();
    rt.strategyHandler().startStrategyQuery();
    ASSERT_TRUE(server_.waitForRequests(1, 10s));
    ASSERT_TRUE(eventually([&] { return !rt.strategyHandler().isRunning(); }));
    ASSERT_TRUE(idle());
    const auto delays = rt.dispatcher().pendingDelays();
    EXPECT_NE(std::find(delays.begin(), delays.end(), 3600.0), delays.end());
  }
  // With a stored strategy adopted there is no timed retry.
  {
    FenlowSettings s = settings();
    auto& rt = start(s);
    auto stored = std::make_shared<FenlowLocalStrategy>(s.requestKey, s.replyKey, s.endpoint);
    stored->enable = stored->queryEnable = stored->userInfoEnable = true;
    rt.storage().saveCommonStrategy(stored);
  }
  auto& rt = start();
  ASSERT_TRUE(rt.module().fetchCrashStrategyFormDB());
  rt.strategyHandler().startStrategyQuery();
  ASSERT_TRUE(server_.waitForRequests(2, 10s));
  ASSERT_TRUE(eventually([&] { return !rt.strategyHandler().isRunning(); }));
  ASSERT_TRUE(idle());
  const auto delays = rt.dispatcher().pendingDelays();
  EXPECT_EQ(std::find(delays.begin(), delays.end(), 3600.0), delays.end());
}

// Collects the outcome of one request.
struct Outcome : FenlowNetRequestDelegate {
  void finishWithResponse(const std::shared_ptr<FenlowResponsePackage>& r,
                          const std::shared_ptr<FenlowRequestPackage>&) override {
    std::lock_guard<std::mutex> lock(mu);
    response = r;
    done = true;
    cv.notify_all();
  }
  void failWithResponse(const std::optional<platform::Error>& e, const std::shared_ptr<FenlowRequestPackage>&) override {
    std::lock_guard<std::mutex> lock(mu);
    error = e;
    failed = done = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, 30s, [&] { return done; });
  }
  std::mutex mu;
  std::condition_variable cv;
  bool done = false, failed = false;
  std::shared_ptr<FenlowResponsePackage> response;
  std::optional<platform::Error> error;
};

TEST_F(UploadTest, AcceptsOnlyAWholeTrustedReply) {
  struct Row {
    const char* name;
    std::function<ServerReply()> reply;
    bool trustServer;
    std::string url;  // empty: the server's endpoint
    bool fails;
    int errorCode;  // 0: no error object
  };
  const std::vector<Row> rows = {
      {"plain success", [] { return ServerReply(); }, true, "", false, 0},
      {"status 500", [] { ServerReply r; r.status = 500; return r; }, true, "", true, 0},
      {"no Content-Length", [] { ServerReply r; r.withoutContentLength = true; return r; }, true, "", true, 0},
      {"redirect elsewhere", [] { ServerReply r; r.redirectTo = "https://127.0.0.1:1/"; return r; }, true, "", true, 0},
      {"untrusted certificate", [] { return ServerReply(); }, false, "", true, 60},
      {"plain http", [] { return ServerReply(); }, true, "http://127.0.0.1:1/analytics/fenlowsync", true, 15},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server_.setReply([&](const ReceivedRequest&) { return row.reply(); });
    FenlowSettings s = settings();
    if (!row.trustServer) {
      // Trust only another certificate: the server's own does not check out.
      s.caFile = (tmp_.path() / "other-cert.pem").string();
      fenlow::testing::makeSelfSignedCertificate(s.caFile, tmp_.path() / "other-key.pem");
    }
    auto& rt = start(s);
    Outcome out;
    auto request = FenlowRequestPackage::initWithData(rt.model().facts(), kFenlowCmdStrategy, nullptr);
    FenlowNetRequest::initWithUrl(rt, row.url.empty() ? server_.endpoint() : row.url, request, &out)->startAsync();
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.failed, row.fails);
    EXPECT_EQ(out.error ? static_cast<int>(out.error->code) : 0, row.errorCode);
    ASSERT_TRUE(idle());
  }
}

TEST_F(UploadTest, RunsOneOrdinaryRequestAtATimeButLetsCrashUploadsThrough) {
  std::mutex gateMu;
  std::condition_variable gateCv;
  bool open = false;
  server_.setReply([&](const ReceivedRequest&) {
    std::unique_lock<std::mutex> lock(gateMu);
    gateCv.wait_for(lock, 20s, [&] { return open; });
    return ServerReply();
  });
  auto& rt = start();
  Outcome a, b, c;
  const auto facts = rt.model().facts();
  auto first = FenlowNetRequest::initWithUrl(rt, server_.endpoint(), FenlowRequestPackage::initWithData(facts, 510, nullptr), &a);
  auto second = FenlowNetRequest::initWithUrl(rt, server_.endpoint(), FenlowRequestPackage::initWithData(facts, 510, nullptr), &b);
  auto crash = FenlowNetRequest::initWithUrl(rt, server_.endpoint(), FenlowRequestPackage::initWithData(facts, 530, nullptr), &c);
  crash->priority = 2;
  first->startAsync();
  second->startAsync();
  second->startAsync();  // the same request twice changes nothing
  crash->startAsync();
  EXPECT_TRUE(eventually([&] { return rt.requestQueue().runningCount() == 2 && rt.requestQueue().waitingCount() == 1; }));
  {
    std::lock_guard<std::mutex> lock(gateMu);
    open = true;
  }
  gateCv.notify_all();
  ASSERT_TRUE(a.wait());
  ASSERT_TRUE(b.wait());
  ASSERT_TRUE(c.wait());
  EXPECT_FALSE(a.failed || b.failed || c.failed);
  ASSERT_TRUE(idle());
  EXPECT_EQ(server_.received().size(), 3u);
}

}  // namespace
