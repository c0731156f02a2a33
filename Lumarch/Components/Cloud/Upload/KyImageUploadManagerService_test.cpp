// The album upload end to end: the manager, its batches and the real upload operations against a loopback HTTPS
// service that answers as the album service does.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/Cloud/Upload/KyImageUploadManager.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/testsupport/HttpsTestServer.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"

namespace fs = std::filesystem;
using platform::net::testing::HttpsTestServer;
using platform::net::testing::TestReply;
using platform::net::testing::TestRequest;

namespace {

using Batch = KyFileBatchUploadTask;
using File = KyFileUploadTask;

class Login : public KyImageUploadLogin {
 public:
  bool isLogin() override { return true; }
  bool tokenExpired() override { return false; }
  std::optional<Account> account() override { return Account{false, "OPENID", "TOKEN", "UNION"}; }
  void refreshAccessToken(std::function<void(bool)> done) override {
    platform::DispatchQueue::main().async([done = std::move(done)] { done(true); });
  }
  void logoutAccount() override {}
  void saveAlbumID(const std::string&, const std::string&) override {}
};

struct Sent {
  std::string file;
  std::string albumID;
  std::string create;  // "is_create_and_upload"
  std::string cover;   // "is_pelora_cover_info"
  std::string coverTitle;
};

class UploadServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    std::ofstream(home_.home() / "services.conf") << "uploadHost\t" << server_.host() << "\n"
                                                   << "trustAnchorsFile\t" << server_.caFile() << "\n"
                                                   << "uploadTilloAppID\t1234567\n";
    KyServiceSettings::setFilesForTesting(home_.home() / "services.conf", home_.home() / "user.conf");
    KyDatabaseManager::sharedDB().reopenForTesting();
    KyImageUploadLogin::setCurrentForTesting(std::make_shared<Login>());
    File::setReporter([](std::int64_t, std::int64_t) {});
    server_.setHandler([this](const TestRequest& r) { return answer(r); });
  }
  void TearDown() override {
    manager_.reset();
    File::setReporter(nullptr);
    KyImageUploadLogin::setCurrentForTesting(nullptr);
    KyServiceSettings::setFilesForTesting({}, {});
    KyDatabaseManager::sharedDB().closeForTesting();
  }

  // The service: creates album "ALB-1" when asked to, refuses the files named in `refuse_`.
  TestReply answer(const TestRequest& r) {
    Sent s;
    if (r.parts.count("file")) s.file = r.parts.at("file").fileName;
    if (r.parts.count("control")) {
      rapidjson::Document d;
      d.Parse(r.parts.at("control").content.c_str());
      if (d.IsObject()) {
        if (d.HasMember("albumID") && d["albumID"].IsString()) s.albumID = d["albumID"].GetString();
        const auto& ext = d["mapExt"];
        s.create = ext["is_create_and_upload"].GetString();
        s.cover = ext["is_pelora_cover_info"].GetString();
        s.coverTitle = ext["cover_title"].GetString();
      }
    }
    bool refuse;
    {
      std::lock_guard lock(mu_);
      sent_.push_back(s);
      refuse = std::find(refuse_.begin(), refuse_.end(), s.file) != refuse_.end();
    }
    TestReply reply;
    reply.body = refuse ? R"({"ret":-50,"msg":"bad file"})" : R"({"ret":0,"data":{"sAlbumID":"ALB-1"}})";
    return reply;
  }
  std::vector<Sent> sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }

  std::shared_ptr<Batch> batch(int files) {
    auto album = std::make_shared<KyPickedLittleThing>(KyPickedLittleThing::Items{}, "album-1",
                                                       KyPickedLittleThing::kTypePlace);
    album->setTitle("Trip");
    KyFileUploadTasks tasks;
    for (int i = 0; i < files; ++i) {
      const fs::path p = home_.home() / ("p" + std::to_string(i) + ".png");
      std::ofstream(p) << "not really a picture " << i;
      tasks.push_back(File::fileUploadTaskWithFilePath(p.string(), album->title(), std::nullopt));
    }
    auto b = Batch::batchUploadTaskWithLittleThing(album, "OPENID", std::move(tasks));
    b->setAccountType(Batch::kAccountChat);
    return b;
  }
  KyImageUploadManager& manager() {
    if (!manager_)
      manager_ = std::make_unique<KyImageUploadManager>(KyImageUploadManager::Services{[] { return "OPENID"; }, nullptr});
    return *manager_;
  }
  static bool runUntilDone(const std::shared_ptr<Batch>& b) {
    return platform::RunLoop::main().runUntil([&] { return b->state() == Batch::kStateFinished; }, 60);
  }

  kytest::TempHome home_;
  HttpsTestServer server_{home_.home()};
  std::unique_ptr<KyImageUploadManager> manager_;
  std::mutex mu_;  // guards the two members below (the server answers on its own thread)
  std::vector<Sent> sent_;
  std::vector<std::string> refuse_;
};

TEST_F(UploadServiceTest, TheMainFileCreatesTheAlbumAndTheOthersGoIntoIt) {
  auto b = batch(5);
  manager().excuteUploadTask(b);
  ASSERT_TRUE(runUntilDone(b)) << b->state();
  EXPECT_EQ(b->uploadedCount(), 5);
  EXPECT_EQ(b->albumID(), "ALB-1");
  const auto s = sent();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].file, "p0.png");
  EXPECT_EQ(s[0].create, "1");
  EXPECT_EQ(s[0].cover, "1");
  EXPECT_EQ(s[0].coverTitle, "Trip");
  for (std::size_t i = 1; i < s.size(); ++i) {
    EXPECT_EQ(s[i].create, "0") << i;
    EXPECT_EQ(s[i].cover, "0") << i;
    EXPECT_EQ(s[i].albumID, "ALB-1") << i;
  }
  EXPECT_FALSE(manager().uploading());
}

TEST_F(UploadServiceTest, ARefusedMainFileHandsTheAlbumToTheNext) {
  {
    std::lock_guard lock(mu_);
    refuse_ = {"p0.png"};
  }
  auto b = batch(3);
  manager().excuteUploadTask(b);
  ASSERT_TRUE(runUntilDone(b)) << b->state();
  EXPECT_EQ(b->uploadedCount(), 2);
  EXPECT_EQ(b->failedCount(), 1);
  const auto failed = b->subtasks()[0];
  ASSERT_TRUE(failed->error());
  EXPECT_EQ(failed->error()->code, -50);
  const auto s = sent();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1].file, "p1.png");
  EXPECT_EQ(s[1].create, "1");  // the next file creates the album
  EXPECT_EQ(s[1].cover, "1");
  EXPECT_EQ(s[2].albumID, "ALB-1");
}

}  // namespace
