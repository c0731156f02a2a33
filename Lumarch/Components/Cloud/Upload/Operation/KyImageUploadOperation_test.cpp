#include "Lumarch/Components/Cloud/Upload/Operation/KyImageUploadOperation.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/Cloud/Upload/DataProvider/KyImageUploadDataProvider.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/imageio/testsupport/ImageFixtures.h"
#include "platform/net/HttpClient.h"
#include "platform/net/testsupport/HttpsTestServer.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/Digest.h"
#include "platform/system/testsupport/TempHome.h"

namespace fs = std::filesystem;
namespace fx = platform::imageio::testing;
using platform::net::testing::HttpsTestServer;
using platform::net::testing::TestReply;
using platform::net::testing::TestRequest;

namespace {

constexpr double kBoundSeconds = 30;
constexpr const char* kWkAppID = "101234567";
constexpr const char* kTilloAppID = "1234567";

// A login the test controls: an account, whether its token has run out, and what the renewal does.
class FakeLogin : public KyImageUploadLogin {
 public:
  bool isLogin() override {
    std::lock_guard<std::mutex> lock(mu);
    return account_.has_value();
  }
  bool tokenExpired() override {
    std::lock_guard<std::mutex> lock(mu);
    return expired;
  }
  std::optional<Account> account() override {
    std::lock_guard<std::mutex> lock(mu);
    return account_;
  }
  void refreshAccessToken(std::function<void(bool)> done) override {
    {
      std::lock_guard<std::mutex> lock(mu);
      ++renewals;
    }
    platform::DispatchQueue::main().async([this, done = std::move(done)] {
      bool ok;
      {
        std::lock_guard<std::mutex> lock(mu);
        ok = renewalSucceeds;
        if (renewalLogsOut) account_.reset();
        else if (ok) account_->accessToken = "RENEWED";
        expired = false;
      }
      done(ok);
    });
  }
  void logoutAccount() override {
    std::lock_guard<std::mutex> lock(mu);
    ++logouts;
    account_.reset();
  }
  void saveAlbumID(const std::string& albumID, const std::string& openid) override {
    std::lock_guard<std::mutex> lock(mu);
    saved.emplace_back(albumID, openid);
  }

  void setAccount(std::optional<Account> account) {
    std::lock_guard<std::mutex> lock(mu);
    account_ = std::move(account);
  }

  std::mutex mu;
  std::optional<Account> account_;
  bool expired = false;
  bool renewalSucceeds = true;
  bool renewalLogsOut = false;
  int renewals = 0;
  int logouts = 0;
  std::vector<std::pair<std::string, std::string>> saved;
};

// Records what an operation told, and on which thread.
class Recorder : public KyImageUploadOperationDelegate {
 public:
  void uploadOperationBegin(KyImageUploadOperation&) override { add("begin"); }
  void uploadProgessUpdated(KyImageUploadOperation& op) override {
    std::lock_guard<std::mutex> lock(mu);
    progress.push_back(op.uploadedSize());
  }
  void uploadOperationDone(KyImageUploadOperation&, const std::optional<std::string>& albumID) override {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back("done");
    doneAlbumID = albumID;
    doneOnMain = platform::DispatchQueue::isMainQueueCurrent();
  }
  void uploadOperationFailed(KyImageUploadOperation&, const platform::Error& e) override {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back("failed");
    error = e;
    doneOnMain = platform::DispatchQueue::isMainQueueCurrent();
  }
  void add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(event);
  }
  std::vector<std::string> eventsNow() {
    std::lock_guard<std::mutex> lock(mu);
    return events;
  }

  std::mutex mu;
  std::vector<std::string> events;
  std::vector<std::uint64_t> progress;
  std::optional<std::string> doneAlbumID;
  std::optional<platform::Error> error;
  bool doneOnMain = false;
};

rapidjson::Document parse(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  return d;
}

std::string str(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject() || !object.HasMember(name) || !object[name].IsString()) return "<absent>";
  return object[name].GetString();
}

class KyImageUploadOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    writeSettings(server_.host());
    KyDatabaseManager::sharedDB().reopenForTesting();
    login_ = std::make_shared<FakeLogin>();
    login_->setAccount(wkAccount());
    KyImageUploadLogin::setCurrentForTesting(login_);
    queue_.setMaxConcurrentOperationCount(3);
    toastToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        KyNGlobalToastNotification, nullptr, [this](const platform::Notification& n) {
          std::lock_guard<std::mutex> lock(toastMu_);
          if (const auto* text = n.value<std::string>("content")) toasts_.push_back(*text);
        });
    ASSERT_TRUE(fx::writeJpegPixels(file("photo.jpg"), 64, 48, fx::quadrants(64, 48)));
  }
  void TearDown() override {
    // Operations end on the main queue: waiting for them there with the main thread blocked would never end when a
    // test failed with one still running, so the main loop runs while they go.
    queue_.cancelAllOperations();
    EXPECT_TRUE(platform::RunLoop::main().runUntil([this] { return queue_.operationCount() == 0; }, kBoundSeconds));
    queue_.waitUntilAllOperationsAreFinished();
    platform::NotificationCenter::defaultCenter().removeObserver(toastToken_);
    KyImageUploadLogin::setCurrentForTesting(nullptr);
    KyServiceSettings::setFilesForTesting({}, {});
    KyDatabaseManager::sharedDB().closeForTesting();
  }

  fs::path file(const std::string& name) const { return home_.home() / name; }

  void writeSettings(const std::string& uploadHost) {
    std::ofstream out(home_.home() / "services.conf");
    out << "uploadHost\t" << uploadHost << "\n"
        << "trustAnchorsFile\t" << server_.caFile() << "\n"
        << "loginWkAppID\t" << kWkAppID << "\n"
        << "uploadTilloAppID\t" << kTilloAppID << "\n";
    out.close();
    KyServiceSettings::setFilesForTesting(home_.home() / "services.conf", home_.home() / "user.conf");
  }

  static KyImageUploadLogin::Account wkAccount() { return {true, "WKOPENID", "WKTOKEN", ""}; }
  static KyImageUploadLogin::Account tilloAccount() { return {false, "TOPENID", "TTOKEN", "TUNIONID"}; }

  std::shared_ptr<KyImageUploadOperation> operation(const fs::path& path, std::optional<std::string> albumID,
                                                    const std::shared_ptr<Recorder>& recorder) {
    auto op = KyImageUploadOperation::create(path, "我的回忆", "封面", "副标题", "签名", "封底", "封底副标题",
                                             std::move(albumID));
    op->setDataProvider(KyImageUploadDataProvider::dataProviderWithFilePath(path));
    op->setDelegate(recorder);
    return op;
  }

  // Runs the main loop until the operation finished (its last delegate call happens on the main queue).
  static bool runUntilFinished(const std::shared_ptr<KyImageUploadOperation>& op) {
    return platform::RunLoop::main().runUntil([&] { return op->isFinished(); }, kBoundSeconds);
  }

  // Uploads `path` as the main operation of a new album against a server answering `reply`.
  std::shared_ptr<Recorder> uploadOnce(TestReply reply, const fs::path& path, std::optional<std::string> albumID) {
    server_.setHandler([reply](const TestRequest&) { return reply; });
    auto recorder = std::make_shared<Recorder>();
    auto op = operation(path, std::move(albumID), recorder);
    op->setMainUploadOperation();
    queue_.addOperation(op);
    EXPECT_TRUE(runUntilFinished(op));
    return recorder;
  }

  static TestReply json(std::string body, int status = 200) {
    TestReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }

  std::vector<std::string> toasts() {
    std::lock_guard<std::mutex> lock(toastMu_);
    return toasts_;
  }

  platform::testing::TempHome home_;
  HttpsTestServer server_{home_.home()};
  std::shared_ptr<FakeLogin> login_;
  platform::OperationQueue queue_{"upload-test"};
  platform::NotificationCenter::Token toastToken_;
  std::mutex toastMu_;
  std::vector<std::string> toasts_;
};

