// Every call and callback of the face-cluster protocol, carried between this test and a stand-in service
// process (build/tests/facecluster_test_service) that the connection starts on the first message.
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/ipc/ServiceEndpoint.h"

namespace {

using namespace std::chrono_literals;

// Reduces each callback to a short text event under one mutex, because the test thread sleeps in
// waitFor while the callbacks arrive. Arguments that a text can't carry, the cluster result and
// the two models, are also kept in fields that the same mutex guards.
class Recorder : public FaceClusterCallBack {
 public:
  void stateChanged(std::int64_t s) override { add("state " + std::to_string(s)); }
  void pendingChanged(bool p) override { add(std::string("pending ") + (p ? "1" : "0")); }
  void needFixDataChanged(bool n) override { add(std::string("needFix ") + (n ? "1" : "0")); }
  void maxPeoleNumberChanged(std::int64_t n) override { add("maxPeople " + std::to_string(n)); }
  void imageFilesCountChanged(std::int64_t n) override { add("files " + std::to_string(n)); }
  void resolveCountChanged(std::int64_t n) override { add("resolved " + std::to_string(n)); }
  // The value is stored before its event is added, both under one lock, so a waiter that has seen
  // "result 2" also finds those two groups in the field. An absent result is written as "result
  // nil", which keeps it apart from an empty list, "result 0".
  void clusterImagesChanged(FaceClusterResult r) override {
    std::lock_guard lock(mu_);
    result = std::move(r);
    addLocked(result ? "result " + std::to_string(result->size()) : std::string("result nil"));
  }
  void imageModelsFaceModified(std::shared_ptr<KyImageItemModel> m) override {
    // The lock is taken here and addLocked is called instead of add, since add would lock the same
    // non-recursive mutex a second time.
    std::lock_guard lock(mu_);
    modified = m;
    addLocked("modified");
  }
  void imageModelsClusterFinished() override { add("finished"); }
  void imageFaceFeatureExtracted(std::shared_ptr<KyImageItemModel> m) override {
    std::lock_guard lock(mu_);
    extracted = m;
    addLocked("extracted");
  }

  void add(std::string e) {
    std::lock_guard lock(mu_);
    addLocked(std::move(e));
  }
  // Gives up after 20 seconds and then returns false. Events stay in the list, so one that came
  // before this call counts at once, and a second event with the same text can't be told from the
  // first. The test therefore expects a different text at each step.
  bool waitFor(const std::string& e) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return std::find(events.begin(), events.end(), e) != events.end(); });
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events;
  FaceClusterResult result;
  std::shared_ptr<KyImageItemModel> modified, extracted;

 private:
  // The caller must hold mu_, which guards the list that waitFor searches.
  void addLocked(std::string e) {
    events.push_back(std::move(e));
    cv_.notify_all();
  }
};

// Builds a record whose face data lives in memory only: one rectangle, one feature of 257 values
// and the label 3. The test later looks for these amounts in the copy that comes back.
std::shared_ptr<KyImageItemModel> modelWithFaces(const std::filesystem::path& path, std::uint64_t inode) {
  auto node = std::make_shared<KyFSImageItem>();
  auto m = std::make_shared<KyImageItemModel>();
  m->setFilePath(path);
  m->setFileName(path.filename().string());
  m->setINodeNumber(inode);
  auto info = std::make_shared<KyImageFaceInfo>();
  info->setFaceRects({std::make_shared<KyFaceRect>(10, 20, 30, 40, 0.9)});
  std::vector<float> v(257, 0.25f);
  info->setFaceFeatures({KyFaceFeature::KyFaceFeatureWithFeatures(v)});
  info->setFaceInfo(1);
  info->setFaceIDs(std::make_shared<KyImageFaceInfo::Labels>(KyImageFaceInfo::Labels{3}));
  m->setImageFaceInfo(info);
  m->setUsingFaceIndex(0);
  return m;
}

