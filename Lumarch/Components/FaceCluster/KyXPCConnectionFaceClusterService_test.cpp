// The face client against the real face service and its converted models: a small folder of photos goes through
// the client, the service analyses and clusters it, and the persons arrive in the client's result and the people
// model, with face records stored and avatars cut; a name and a merge then outlive the end of both sides (the
// service ended with the program, a new client over the same store). Its own test program: the service shares the test's home and
// its shared user defaults, which the fake-service tests set up differently.
#include <gtest/gtest.h>
#include <signal.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <fstream>
#include <set>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/XPCConnections/KyXPCKit.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ipc/ServiceEndpoint.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPortrait = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr const char* kFourFaces = "/usr/share/doc/opencv-doc/opencv4/html/facereg.jpg";  // 2 x 2 portraits
constexpr const char* kLandscape = "/usr/share/doc/opencv-doc/examples/data/home.jpg";

fs::path serviceExecutable() {
  const char* p = std::getenv("HALCYRA_MOSSWICK_TEST_SERVICE");
  return p ? fs::path(p) : fs::path();
}

// What is missing for a run with the real models, empty when nothing is.
std::string missingForRealRun() {
  const fs::path exe = serviceExecutable();
  if (exe.empty() || !fs::exists(exe)) return "the test build of the face service is missing";
  const fs::path models = (exe.parent_path() / ".." / "share" / "halcyra").lexically_normal();
  for (const char* f : {"detector.bundle", "ufa.bundle", "kvn_fr_cluster_256_norelu.model", "fc_eval.kvom"})
    if (!fs::exists(models / f)) return std::string("face model ") + f + " not converted (the models target needs the fetched packages)";
  for (const char* f : {kPortrait, kFourFaces, kLandscape})
    if (!fs::exists(f)) return std::string(f) + " absent (Debian package opencv-doc)";
  return {};
}

bool write(const fs::path& p, const cv::Mat& image) { return cv::imwrite(p.string(), image, {cv::IMWRITE_JPEG_QUALITY, 80}); }

// Processes running `exe` whose environment holds our private runtime folder.
std::vector<pid_t> servicesOf(const fs::path& exe, const fs::path& runtime) {
  std::vector<pid_t> out;
  const std::string marker = "XDG_RUNTIME_DIR=" + runtime.string();
  std::error_code ec;
  const auto target = fs::weakly_canonical(exe, ec);
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const auto name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::error_code lec;
    if (fs::read_symlink(e.path() / "exe", lec) != target || lec) continue;
    std::ifstream env(e.path() / "environ", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(env)), {});
    if (all.find(marker + '\0') != std::string::npos) out.push_back(std::stoi(name));
  }
  return out;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// What a service that outlived its end was doing, and the end of its log.
std::string whyStillRunning(const std::vector<pid_t>& pids, const fs::path& home) {
  std::string out;
  for (pid_t pid : pids) {
    out += "service " + std::to_string(pid) + ":\n";
    std::error_code ec;
    for (const auto& t : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
      const auto stat = readAll(t.path() / "stat");
      const auto close = stat.rfind(')');
      out += "  " + t.path().filename().string() + " " + stat.substr(stat.find('('), close == std::string::npos ? 0 : close + 3 - stat.find('(')) +
             " wchan=" + readAll(t.path() / "wchan") + "\n";
    }
  }
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied, ec)) {
    if (!e.is_regular_file() || e.path().extension() != ".log" || e.path().string().find("mosswick") == std::string::npos)
      continue;
    const auto text = readAll(e.path());
    out += "--- " + e.path().string() + "\n" + text.substr(text.size() > 4000 ? text.size() - 4000 : 0) + "\n";
  }
  return out;
}

