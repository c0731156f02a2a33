// The face service as a process: started by a client's first message, refusing peers that are not the program,
// reporting its state and progress to every live connection, ending cleanly on SIGTERM, and analysing and
// clustering a folder of real photos with the converted face networks.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <optional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "mosswick/Common/FCDebug.h"
#include "mosswick/ServiceMain.h"
#include "platform/foundation/testsupport/ProcessState.h"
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
  bool waitForState(std::int64_t s, std::chrono::seconds bound = 20s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, bound, [&] { return std::find(states.begin(), states.end(), s) != states.end(); });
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
  // Callbacks go to `recorder` when given (it must outlive the connection), else to the fixture's recorder.
  std::shared_ptr<platform::ipc::Connection> connect(const std::string& name, const std::filesystem::path& exe,
                                                     std::shared_ptr<StateRecorder> recorder = nullptr) {
    platform::ipc::Connection::ServiceOptions options;
    options.executable = exe;
    auto c = platform::ipc::Connection::createWithServiceName(name, options);
    c->setRemoteObjectInterface(FaceClusterInterface());
    c->setExportedInterface(FaceClusterClientExportedInterface());
    c->setExportedObject(std::make_shared<FaceClusterCallBackExporter>(recorder ? recorder : recorder_));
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

// A program that crashes cannot send SIGTERM: its connection closing is all the service learns, and the service
// must not outlive it by long.
TEST_F(MosswickTest, EndsSoonAfterItsLastConnectionCloses) {
  std::filesystem::create_directories(home_.home() / "run");
  ::setenv("HALCYRA_MOSSWICK_TEST_NAME", "test.mosswick.alone", 1);
  ::setenv("HALCYRA_MOSSWICK_TEST_ALLOWED_PEER", platform::ipc::currentExecutable().c_str(), 1);
  auto c = connect("test.mosswick.alone", serviceExe());
  FaceClusterRemote service(c);
  service.suspendFaceCluster();
  ASSERT_TRUE(recorder_->waitForState(KyFaceClusterPause)) << c->lastError().description();
  const pid_t pid = c->processIdentifier();
  ASSERT_GT(pid, 0);
  c->invalidate();
  // Well under the 30 s a start waits for its first connection.
  EXPECT_TRUE(kytest::waitFor([&] { return !platform::testing::isRunning(pid); }, 15))
      << "the service outlived its last connection";
}

// The program's side of a killed start, run in a process of its own by the test below: connects, hears the stored
// state, names the service's process id in the file HALCYRA_MOSSWICK_TEST_REPORT and waits to be killed. It keeps
// the environment it was started with (the test's private runtime folder), so it has no fixture of its own.
TEST(MosswickKilledProgram, DISABLED_ConnectsAndWaitsToBeKilled) {
  const char* report = std::getenv("HALCYRA_MOSSWICK_TEST_REPORT");
  const char* name = std::getenv("HALCYRA_MOSSWICK_TEST_NAME");
  if (!report || !name) GTEST_SKIP() << "run by AServiceWhoseProgramWasKilledEnds";
  KyDatabaseManager::disableSharedStore();
  KyFaceTransferRegisterClasses();
  auto recorder = std::make_shared<StateRecorder>();
  platform::ipc::Connection::ServiceOptions options;
  options.executable = std::getenv("HALCYRA_MOSSWICK_TEST_SERVICE");
  auto c = platform::ipc::Connection::createWithServiceName(name, options);
  c->setRemoteObjectInterface(FaceClusterInterface());
  c->setExportedInterface(FaceClusterClientExportedInterface());
  c->setExportedObject(std::make_shared<FaceClusterCallBackExporter>(recorder));
  c->resume();
  FaceClusterRemote service(c);
  service.suspendFaceCluster();
  ASSERT_TRUE(recorder->waitForState(KyFaceClusterPause)) << c->lastError().description();
  const std::string part = std::string(report) + ".part";
  { std::ofstream(part) << c->processIdentifier(); }
  std::filesystem::rename(part, report);
  for (;;) ::pause();
}

// A program killed (or crashed) while its face service runs: the service ends at once rather than waiting for the
// program to come back (its waits here are an hour, so only the program's end can end it), and the program started
// again right after is answered by a service of its own. Before, a start within the service's wait joined the old
// service, whose set-up of the new connection waited for everything the killed program had left queued.
TEST_F(MosswickTest, AServiceWhoseProgramWasKilledEndsAndTheNextStartIsAnswered) {
  std::filesystem::create_directories(home_.home() / "run");
  const std::filesystem::path report = home_.home() / "killed-program.pid";
  ::setenv("HALCYRA_MOSSWICK_TEST_NAME", "test.mosswick.killed", 1);
  ::setenv("HALCYRA_MOSSWICK_TEST_ALLOWED_PEER", platform::ipc::currentExecutable().c_str(), 1);
  ::setenv("HALCYRA_MOSSWICK_TEST_ALONE_SECONDS", "3600", 1);
  ::setenv("HALCYRA_MOSSWICK_TEST_REPORT", report.c_str(), 1);
  struct Unset {
    ~Unset() {
      ::unsetenv("HALCYRA_MOSSWICK_TEST_ALONE_SECONDS");
      ::unsetenv("HALCYRA_MOSSWICK_TEST_REPORT");
    }
  } unset;
  std::string exe = platform::ipc::currentExecutable().string();
  std::string all = "--gtest_also_run_disabled_tests";
  std::string filter = "--gtest_filter=MosswickKilledProgram.DISABLED_ConnectsAndWaitsToBeKilled";
  char* argv[] = {exe.data(), all.data(), filter.data(), nullptr};
  pid_t program = 0;
  ASSERT_EQ(::posix_spawn(&program, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  const bool reported = kytest::waitFor([&] { return std::filesystem::exists(report); }, 60);
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  ASSERT_TRUE(reported) << "the program never heard its service";
  pid_t old = 0;
  std::ifstream(report) >> old;
  ASSERT_GT(old, 0);

  EXPECT_TRUE(kytest::waitFor([&] { return !platform::testing::isRunning(old); }, 30))
      << "the service of a killed program waits for it to come back";
  ::unsetenv("HALCYRA_MOSSWICK_TEST_ALONE_SECONDS");
  auto c = connect("test.mosswick.killed", serviceExe());
  FaceClusterRemote service(c);
  service.suspendFaceCluster();
  ASSERT_TRUE(recorder_->waitForState(KyFaceClusterPause)) << c->lastError().description();
  EXPECT_NE(c->processIdentifier(), old);
}

TEST_F(MosswickTest, CallbacksReachEveryLiveConnection) {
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

  firstService.startFaceClusterIfFileSystemLoaded(true, nullptr);  // loading: state 2, reported
  EXPECT_TRUE(second->waitForState(KyFaceClusterInProcess)) << "the second connection hears the first one's call";
  EXPECT_TRUE(recorder_->waitForState(KyFaceClusterInProcess)) << "the first connection keeps hearing the reports";

  // The second connection ends; the first still hears.
  c2->invalidate();
  {
    std::lock_guard lock(recorder_->mu);
    recorder_->states.clear();
  }
  firstService.suspendFaceCluster();
  EXPECT_TRUE(recorder_->waitForState(KyFaceClusterPause));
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

// Why the converted face networks cannot be used, or nothing when they are all there.
std::optional<std::string> convertedModelsMissing() {
  const auto models = KyFaceServiceResourceFolder(platform::ipc::currentExecutable());
  for (const char* file : {"detector.bundle", "ufa.bundle/net_align.kelvomodel", "kvn_fr_cluster_256_norelu.model",
                           "fc_eval.kvom"})
    if (!std::filesystem::exists(models / file))
      return "face models not converted (" + (models / file).string() + "; build the models target)";
  return std::nullopt;
}

// The service's records: errors, warnings and information only.
TEST(MosswickLogging, TheServiceWritesErrorsWarningsAndInformationOnly) {
  const std::uint64_t before = KyLogLevelMask();
  FCDebug::load();
  EXPECT_EQ(KyLogLevelMask(), 7u);
  KyLogSetLevelMask(before);
}

TEST(MosswickResources, ResourceFolderBesideTheProgramsFolders) {
  const struct {
    const char* executable;
    const char* folder;
  } cases[] = {
      {"/opt/halcyra/libexec/halcyra/mosswick", "/opt/halcyra/share/halcyra"},  // installed service
      {"/work/build/libexec/halcyra/mosswick", "/work/build/share/halcyra"},    // the build tree's
      {"/work/build/tests/mosswick_test_service", "/work/build/share/halcyra"},  // test builds: the program's rule
      {"/work/build/bin/halcyra", "/work/build/share/halcyra"},
      {"/x/halcyra/mosswick", "/x/share/halcyra"},                               // not under libexec
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KyFaceServiceResourceFolder(c.executable), std::filesystem::path(c.folder)) << c.executable;
}

// What the program keeps of the service's reports: each photo's analysed and relabelled face records, and the last
// cluster result.
class FaceResultRecorder : public StateRecorder {
 public:
  void imageFaceFeatureExtracted(std::shared_ptr<KyImageItemModel> m) override { keep(analysed, m); }
  void imageModelsFaceModified(std::shared_ptr<KyImageItemModel> m) override { keep(labelled, m); }
  void clusterImagesChanged(FaceClusterResult r) override {
    std::lock_guard lock(mu);
    clusters = std::move(r);
  }
  std::map<std::string, std::shared_ptr<KyImageFaceInfo>> analysed, labelled;  // by file name
  FaceClusterResult clusters;

 private:
  void keep(std::map<std::string, std::shared_ptr<KyImageFaceInfo>>& into, const std::shared_ptr<KyImageItemModel>& m) {
    if (!m) return;
    std::lock_guard lock(mu);
    into[m->filePath().filename().string()] = std::dynamic_pointer_cast<KyImageFaceInfo>(m->imageFaceInfo());
  }
};

// The label of an image's largest face; -1000 when the record has no label for it.
std::int64_t largestFaceLabel(const KyImageFaceInfo& info) {
  const auto rects = info.faceRects();
  const auto ids = info.faceIDs();
  if (rects.empty() || !ids || ids->size() != rects.size()) return -1000;
  std::size_t largest = 0;
  for (std::size_t i = 1; i < rects.size(); ++i)
    if (rects[i]->w() * rects[i]->h() > rects[largest]->w() * rects[largest]->h()) largest = i;
  return (*ids)[largest];
}

// The service with the converted face networks, as the program drives it: a folder of real photos (one portrait in
// several altered copies, a group, a building) goes through the real protocol; faces come back with features, the
// building with none, the analysis ends done and every copy of the portrait is one person.
// The program may still be sending its persons while the service ends on SIGTERM: the service's end must not let
// its connection decode them with what the process's end has freed (a memory error, or a process stuck in the
// sanitizer's report), and it ends.
TEST_F(MosswickTest, EndsOnSigtermWhileMessagesKeepArriving) {
  const auto reports = home_.home() / "sanitizer";
  std::filesystem::create_directories(reports);
  std::filesystem::create_directories(home_.home() / "run");
  // The service started below inherits the report folder; no effect without the sanitizer.
  const char* options = std::getenv("ASAN_OPTIONS");
  platform::testing::ScopedEnv reportTo(
      "ASAN_OPTIONS", (options ? std::string(options) + ":" : std::string()) + "log_path=" + (reports / "asan").string());
  ::setenv("HALCYRA_MOSSWICK_TEST_NAME", "test.mosswick.end", 1);
  ::setenv("HALCYRA_MOSSWICK_TEST_ALLOWED_PEER", platform::ipc::currentExecutable().c_str(), 1);
  auto recorder = std::make_shared<FaceResultRecorder>();
  auto c = connect("test.mosswick.end", serviceExe(), recorder);
  FaceClusterRemote service(c);

  const auto file = home_.home() / "photo.jpg";
  std::ofstream(file) << "not decoded here";
  auto node = KyFSImageItem::createNewFileNodeWithURL(file);
  std::vector<KyPersonImages> persons(4);
  for (auto& person : persons)
    for (int i = 0; i < 5; ++i) person.push_back(std::make_shared<KyImageItemModel>(node));
  service.updateClusterImages(persons);  // starts the service, which decodes persons from then on
  ASSERT_TRUE(kytest::waitFor([&] {
    std::lock_guard lock(recorder->mu);
    return recorder->clusters.has_value();
  }, 60)) << c->lastError().description();
  const pid_t pid = c->processIdentifier();
  ASSERT_GT(pid, 0);

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_TRUE(kytest::waitFor([&] {
    if (!platform::testing::isRunning(pid)) return true;
    service.updateClusterImages(persons);
    return false;
  }, 60)) << "the service is stuck at its end";
  for (const auto& e : std::filesystem::directory_iterator(reports)) {
    std::ifstream in(e.path());
    ADD_FAILURE() << "memory error report " << e.path() << ":\n" << std::string(std::istreambuf_iterator<char>(in), {});
  }
}

TEST_F(MosswickTest, FindsAndClustersTheFacesOfRealPhotos) {
  if (const auto missing = convertedModelsMissing()) GTEST_SKIP() << *missing;
  const std::filesystem::path portrait = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
  const std::filesystem::path group = "/usr/share/doc/opencv-doc/opencv4/html/facereg.jpg";
  const std::filesystem::path building = "/usr/share/doc/opencv-doc/examples/data/building.jpg";
  for (const auto& p : {portrait, group, building})
    if (!std::filesystem::exists(p)) GTEST_SKIP() << "sample photos not installed (" << p << ", Debian package opencv-doc)";

  std::filesystem::create_directories(home_.home() / "run");
  const auto pictures = home_.home() / "Pictures";
  std::filesystem::create_directories(pictures);
  for (const auto& p : {portrait, group, building}) std::filesystem::copy_file(p, pictures / p.filename());
  // Altered copies of the portrait: shifted crops, lighter and darker, recompressed hard.
  const cv::Mat face = cv::imread(portrait.string());
  ASSERT_FALSE(face.empty());
  const int w = face.cols, h = face.rows;
  cv::Mat lighter, darker;
  face.convertTo(lighter, -1, 1.0, 40);
  face.convertTo(darker, -1, 0.7, 0);
  const std::vector<std::pair<std::string, cv::Mat>> copies = {
      {"crop_left.jpg", face(cv::Rect(w / 16, h / 20, w - w / 10, h - h / 12))},
      {"crop_right.jpg", face(cv::Rect(0, h / 16, w - w / 14, h - h / 10))},
      {"lighter.jpg", lighter},
      {"darker.jpg", darker},
  };
  std::vector<std::string> portraitNames = {portrait.filename().string()};
  for (const auto& [name, pixels] : copies) {
    ASSERT_TRUE(cv::imwrite((pictures / name).string(), pixels));
    portraitNames.push_back(name);
  }
  ASSERT_TRUE(cv::imwrite((pictures / "recompressed.jpg").string(), face, {cv::IMWRITE_JPEG_QUALITY, 25}));
  portraitNames.push_back("recompressed.jpg");

  auto files = std::make_shared<FaceTransObject>();
  for (const auto& e : std::filesystem::directory_iterator(pictures)) {
    auto node = KyFSImageItem::createNewFileNodeWithURL(e.path());
    files->fsImages.push_back(node);
    files->inUntreatedFiles.push_back(node);
  }

  ::setenv("HALCYRA_MOSSWICK_TEST_NAME", "test.mosswick.faces", 1);
  ::setenv("HALCYRA_MOSSWICK_TEST_ALLOWED_PEER", platform::ipc::currentExecutable().c_str(), 1);
  auto recorder = std::make_shared<FaceResultRecorder>();
  auto c = connect("test.mosswick.faces", serviceExe(), recorder);
  FaceClusterRemote service(c);
  service.startFaceClusterIfFileSystemLoaded(false, files);
  // A bound for a stuck service only: the photos are small and few.
  ASSERT_TRUE(recorder->waitForState(KyFaceClusterDone, 300s)) << c->lastError().description();

  std::lock_guard lock(recorder->mu);
  ASSERT_EQ(recorder->analysed.size(), files->fsImages.size()) << "every photo is reported analysed";
  for (const auto& [name, info] : recorder->analysed) {
    ASSERT_TRUE(info) << name;
    if (name == building.filename()) {
      EXPECT_EQ(info->faceInfo(), 2u) << "analysed, no face";
      EXPECT_TRUE(info->faceRects().empty());
      continue;
    }
    EXPECT_EQ(info->faceInfo(), 1u) << name;
    ASSERT_FALSE(info->faceRects().empty()) << name;
    EXPECT_EQ(info->faceFeatures().size(), info->faceRects().size()) << name;
    for (const auto& f : info->faceFeatures()) EXPECT_EQ(f->feature().size(), KyFaceFeature::kVectorLength) << name;
  }
  EXPECT_EQ(recorder->analysed[group.filename().string()]->faceRects().size(), 4u) << "four people in the group";

  // One person for every copy of the portrait, and nobody of the group in it.
  std::set<std::int64_t> portraitLabels;
  for (const auto& name : portraitNames) {
    ASSERT_TRUE(recorder->labelled.count(name)) << name << " was given labels";
    portraitLabels.insert(largestFaceLabel(*recorder->labelled[name]));
  }
  ASSERT_EQ(portraitLabels.size(), 1u);
  const std::int64_t person = *portraitLabels.begin();
  EXPECT_GE(person, 0);
  if (const auto it = recorder->labelled.find(group.filename().string()); it != recorder->labelled.end()) {
    if (const auto ids = it->second->faceIDs()) {
      for (std::int64_t id : *ids) EXPECT_NE(id, person) << "a face of the group";
    }
  }
  ASSERT_TRUE(recorder->clusters.has_value());
  std::set<std::string> personImages;
  for (const auto& images : *recorder->clusters) {
    std::set<std::string> names;
    for (const auto& m : images) names.insert(m->filePath().filename().string());
    if (names.count(portrait.filename().string())) personImages = names;
  }
  EXPECT_EQ(personImages, std::set<std::string>(portraitNames.begin(), portraitNames.end()));
}

// The installed service finds the converted networks from where it is installed (it sits a folder deeper than the
// program): its log holds no model failure. It refuses this test program, and ends on SIGTERM with its log written.
TEST_F(MosswickTest, InstalledServiceLoadsTheConvertedModels) {
  if (const auto missing = convertedModelsMissing()) GTEST_SKIP() << *missing;
  std::filesystem::create_directories(home_.home() / "run");
  auto c = connect(kFaceClusterServiceName, realExe());
  FaceClusterRemote service(c);
  service.suspendFaceCluster();
  ASSERT_TRUE(waitForInterruption());
  const auto running = servicesOf(realExe(), home_.home() / "run");
  ASSERT_EQ(running.size(), 1u);
  ASSERT_EQ(::kill(running[0], SIGTERM), 0);
  for (int i = 0; i < 2000 && !servicesOf(realExe(), home_.home() / "run").empty(); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(servicesOf(realExe(), home_.home() / "run").empty());
  std::string logs;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home_.dataHome()))
    if (e.is_regular_file() && e.path().parent_path().filename() == "com.orvane.halcyra.mosswick")
      logs += platform::testing::readFile(e.path());
  ASSERT_NE(logs.find("face service ends"), std::string::npos) << "the service's log was found";
  EXPECT_EQ(logs.find("face models failed to load"), std::string::npos) << logs;
}

}  // namespace