// Gives the test its own runtime directory and passes the service name and the permitted peer
// through the environment, where the service's main reads them. They have to be set before the
// first message, because that message starts the service. The process id in the name keeps test
// runs that overlap apart.
class FaceClusterProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyDatabaseManager::disableSharedStore();  // the records here carry their faces; no store is read
    KyFaceTransferRegisterClasses();
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("HALCYRA_FACECLUSTER_TEST_NAME", ("test.facecluster." + std::to_string(::getpid())).c_str(), 1);
    ::setenv("HALCYRA_FACECLUSTER_TEST_ALLOWED", platform::ipc::currentExecutable().c_str(), 1);
  }
  void TearDown() override {
    // The service leaves a file named "service.<pid>.pid" in this directory once it listens. It
    // would otherwise sit waiting for SIGTERM after the test has ended, so its process is ended
    // here by the number in that file.
    for (const auto& e : std::filesystem::directory_iterator(runtime_.path()))
      if (e.path().extension() == ".pid") {
        std::ifstream in(e.path());
        // Stays 0 when the file is empty or can't be read. The check below matters because kill
        // with pid 0 signals the whole process group, this test included.
        pid_t pid = 0;
        in >> pid;
        if (pid > 0) ::kill(pid, SIGKILL);
      }
  }
  // A member of the fixture, so the directory is still there when TearDown looks for pid files.
  platform::testing::TempDir runtime_;
};

TEST_F(FaceClusterProtocolTest, EveryCallAndCallbackCrossesBetweenTheProcesses) {
  platform::ipc::Connection::ServiceOptions options;
  options.executable = std::getenv("HALCYRA_FACECLUSTER_TEST_SERVICE");
  auto connection =
      platform::ipc::Connection::createWithServiceName(std::getenv("HALCYRA_FACECLUSTER_TEST_NAME"), options);
  auto recorder = std::make_shared<Recorder>();
  // The remote interface describes the calls this side sends, the exported one the callbacks it
  // receives. Both, and the object that takes the callbacks, are set before resume, since the
  // service answers the very first call with callbacks.
  connection->setRemoteObjectInterface(FaceClusterInterface());
  connection->setExportedInterface(FaceClusterClientExportedInterface());
  connection->setExportedObject(std::make_shared<FaceClusterCallBackExporter>(recorder));
  connection->resume();
  FaceClusterRemote service(connection);

  // The amounts are chosen so that the answers reveal a mixed-up field: 2 files, 1 model, 3
  // untreated files, 1 file with a data error and an excluded count of 7. The service reports the
  // first three as numbers and the last two as flags.
  auto model = modelWithFaces("/photos/a.jpg", 42);
  auto trans = std::make_shared<FaceTransObject>();
  trans->fsImages = {std::make_shared<KyFSImageItem>(), std::make_shared<KyFSImageItem>()};
  trans->infaceModels = {model};
  trans->inUntreatedFiles = {std::make_shared<KyFSImageItem>(), std::make_shared<KyFSImageItem>(),
                             std::make_shared<KyFSImageItem>()};
  trans->inDataErrorFiles = {std::make_shared<KyFSImageItem>()};
  trans->excludeFileCount = 7;

  // The service adds the flag to a base number that belongs to the call, so true gives 1000 + 1 =
  // 1001. In the same way false gives 2000 for fileSystemFinishLoading and true gives 3001 for
  // startFaceClusterIfFileSystemLoaded.
  service.loadPreviousFaceClusterData(true, trans);
  for (const char* e : {"state 1001", "files 2", "resolved 1", "maxPeople 3", "needFix 1", "pending 1"})
    EXPECT_TRUE(recorder->waitFor(e)) << e;
  service.fileSystemFinishLoading(false, trans);
  EXPECT_TRUE(recorder->waitFor("state 2000"));
  service.startFaceClusterIfFileSystemLoaded(true, trans);
  EXPECT_TRUE(recorder->waitFor("state 3001"));
  service.suspendFaceCluster();
  EXPECT_TRUE(recorder->waitFor("state 5000"));
  // Sends no transfer object, which shows that a null argument also gets across and the call is
  // still delivered.
  service.resumeFaceCluster(false, nullptr);
  EXPECT_TRUE(recorder->waitFor("state 6000"));
  service.updatePathAuth();
  EXPECT_TRUE(recorder->waitFor("state 9000"));

  // Two groups, the first holding the same model twice. The event counts groups and not images,
  // hence "result 2".
  service.updateClusterImages(std::vector<KyPersonImages>{{model, model}, {model}});
  ASSERT_TRUE(recorder->waitFor("result 2"));
  service.updateClusterImages(std::nullopt);
  ASSERT_TRUE(recorder->waitFor("result nil"));

  // These locals are captured by reference in the reply block and guarded separately from the
  // recorder, because the reply travels apart from the callbacks.
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  service.cleanFaceClusterResult(false, trans, [&] {
    std::lock_guard lock(mu);
    finished = true;
    cv.notify_all();
  });
  EXPECT_TRUE(recorder->waitFor("finished"));
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return finished; })) << "the reply block runs once the service answers";
  }

  // Has the first model sent back through two callbacks, so the record has been encoded and
  // decoded in both directions before it is checked.
  service.testme(trans);
  ASSERT_TRUE(recorder->waitFor("extracted"));
  ASSERT_TRUE(recorder->waitFor("modified"));
  // Held to the end of the test, because the recorder's fields may only be read under its mutex.
  // Calling waitFor below this point would lock it twice.
  std::lock_guard lock(recorder->mu_);
  ASSERT_TRUE(recorder->extracted);
  EXPECT_EQ(recorder->extracted->iNodeNumber(), 42u);
  auto info = std::dynamic_pointer_cast<KyImageFaceInfo>(recorder->extracted->imageFaceInfo());
  ASSERT_TRUE(info);
  ASSERT_EQ(info->faceRects().size(), 1u);
  // The expected value is 0.9 narrowed to float and widened again, about 0.89999998.
  // EXPECT_DOUBLE_EQ tolerates only a few units in the last place, so a plain 0.9 would not match
  // here.
  EXPECT_DOUBLE_EQ(info->faceRects()[0]->confidence(), static_cast<double>(0.9f));
  ASSERT_EQ(info->faceFeatures().size(), 1u);
  EXPECT_EQ(info->faceFeatures()[0]->feature().size(), 257u);
  EXPECT_EQ(*info->faceIDs(), KyImageFaceInfo::Labels{3});
  EXPECT_NE(recorder->extracted.get(), model.get()) << "each side owns the copy it decoded";
}