TEST_F(KyImageUploadOperationTest, MessagingAccountSendsTheControlFieldAndFileAndTakesTheAnsweredAlbum) {
  auto recorder = uploadOnce(json(R"({"ret":0,"data":{"sAlbumID":"ALBUM-1"}})"), file("photo.jpg"), std::nullopt);
  ASSERT_EQ(server_.received().size(), 1u);
  const TestRequest request = server_.received().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/nimbo/upload");
  EXPECT_EQ(request.params, (std::map<std::string, std::string>{
                                {"pf", "nimbo"}, {"appid", "nimbo"}, {"openkey", "nimbo"}, {"l5", "tj"}}));
  EXPECT_EQ(request.header("Content-Type").rfind("multipart/form-data; boundary=Boundary+", 0), 0u);

  const std::string fileBytes = fx::readAll(file("photo.jpg"));
  ASSERT_EQ(request.parts.count("file"), 1u);
  EXPECT_EQ(request.parts.at("file").content, fileBytes);
  EXPECT_EQ(request.parts.at("file").fileName, "photo.jpg");
  EXPECT_EQ(request.parts.at("file").contentType, "image/jpg");

  ASSERT_EQ(request.parts.count("control"), 1u);
  const auto control = parse(request.parts.at("control").content);
  ASSERT_TRUE(control.IsObject());
  EXPECT_EQ(control.MemberCount(), 13u);
  EXPECT_EQ(str(control, "uin"), "WKOPENID");
  EXPECT_EQ(control["token"]["type"].GetInt(), 8);
  EXPECT_EQ(str(control["token"], "data"), "WKTOKEN");
  EXPECT_EQ(str(control["token"], "ext_key"), "WKOPENID");
  EXPECT_EQ(str(control["token"], "appid"), kWkAppID);
  EXPECT_EQ(str(control, "appid"), "openid_photo");
  EXPECT_EQ(str(control, "checksum"), platform::md5Hex(fileBytes));
  EXPECT_EQ(control["check_type"].GetInt(), 0);
  EXPECT_EQ(control["file_len"].GetUint64(), fileBytes.size());
  EXPECT_EQ(str(control["env"], "refer"), "pelora");
  EXPECT_EQ(control["albumType"].GetInt(), 29);
  EXPECT_EQ(str(control, "albumName"), "我的回忆");
  EXPECT_EQ(str(control, "albumID"), "");
  EXPECT_EQ(str(control, "tl_unionid"), "");
  const auto& mapExt = control["mapExt"];
  EXPECT_EQ(str(mapExt, "is_create_and_upload"), "1");
  EXPECT_EQ(str(mapExt, "is_pelora_cover_info"), "1");
  EXPECT_EQ(str(mapExt, "cover_title"), "封面");
  EXPECT_EQ(str(mapExt, "cover_subtitile"), "副标题");
  EXPECT_EQ(str(mapExt, "cover_sign"), "签名");
  EXPECT_EQ(str(mapExt, "back_cover_title"), "封底");
  EXPECT_EQ(str(mapExt, "back_cover_subtitle"), "封底副标题");

  // Begin, progress up to the whole file, done with the answered album (on the main queue); the album is kept.
  const auto events = recorder->eventsNow();
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "done"}));
  EXPECT_EQ(recorder->doneAlbumID, "ALBUM-1");
  EXPECT_TRUE(recorder->doneOnMain);
  ASSERT_FALSE(recorder->progress.empty());
  EXPECT_EQ(recorder->progress.back(), fileBytes.size());
  EXPECT_TRUE(std::is_sorted(recorder->progress.begin(), recorder->progress.end()));
  EXPECT_EQ(login_->saved, (std::vector<std::pair<std::string, std::string>>{{"ALBUM-1", "WKOPENID"}}));
}