TEST(FaceClusterWithService, PersonsOfAFolderArriveInThePeopleModelAndOutliveARestartOfBothSides) {
  if (const auto why = missingForRealRun(); !why.empty()) GTEST_SKIP() << why;
  kytest::TempHome home;
  // No record classes are registered by hand: the client must make them known itself, as the program relies on.
  KyDatabaseManager::sharedDB().reopenForTesting();
  KySetting::sharedInstance().setFaceClusterEnabled(true);

  // One man three times (the photo, a crop, brighter), one woman twice (two enlargements of her quarter of the
  // four-portrait picture, one brighter), and a house without anybody.
  const fs::path pictures = home.home() / "Pictures";
  fs::create_directories(pictures);
  const cv::Mat man = cv::imread(kPortrait);
  const cv::Mat four = cv::imread(kFourFaces);
  ASSERT_FALSE(man.empty() || four.empty());
  cv::Mat brighter, woman, womanBright;
  man.convertTo(brighter, -1, 1.0, 35);
  cv::resize(four(cv::Rect(0, 0, 100, 100)), woman, {300, 300}, 0, 0, cv::INTER_CUBIC);
  cv::resize(four(cv::Rect(0, 0, 100, 100)), womanBright, {260, 260}, 0, 0, cv::INTER_AREA);
  womanBright.convertTo(womanBright, -1, 1.0, 25);
  ASSERT_TRUE(write(pictures / "man.jpg", man));
  ASSERT_TRUE(write(pictures / "man-crop.jpg", man(cv::Rect(150, 0, 300, 260)).clone()));
  ASSERT_TRUE(write(pictures / "man-bright.jpg", brighter));
  ASSERT_TRUE(write(pictures / "woman.jpg", woman));
  ASSERT_TRUE(write(pictures / "woman-bright.jpg", womanBright));
  fs::copy_file(kLandscape, pictures / "house.jpg");
  std::map<std::string, std::shared_ptr<KyFSImageItem>> files;
  KyXPCConnectionFaceCluster::ImageFiles all;
  for (const auto& e : fs::directory_iterator(pictures)) {
    auto file = std::make_shared<KyFSImageItem>(e.path());
    files[e.path().stem().string()] = file;
    all.push_back(file);
  }

  // The test program stands for the program: the test build of the service accepts it under the service's name.
  kytest::ScopedEnv name("HALCYRA_MOSSWICK_TEST_NAME", std::string(kFaceClusterServiceName));
  kytest::ScopedEnv peer("HALCYRA_MOSSWICK_TEST_ALLOWED_PEER", platform::ipc::currentExecutable().string());
  KyXPCConnectionFaceCluster::Environment env;
  env.serviceOptions.executable = serviceExecutable();
  env.imageFiles = [all] { return all; };
  env.isLoading = [] { return false; };
  env.totalImageCount = [all] { return all.size(); };
  auto client = std::make_shared<KyXPCConnectionFaceCluster>(env);
  KyXPCKit::queue().sync([&] { KyXPCKit::regXPCConnection(client); });
  struct StopService {
    fs::path runtime;
    ~StopService() {
      for (pid_t pid : servicesOf(serviceExecutable(), runtime)) ::kill(pid, SIGKILL);
    }
  } stop{home.home() / "run"};
  client->start();
  client->loadPreviousFaceClusterData();
  client->startFaceClusterIfFileSystemLoaded();

  auto& run = platform::RunLoop::main();
  ASSERT_TRUE(run.runUntil([&] { return client->state() == KyFaceClusterDone && client->clusterImages(); }, 300))
      << "state " << client->state() << ", analysed " << client->extractedImageCountInQueue() << " of "
      << client->totalImageCountInQueue();

  // Every image got its stored record: faces where somebody faces the camera, none in the house.
  auto& db = KyDatabaseManager::sharedDB();
  db.waitForQueuedWrites();
  for (const auto& [stem, file] : files) {
    SCOPED_TRACE(stem);
    auto info = std::dynamic_pointer_cast<KyImageFaceInfo>(
        db.objectForKey("f_info_v2_" + std::to_string(file->iNodeNumber())).asObject());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->faceInfo(), stem == "house" ? 2u : 1u);
  }

  // The persons: each one's images by name, and which person each photo's face went to.
  std::map<std::int32_t, std::set<std::string>> persons;
  for (const auto& person : *client->clusterImages()) {
    const auto label = KyXPCConnectionFaceCluster::labelOfPerson(person);
    ASSERT_TRUE(label);
    for (const auto& image : person) persons[*label].insert(image->fileNode()->localPath().stem().string());
  }
  auto personOf = [&](const std::string& stem) {
    for (const auto& [label, stems] : persons)
      if (stems.count(stem)) return std::optional<std::int32_t>(label);
    return std::optional<std::int32_t>();
  };
  for (const char* stem : {"man", "man-crop", "man-bright", "woman", "woman-bright"})
    ASSERT_TRUE(personOf(stem)) << stem << " is in no person";
  EXPECT_EQ(personOf("man-crop"), personOf("man"));
  EXPECT_EQ(personOf("man-bright"), personOf("man"));
  EXPECT_EQ(personOf("woman-bright"), personOf("woman"));
  EXPECT_NE(personOf("woman"), personOf("man"));
  EXPECT_FALSE(personOf("house"));

  // The people model holds both persons, each with an avatar image whose face crop can be cut.
  auto& model = KyFigureModelManager::figureModelManager();
  model.updateGroupModels();
  std::map<std::int32_t, std::shared_ptr<KyFigureItemModel>> shown;
  for (const auto* list : {&model.topFaces(), &model.normalFaces()})
    for (const auto& person : *list)
      if (person->figureAvatarLabel()) shown[*person->figureAvatarLabel()] = person;
  for (const char* stem : {"man", "woman"}) {
    SCOPED_TRACE(stem);
    ASSERT_TRUE(shown.count(*personOf(stem)));
    auto avatar = shown[*personOf(stem)]->avatarModel();
    ASSERT_TRUE(avatar);
    const auto crop = KyImageItemModelFace::avatarImage(*avatar);
    ASSERT_TRUE(crop);
  }

  // A name and a merge: the woman's photos join the man's person.
  const std::int32_t manLabel = *personOf("man");
  const std::int32_t womanLabel = *personOf("woman");
  KyFaceClusterUtils::setFaceLabelDisplayName("张三", manLabel);
  ASSERT_TRUE(KyFaceClusterUtils::mergePersonLabels({womanLabel}, manLabel));
  db.waitForQueuedWrites();

  // The program's end ends its service too, and nothing starts it again afterwards.
  const fs::path runtime = home.home() / "run";
  ASSERT_EQ(servicesOf(serviceExecutable(), runtime).size(), 1u);
  KyXPCKit::terminalXPC();
  EXPECT_TRUE(kytest::waitFor([&] { return servicesOf(serviceExecutable(), runtime).empty(); }, 60))
      << whyStillRunning(servicesOf(serviceExecutable(), runtime), home.home());
  client->startFaceClusterIfFileSystemLoaded();
  KyXPCConnectionBase::global_queue().sync([] {});
  EXPECT_TRUE(servicesOf(serviceExecutable(), runtime).empty());
  EXPECT_EQ(client->connectionForTesting(), nullptr);

  // Both start again over the same store: the service rebuilds the persons from the stored records the client
  // sends, and the merge and the name are still there.
  auto again = std::make_shared<KyXPCConnectionFaceCluster>(env);
  KyXPCKit::queue().sync([&] { KyXPCKit::regXPCConnection(again); });
  again->start();
  again->loadPreviousFaceClusterData();
  ASSERT_TRUE(run.runUntil([&] { return again->state() == KyFaceClusterDone && again->clusterImages(); }, 300));
  std::map<std::string, std::int32_t> labelOf;
  for (const auto& person : *again->clusterImages())
    for (const auto& image : person)
      labelOf[image->fileNode()->localPath().stem().string()] = *KyXPCConnectionFaceCluster::labelOfPerson(person);
  for (const char* stem : {"man", "man-crop", "man-bright", "woman", "woman-bright"}) {
    SCOPED_TRACE(stem);
    ASSERT_TRUE(labelOf.count(stem));
    EXPECT_EQ(labelOf[stem], manLabel);
  }
  EXPECT_EQ(KyFaceClusterUtils::faceLabelDispalyNameForLabel(manLabel), std::optional<std::string>("张三"));
  KyXPCKit::terminalXPC();
}

}  // namespace
