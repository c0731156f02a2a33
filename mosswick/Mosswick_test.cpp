// The face service as a process: started by a client's first message, refusing peers that are not the program,
// reporting its state to every accepted connection, ending cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>

#include "Common/Models/FaceCluster/KyFaceRecords.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/ipc/ServiceEndpoint.h"
#include "platform/system/testsupport/TempHome.h"

namespace {

using namespace std::chrono_literals;

class StateRecorder : public FaceClusterCallBack {
 public:
  void stateChanged(std::int64_t s) override {
    std::lock_guard lock(mu);
    states.push_back(s);
    cv.notify_all();
  }
  void pendingChanged(bool) override {}
  void needFixDataChanged(bool) override {}
  void maxPeoleNumberChanged(std::int64_t) override {}
  void imageFilesCountChanged(std::int64_t) override {}
  void resolveCountChanged(std::int64_t) override {}
  void clusterImagesChanged(FaceClusterResult) override {}
  void imageModelsFaceModified(std::shared_ptr<KyImageItemModel>) override {}
  void imageModelsClusterFinished() override {}
  void imageFaceFeatureExtracted(std::shared_ptr<KyImageItemModel>) override {}
  bool waitForState(std::int64_t s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, [&] { return std::find(states.begin(), states.end(), s) != states.end(); });
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::int64_t> states;
};

// Processes running `exe` whose environment holds our private runtime folder.
std::vector<pid_t> servicesOf(const std::filesystem::path& exe, const std::filesystem::path& runtime) {
  std::vector<pid_t> out;
  const std::string marker = "XDG_RUNTIME_DIR=" + runtime.string();
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const auto name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path() / "exe", ec) != std::filesystem::weakly_canonical(exe) || ec) continue;
    std::ifstream env(e.path() / "environ", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(env)), {});
    if (all.find(marker + '\0') != std::string::npos) out.push_back(std::stoi(name));
  }
  return out;
}

class MosswickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyDatabaseManager::disableSharedStore();
    KyFaceTransferRegisterClasses();
  }
  void TearDown() override {
    for (const auto& exe : {serviceExe(), realExe()})
      for (pid_t pid : servicesOf(exe, home_.home() / "run")) ::kill(pid, SIGKILL);
  }
  static std::filesystem::path serviceExe() { return std::getenv("HALCYRA_MOSSWICK_TEST_SERVICE"); }
  static std::filesystem::path realExe() {
    return platform::ipc::currentExecutable().parent_path().parent_path() / "libexec" / "halcyra" / "mosswick";
  }
  std::shared_ptr<platform::ipc::Connection> connect(const std::string& name, const std::filesystem::path& exe) {
    platform::ipc::Connection::ServiceOptions options;
    options.executable = exe;
    auto c = platform::ipc::Connection::createWithServiceName(name, options);
    c->setRemoteObjectInterface(FaceClusterInterface());
    c->setExportedInterface(FaceClusterClientExportedInterface());
    c->setExportedObject(std::make_shared<FaceClusterCallBackExporter>(recorder_));
    c->setInterruptionHandler([this] {
      std::lock_guard lock(mu_);
      ++interruptions_;
      cv_.notify_all();
    });
    c->resume();
    return c;
  }
  bool waitForInterruption() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return interruptions_ > 0; });
  }

  platform::testing::TempHome home_;
  std::shared_ptr<StateRecorder> recorder_ = std::make_shared<StateRecorder>();
  std::mutex mu_;
  std::condition_variable cv_;
  int interruptions_ = 0;
};

TEST_F(MosswickTest, StartsOnFirstMessageReportsItsStateAndEndsOnSigterm) {
  std::filesystem::create_directories(home_.home() / "run");
  ::setenv("HALCYRA_MOSSWICK_TEST_NAME", "test.mosswick", 1);
  ::setenv("HALCYRA_MOSSWICK_TEST_ALLOWED_PEER", platform::ipc::currentExecutable().c_str(), 1);
  auto c = connect("test.mosswick", serviceExe());
  FaceClusterRemote service(c);
  service.suspendFaceCluster();
  ASSERT_TRUE(recorder_->waitForState(KyFaceClusterPause)) << c->lastError().description();
  {
    std::lock_guard lock(recorder_->mu);
    EXPECT_EQ(recorder_->states.front(), KyFaceClusterNotDetermined) << "the stored state comes first";
  }
  const pid_t pid = c->processIdentifier();
  ASSERT_GT(pid, 0);
  const auto socket = platform::ipc::serviceSocketPath("test.mosswick");
  ASSERT_TRUE(socket && std::filesystem::exists(*socket));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(waitForInterruption());
  for (int i = 0; i < 200 && std::filesystem::exists(*socket); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(std::filesystem::exists(*socket)) << "a clean end removes the socket";
}

TEST_F(MosswickTest, CallbacksGoToTheConnectionAcceptedLast) {
  std::filesystem::create_directories(home_.home() / "run");
  ::setenv("HALCYRA_MOSSWICK_TEST_NAME", "test.mosswick.two", 1);
  ::setenv("HALCYRA_MOSSWICK_TEST_ALLOWED_PEER", platform::ipc::currentExecutable().c_str(), 1);
  auto first = connect("test.mosswick.two", serviceExe());
  FaceClusterRemote firstService(first);
  firstService.suspendFaceCluster();
  ASSERT_TRUE(recorder_->waitForState(KyFaceClusterPause));

  auto second = std::make_shared<StateRecorder>();
  platform::ipc::Connection::ServiceOptions options;
  options.executable = serviceExe();
  auto c2 = platform::ipc::Connection::createWithServiceName("test.mosswick.two", options);
  c2->setRemoteObjectInterface(FaceClusterInterface());
  c2->setExportedInterface(FaceClusterClientExportedInterface());
  c2->setExportedObject(std::make_shared<FaceClusterCallBackExporter>(second));
  c2->resume();
  FaceClusterRemote secondService(c2);
  secondService.updatePathAuth();  // connects; the service reports its stored state (3) to the new connection
  ASSERT_TRUE(second->waitForState(KyFaceClusterPause));
  EXPECT_EQ(c2->processIdentifier(), first->processIdentifier()) << "one service, one manager";

  const std::size_t before = [&] {
    std::lock_guard lock(recorder_->mu);
    return recorder_->states.size();
  }();
  firstService.startFaceClusterIfFileSystemLoaded(true, nullptr);  // loading: state 2, reported
  ASSERT_TRUE(second->waitForState(KyFaceClusterInProcess)) << "the call of the first connection is reported to the last";
  std::lock_guard lock(recorder_->mu);
  EXPECT_EQ(recorder_->states.size(), before) << "the first connection hears nothing any more";
}

TEST_F(MosswickTest, InstalledServiceRefusesPeersOtherThanTheProgram) {
  std::filesystem::create_directories(home_.home() / "run");
  ASSERT_TRUE(std::filesystem::exists(realExe()));
  auto c = connect(kFaceClusterServiceName, realExe());
  FaceClusterRemote service(c);
  service.suspendFaceCluster();
  ASSERT_TRUE(waitForInterruption()) << "this test program is not the program: the service closes the connection";
  EXPECT_TRUE(recorder_->states.empty());
  EXPECT_EQ(servicesOf(realExe(), home_.home() / "run").size(), 1u) << "it was started, and keeps running";
}

}  // namespace