TEST_F(KyImageUploadOperationTest, ChatAccountSendsItsTokenKindAppIdsUnionIdAndTheCurrentTime) {
  login_->setAccount(tilloAccount());
  server_.setHandler([](const TestRequest&) { return json(R"({"ret":0,"data":{"sAlbumID":"EXISTING"}})"); });
  auto recorder = std::make_shared<Recorder>();
  // A second file of a batch: an album id, even an empty one, means the album exists.
  auto op = operation(file("photo.jpg"), std::string(), recorder);
  const std::string before = platform::DateFormatter::format(platform::Date::now(), "yyyy:MM:dd HH:mm:ss");
  op->setAlbumID("EXISTING");
  queue_.addOperation(op);
  ASSERT_TRUE(runUntilFinished(op));
  const std::string after = platform::DateFormatter::format(platform::Date::now(), "yyyy:MM:dd HH:mm:ss");

  ASSERT_EQ(server_.received().size(), 1u);
  const auto control = parse(server_.received().front().parts.at("control").content);
  ASSERT_TRUE(control.IsObject());
  EXPECT_EQ(str(control, "uin"), "TOPENID");
  EXPECT_EQ(control["token"]["type"].GetInt(), 5);
  EXPECT_EQ(str(control["token"], "data"), "TTOKEN");
  EXPECT_EQ(str(control["token"], "appid"), kTilloAppID);
  EXPECT_EQ(str(control, "appid"), "pic_pelora_tl");
  EXPECT_EQ(str(control, "tl_unionid"), "TUNIONID");
  EXPECT_EQ(str(control, "albumID"), "EXISTING");
  EXPECT_EQ(str(control["mapExt"], "is_create_and_upload"), "0");
  EXPECT_EQ(str(control["mapExt"], "is_pelora_cover_info"), "0");
  // No stored shot date: the time of the upload, in the same form.
  const std::string sent = str(control, "sExif_Time");
  EXPECT_TRUE(platform::DateFormatter::parse(sent, "yyyy:MM:dd HH:mm:ss"));
  EXPECT_LE(before, sent);
  EXPECT_LE(sent, after);
  EXPECT_EQ(recorder->eventsNow(), (std::vector<std::string>{"begin", "done"}));

  // With an empty album id set on it, an operation stays as it was; "is_create_and_upload" is "0" all the same.
  auto empty = operation(file("photo.jpg"), std::string(), recorder);
  empty->setAlbumID("");
  EXPECT_FALSE(empty->isReady());
  EXPECT_EQ(str(parse(empty->parameters(false))["mapExt"], "is_create_and_upload"), "0");
  // The logged form leaves the token out.
  EXPECT_EQ(str(parse(empty->parameters(false))["token"], "data"), "<absent>");
}

TEST_F(KyImageUploadOperationTest, ReplyErrorsCarryTheServiceCodeAndOnlyLoginCodesLogOut) {
  const struct {
    const char* body;
    std::int64_t code;
    const char* reason;
    bool logsOut;
  } cases[] = {
      {R"({"ret":-105,"msg":"token invalid"})", -105, "token invalid", true},
      {R"({"ret":-100,"msg":"a"})", -100, "a", true},
      {R"({"ret":-107,"msg":"b"})", -107, "b", true},
      {R"({"ret":-108,"msg":"c"})", -108, "c", false},
      {R"({"ret":-99,"msg":"d"})", -99, "d", false},
      {R"({"ret":"-4","msg":"checksum mismatch"})", -4, "checksum mismatch", false},
      {R"({"ret":7})", 7, "返回值无法解析", false},
      {R"([{"ret":0}])", -1, "返回值无法解析", false},
      {R"("just text")", -1, "返回值无法解析", false},
      {R"({"ret":{"x":1},"msg":"odd"})", -1, "返回值无法解析", false},
  };
  int expectedLogouts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    login_->setAccount(wkAccount());
    auto recorder = uploadOnce(json(c.body), file("photo.jpg"), std::nullopt);
    EXPECT_EQ(recorder->eventsNow(), (std::vector<std::string>{"begin", "failed"}));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->domain, KyImageUploadErrorDomain);
    EXPECT_EQ(recorder->error->code, c.code);
    EXPECT_EQ(recorder->error->message, c.reason);
    EXPECT_EQ(recorder->error->userInfo["NSLocalizedFailureReason"], c.reason);
    EXPECT_TRUE(recorder->doneOnMain);
    if (c.logsOut) ++expectedLogouts;
    EXPECT_EQ(login_->logouts, expectedLogouts);
    EXPECT_EQ(toasts().size(), static_cast<std::size_t>(expectedLogouts));
  }
  EXPECT_EQ(toasts().front(), "登录状态错误，请重新登录");
  EXPECT_TRUE(login_->saved.empty());
}

TEST_F(KyImageUploadOperationTest, SuccessWithoutDataIsDoneWithNoAlbum) {
  for (const char* body : {R"({"ret":0})", R"({})", R"({"ret":0,"data":[1]})", R"({"ret":0,"data":{"sAlbumID":5}})"}) {
    SCOPED_TRACE(body);
    auto recorder = uploadOnce(json(body), file("photo.jpg"), std::nullopt);
    EXPECT_EQ(recorder->eventsNow(), (std::vector<std::string>{"begin", "done"}));
    EXPECT_FALSE(recorder->doneAlbumID);
  }
  EXPECT_TRUE(login_->saved.empty());
}

