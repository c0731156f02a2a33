// The people model over a large face result: 50,000 faces in 2,000 persons (25 images each, every image showing
// its person and the two persons next to it), as the service reports it. Measures building the person model
// (sorting by name, top and other persons, group 0) and a three-person group-photo query, next to a plain pass
// over the same records (every image's label read once), to keep the model's overhead within a small factor.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/XPCConnections/KyXPCKit.h"
#include "platform/data/UserDefaults.h"

namespace {

constexpr int kPersons = 2000;
constexpr int kImagesPerPerson = 25;

struct Fixture {
  kytest::TempHome home;
  std::shared_ptr<KyXPCConnectionFaceCluster> client;
  std::vector<KyPersonImages> result;

  Fixture() {
    KyFaceTransferRegisterClasses();
    KyDatabaseManager::sharedDB().reopenForTesting();
    KyXPCConnectionFaceCluster::Environment env;
    env.serviceName = KyXPCConnectionFaceCluster::kServiceName;
    env.imageFiles = [] { return KyXPCConnectionFaceCluster::ImageFiles{}; };
    env.isLoading = [] { return false; };
    client = std::make_shared<KyXPCConnectionFaceCluster>(env);  // never started: no service is reached
    KyXPCKit::queue().sync([&] { KyXPCKit::regXPCConnection(client); });
    const auto dir = home.home() / "pictures";
    std::filesystem::create_directories(dir);
    for (int p = 0; p < kPersons; ++p) {
      KyPersonImages list;
      for (int i = 0; i < kImagesPerPerson; ++i) {
        const auto path = dir / ("p" + std::to_string(p) + "_" + std::to_string(i) + ".jpg");
        if (i == 0) std::ofstream(path) << "x";  // the avatar candidate exists
        auto node = std::make_shared<KyFSImageItem>();
        node->setFileURL(path);
        auto info = std::make_shared<KyImageFaceInfo>();
        const std::int64_t labels[] = {p, (p + 1) % kPersons, (p + 2) % kPersons};
        std::vector<std::shared_ptr<KyFaceRect>> rects;
        for (int k = 0; k < (i == 0 ? 1 : 3); ++k) rects.push_back(std::make_shared<KyFaceRect>(10, 10, 40, 40, 1));
        info->setFaceRects(rects);
        info->setFaceIDs(std::make_shared<KyImageFaceInfo::Labels>(labels, labels + rects.size()));
        auto m = std::make_shared<KyImageItemModel>();
        m->setFilePath(path);
        m->setINodeNumber(static_cast<std::uint64_t>(p) * kImagesPerPerson + i + 1);
        m->setImageFaceInfo(info);
        m->setUsingFaceIndex(0);
        list.push_back(std::move(m));
      }
      result.push_back(std::move(list));
    }
    client->setState(KyFaceClusterDone);
    client->setClusterImages(result);
    platform::UserDefaults::standardUserDefaults().setBool(false, Ky_Preference_NeedCalculateFirstFigureCircle);
  }
};

Fixture& fixture() {
  static Fixture f;  // its temporary home goes at exit
  return f;
}

void BM_PlainPassOverRecords(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& person : f.result)
      for (const auto& m : person) sum += KyImageItemModelFace::personLabel(*m);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainPassOverRecords)->Unit(benchmark::kMillisecond);

void BM_BuildPersonModelAndQueryThreePersons(benchmark::State& state) {
  auto& f = fixture();
  auto& model = KyFigureModelManager::figureModelManager();
  for (auto _ : state) {
    model.configModels();  // as at every finished result: group 0 stays, top and other persons are rebuilt
    auto photos = f.client->queryGroupPhotoWithLabelArray({10, 11, 12});
    benchmark::DoNotOptimize(photos);
  }
}
BENCHMARK(BM_BuildPersonModelAndQueryThreePersons)->Unit(benchmark::kMillisecond);

}  // namespace