// A program that only sets up its connection's interfaces decodes an image record with faces, the argument of the
// service's reports. Run in a fresh process, where nothing registered the face records before.
TEST(FaceClusterProtocolInterfaces, SettingUpTheInterfacesLetsFaceRecordsDecode) {
  // The threadsafe style runs the test binary again for the child instead of only forking, so
  // registrations made by earlier tests in this process are not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The interface function is called for its side effect alone: nothing else in the child
  // registers the classes. If archiving, decoding or the cast yields null, or the number of
  // rectangles isn't 1, the child exits with 1 and the expectation fails.
  EXPECT_EXIT(
      {
        (void)FaceClusterClientExportedInterface();
        auto info = std::make_shared<KyImageFaceInfo>();
        info->setFaceRects({std::make_shared<KyFaceRect>(1, 2, 3, 4, 0.9)});
        info->setFaceFeatures({KyFaceFeature::KyFaceFeatureWithFeatures(std::vector<float>(257, 0.5f))});
        info->setFaceInfo(1);
        auto model = std::make_shared<KyImageItemModel>();
        model->setImageFaceInfo(info);
        const auto data = platform::KeyedArchiver::archivedData(platform::Value(model), true);
        const auto back = data ? platform::KeyedUnarchiver::unarchivedObjectOfClass<KyImageItemModel>(
                                     *data, KyImageItemModel::kClassName)
                               : nullptr;
        const auto faces = back ? std::dynamic_pointer_cast<KyImageFaceInfo>(back->imageFaceInfo()) : nullptr;
        std::exit(faces && faces->faceRects().size() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