TEST_F(KyImageUploadOperationTest, TransportFailuresKeepTheHttpClientsError) {
  TestReply wrongType = json(R"({"ret":0})");
  wrongType.contentType = "text/html";
  TestReply cut = json(R"({"ret":0,"data":{"sAlbumID":"A"}})");
  cut.kind = TestReply::Kind::kCut;
  const struct {
    const char* name;
    TestReply reply;
    std::int64_t code;
  } cases[] = {
      {"5xx", json(R"({"ret":0})", 503), platform::net::kHttpErrorBadServerResponse},
      {"wrong type", wrongType, platform::net::kHttpErrorBadServerResponse},
      {"not JSON", json("{ret:0"), platform::net::kHttpErrorBadServerResponse},
      {"cut body", cut, platform::net::kHttpErrorConnectionLost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = uploadOnce(c.reply, file("photo.jpg"), std::nullopt);
    EXPECT_EQ(recorder->eventsNow(), (std::vector<std::string>{"begin", "failed"}));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->domain, platform::net::kHttpErrorDomain);
    EXPECT_EQ(recorder->error->code, c.code);
  }
  EXPECT_EQ(login_->logouts, 0);
  // text/json and text/javascript (with a charset) are JSON too.
  for (const char* type : {"text/json", "text/javascript; charset=utf-8", "application/json;charset=UTF-8"}) {
    TestReply ok = json(R"({"ret":0,"data":{"sAlbumID":"B"}})");
    ok.contentType = type;
    EXPECT_EQ(uploadOnce(ok, file("photo.jpg"), std::nullopt)->doneAlbumID, "B") << type;
  }
}

TEST_F(KyImageUploadOperationTest, BytesAreLetGoOnceTheRequestIsOverAndTheirBufferReadsTheNextFile) {
  KyImageUploadDataProvider::purgeReusableBuffers();
  const std::string first = fx::readAll(file("photo.jpg"));
  const std::string second = first.substr(0, first.size() / 2) + "tail";  // the service takes any bytes
  fx::writeAll(file("second.jpg"), second);
  // A success, then a failure: either way the request is over and the file's memory is kept for the next.
  const struct {
    const char* name;
    TestReply reply;
    const char* event;
  } cases[] = {
      {"photo.jpg", json(R"({"ret":0,"data":{"sAlbumID":"A"}})"), "done"},
      {"second.jpg", json(R"({"ret":0})", 503), "failed"},
  };
  std::size_t requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setHandler([reply = c.reply](const TestRequest&) { return reply; });
    auto recorder = std::make_shared<Recorder>();
    auto op = operation(file(c.name), std::nullopt, recorder);
    op->setMainUploadOperation();
    queue_.addOperation(op);
    ASSERT_TRUE(runUntilFinished(op));
    EXPECT_EQ(recorder->eventsNow(), (std::vector<std::string>{"begin", c.event}));
    EXPECT_EQ(KyImageUploadDataProvider::reusableBufferCountForTesting(), 1u);

    const std::string bytes = fx::readAll(file(c.name));
    ASSERT_EQ(server_.received().size(), ++requests);
    const TestRequest request = server_.received().back();
    EXPECT_EQ(request.parts.at("file").content, bytes);
    const auto control = parse(request.parts.at("control").content);
    EXPECT_EQ(str(control, "checksum"), platform::md5Hex(bytes));
    EXPECT_EQ(control["file_len"].GetUint64(), bytes.size());
    // What the request told of them stays known.
    EXPECT_EQ(op->dataProvider()->md5Hash(), platform::md5Hex(bytes));
    EXPECT_EQ(op->dataProvider()->fileLength(), bytes.size());
    EXPECT_EQ(op->fileSize(), bytes.size());
  }
  KyImageUploadDataProvider::purgeReusableBuffers();
}

// While one upload waits for its reply, its thread reads and hashes the file of the upload its queue starts next;
// that upload sends those bytes and that digest without reading the file again.
TEST_F(KyImageUploadOperationTest, NextWaitingUploadIsPreparedWhileOneWaitsForItsReply) {
  queue_.setMaxConcurrentOperationCount(1);
  std::string bytes(3 * KyImageUploadDataProvider::kPreparePiece + 5, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 253);
  fx::writeAll(file("next.jpg"), bytes);
  auto recorder = std::make_shared<Recorder>();
  auto first = operation(file("photo.jpg"), std::nullopt, recorder);
  auto next = operation(file("next.jpg"), std::nullopt, recorder);
  const auto nextProvider = next->dataProvider();
  server_.setHandler([nextProvider](const TestRequest& r) {
    if (r.parts.count("file") != 0 && r.parts.at("file").fileName == "photo.jpg") {
      // The first reply waits for the preparation (bounded, so that a missing one fails below).
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (nextProvider->needsPreparation() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return json(R"({"ret":0,"data":{"sAlbumID":"A"}})");
  });
  first->setMainUploadOperation();
  next->setAlbumID("A");
  // Both are queued before either starts, as a batch's files are.
  queue_.setSuspended(true);
  queue_.addOperation(first);
  queue_.addOperation(next);
  queue_.setSuspended(false);
  ASSERT_TRUE(runUntilFinished(first));
  ASSERT_TRUE(runUntilFinished(next));
  EXPECT_EQ(nextProvider->preparationsBegunForTesting(), 1u);
  ASSERT_EQ(server_.received().size(), 2u);
  const TestRequest request = server_.received().back();
  EXPECT_EQ(request.parts.at("file").content, bytes);
  const auto control = parse(request.parts.at("control").content);
  EXPECT_EQ(str(control, "checksum"), platform::md5Hex(bytes));
  EXPECT_EQ(control["file_len"].GetUint64(), bytes.size());
}

TEST_F(KyImageUploadOperationTest, CancellingARunningUploadFailsItWithTheCancelCode) {
  TestReply stall;
  stall.kind = TestReply::Kind::kStall;
  server_.setHandler([stall](const TestRequest&) { return stall; });
  auto recorder = std::make_shared<Recorder>();
  auto op = operation(file("photo.jpg"), std::nullopt, recorder);
  op->setMainUploadOperation();
  queue_.addOperation(op);
  ASSERT_TRUE(server_.waitForRequests(1));
  ASSERT_TRUE(op->isExecuting());
  op->cancel();
  ASSERT_TRUE(runUntilFinished(op));
  server_.releaseStalls();
  EXPECT_EQ(recorder->eventsNow(), (std::vector<std::string>{"begin", "failed"}));
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->code, platform::net::kHttpErrorCancelled);
  EXPECT_FALSE(op->isExecuting());
}

TEST_F(KyImageUploadOperationTest, ReadinessFollowsTheMainRoleAndTheAlbumAndACancelledOneFinishes) {
  auto recorder = std::make_shared<Recorder>();
  auto op = operation(file("photo.jpg"), std::string("KNOWN"), recorder);
  EXPECT_FALSE(op->isReady());  // an album id given at creation does not make it ready
  op->setAlbumID("");
  EXPECT_FALSE(op->isReady());
  op->setAlbumID("KNOWN");
  EXPECT_TRUE(op->isReady());
  op->setSlaverUploadOperation();
  EXPECT_FALSE(op->isReady());
  op->setMainUploadOperation();
  EXPECT_TRUE(op->isReady());
  EXPECT_TRUE(op->isMainUploadOperation());
  op->setAlbumID("OTHER");
  EXPECT_EQ(op->albumID(), "OTHER");

  // Waiting in the queue for an album that never comes, then cancelled: it finishes without a word or request.
  auto waiting = operation(file("photo.jpg"), std::nullopt, recorder);
  queue_.addOperation(waiting);
  EXPECT_FALSE(waiting->isFinished());
  waiting->cancel();
  ASSERT_TRUE(runUntilFinished(waiting));
  EXPECT_TRUE(recorder->eventsNow().empty());
  EXPECT_TRUE(server_.received().empty());
  EXPECT_EQ(queue_.operationCount(), 0u);
}

TEST_F(KyImageUploadOperationTest, ExpiredTokenIsRenewedBeforeTheUpload) {
  login_->expired = true;
  auto recorder = uploadOnce(json(R"({"ret":0,"data":{"sAlbumID":"R"}})"), file("photo.jpg"), std::nullopt);
  EXPECT_EQ(login_->renewals, 1);
  EXPECT_EQ(recorder->eventsNow(), (std::vector<std::string>{"begin", "done"}));
  ASSERT_EQ(server_.received().size(), 1u);
  EXPECT_EQ(str(parse(server_.received().front().parts.at("control").content)["token"], "data"), "RENEWED");

  // A failed renewal that keeps the account still uploads with the old token and lets the service answer.
  login_->expired = true;
  login_->renewalSucceeds = false;
  recorder = uploadOnce(json(R"({"ret":-105,"msg":"expired"})"), file("photo.jpg"), std::nullopt);
  EXPECT_EQ(login_->renewals, 2);
  EXPECT_EQ(recorder->eventsNow(), (std::vector<std::string>{"begin", "failed"}));
  EXPECT_EQ(server_.received().size(), 2u);

  // A renewal that ends the login: finished without a request and without a word.
  login_->setAccount(wkAccount());
  login_->expired = true;
  login_->renewalLogsOut = true;
  recorder = uploadOnce(json(R"({"ret":0})"), file("photo.jpg"), std::nullopt);
  EXPECT_TRUE(recorder->eventsNow().empty());
  EXPECT_EQ(server_.received().size(), 2u);
}

TEST_F(KyImageUploadOperationTest, NothingIsSentWithoutLoginOrUploadHost) {
  login_->setAccount(std::nullopt);
  auto recorder = uploadOnce(json(R"({"ret":0})"), file("photo.jpg"), std::nullopt);
  EXPECT_TRUE(recorder->eventsNow().empty());

  login_->setAccount(wkAccount());
  writeSettings("");
  recorder = uploadOnce(json(R"({"ret":0})"), file("photo.jpg"), std::nullopt);
  EXPECT_EQ(recorder->eventsNow(), (std::vector<std::string>{"begin", "failed"}));
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->domain, KyImageUploadErrorDomain);
  EXPECT_EQ(recorder->error->code, KyImageUploadErrorServiceOff);
  EXPECT_TRUE(server_.received().empty());
  EXPECT_TRUE(KyImageUploadOperation::uploadURL().empty());
}

TEST_F(KyImageUploadOperationTest, FileWithoutBytesIsSentEmptyForTheServiceToJudge) {
  auto recorder = uploadOnce(json(R"({"ret":-3,"msg":"empty file"})"), file("gone.png"), std::nullopt);
  EXPECT_EQ(recorder->eventsNow(), (std::vector<std::string>{"begin", "failed"}));
  ASSERT_EQ(server_.received().size(), 1u);
  const TestRequest request = server_.received().front();
  EXPECT_EQ(request.parts.at("file").content, "");
  EXPECT_EQ(request.parts.at("file").fileName, "gone.png");
  const auto control = parse(request.parts.at("control").content);
  EXPECT_EQ(control["file_len"].GetUint64(), 0u);
  EXPECT_EQ(str(control, "checksum"), "");
}

TEST_F(KyImageUploadOperationTest, ReencodedFileGoesUpAsJpeg) {
  ASSERT_TRUE(fx::writeBmpPixels(file("scan.bmp"), 40, 30, fx::quadrants(40, 30)));
  auto recorder = uploadOnce(json(R"({"ret":0,"data":{"sAlbumID":"J"}})"), file("scan.bmp"), std::nullopt);
  ASSERT_EQ(server_.received().size(), 1u);
  const TestRequest request = server_.received().front();
  EXPECT_EQ(request.parts.at("file").fileName, "scan.jpg");
  EXPECT_EQ(request.parts.at("file").contentType, "image/jpeg");
  const std::string& sent = request.parts.at("file").content;
  EXPECT_EQ(sent.substr(0, 2), "\xFF\xD8");
  const auto control = parse(request.parts.at("control").content);
  EXPECT_EQ(str(control, "checksum"), platform::md5Hex(sent));
  EXPECT_EQ(control["file_len"].GetUint64(), sent.size());
}

}  // namespace

namespace {

TEST_F(KyImageUploadOperationTest, ProgramsLoginIsTheLoginManagersAccount) {
  KyImageUploadLogin::setCurrentForTesting(nullptr);
  auto& manager = KyLoginManager::sharedManager();
  manager.setAccountForTesting(KyLoginManager::kLoginStateTillo, "小林");
  const auto login = KyImageUploadLogin::current();
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->isLogin());
  ASSERT_TRUE(login->account());
  EXPECT_FALSE(login->account()->isWk);
  manager.setAccountForTesting(KyLoginManager::kLoginStateNone, "");
  EXPECT_FALSE(login->isLogin());
  EXPECT_FALSE(login->account());
  // Nobody logged in: an operation finishes without a word or a request.
  auto recorder = std::make_shared<Recorder>();
  auto op = operation(file("photo.jpg"), std::nullopt, recorder);
  op->setMainUploadOperation();
  queue_.addOperation(op);
  ASSERT_TRUE(runUntilFinished(op));
  EXPECT_TRUE(recorder->eventsNow().empty());
  EXPECT_TRUE(server_.received().empty());
}

}  // namespace
