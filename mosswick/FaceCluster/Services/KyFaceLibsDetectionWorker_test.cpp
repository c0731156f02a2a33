#include "mosswick/FaceCluster/Services/KyFaceLibsDetectionWorker.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <thread>

#include "mosswick/ServiceMain.h"
#include "mosswick/testsupport/FaceFixtures.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/ipc/ServiceEndpoint.h"

using namespace mosswick::testing;

namespace {

std::shared_ptr<KyImageItemModel> freshImage(const std::filesystem::path& path) {
  auto m = std::make_shared<KyImageItemModel>(fileNode(7, path.string()));
  m->setImageFaceInfo(std::make_shared<KyImageFaceInfo>());
  return m;
}

// The record as it travels to the program: equal bytes, equal rectangles, shapes, features and quality.
platform::Data recordBytes(const std::shared_ptr<KyImageItemModel>& m) {
  return platform::KeyedArchiver::archivedData(platform::Value(faceInfo(m)), true).value_or(platform::Data());
}

}  // namespace

// Between batches the service lets its models go (no worker left) and loads them again with the next batch's
// first worker: what that worker finds is exactly what the first batch found. A release while a worker is alive
// does nothing, so a request that comes while the service lets go is served, with the same result.
TEST(KyFaceLibsDetectionWorkerTest, ModelsLetGoBetweenBatchesGiveTheSameRecordsOnceLoadedAgain) {
  const auto models = KyFaceServiceResourceFolder(platform::ipc::currentExecutable());
  for (const char* file : {"detector.bundle", "ufa.bundle/net_align.kelvomodel", "kvn_fr_cluster_256_norelu.model",
                           "fc_eval.kvom"})
    if (!std::filesystem::exists(models / file)) GTEST_SKIP() << "face models not converted: " << (models / file);
  const std::filesystem::path portrait = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
  if (!std::filesystem::exists(portrait)) GTEST_SKIP() << "sample photo not installed (Debian package opencv-doc)";

  KyFaceLibsDetectionWorker::install(models);
  platform::Data first;
  {
    auto worker = KyFaceDetectionWorker::create();
    auto image = freshImage(portrait);
    ASSERT_TRUE(worker->detectionImageModel(*image));
    ASSERT_EQ(faceInfo(image)->faceInfo(), 1u);
    ASSERT_FALSE(faceInfo(image)->faceFeatures().empty());
    first = recordBytes(image);
    ASSERT_FALSE(first.empty());
    EXPECT_GT(faceInfo(image)->faceFeatures()[0]->feature().size(), 1u) << "the face was aligned and described";
    EXPECT_FALSE(KyFaceLibsDetectionWorker::releaseModelsIfIdle()) << "a live worker keeps the models";
    auto again = freshImage(portrait);
    ASSERT_TRUE(worker->detectionImageModel(*again));
    EXPECT_EQ(recordBytes(again), first);
  }
  EXPECT_TRUE(KyFaceLibsDetectionWorker::releaseModelsIfIdle()) << "no worker left: the models go";
  EXPECT_FALSE(KyFaceLibsDetectionWorker::releaseModelsIfIdle()) << "nothing left to let go";
  {
    auto worker = KyFaceDetectionWorker::create();
    auto image = freshImage(portrait);
    ASSERT_TRUE(worker->detectionImageModel(*image));
    EXPECT_EQ(recordBytes(image), first) << "the models loaded again analyse as before";
  }

  // Workers made and ended while the idle release runs over and over beside them: each is served in full.
  std::atomic<bool> done{false};
  std::thread releaser([&] {
    while (!done.load()) {
      KyFaceDetectionWorker::releaseIdleState();
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 3; ++i) {
    auto worker = KyFaceDetectionWorker::create();
    auto image = freshImage(portrait);
    EXPECT_TRUE(worker->detectionImageModel(*image)) << i;
    EXPECT_EQ(recordBytes(image), first) << i;
  }
  done = true;
  releaser.join();
  KyFaceDetectionWorker::setWorkerFactory({}, {});
  KyFaceLibsDetectionWorker::releaseModelsIfIdle();
}

// Without the model files (the converters ship them later) the service must not store "analysed, no faces": a
// readable image stays not analysed and is retried; an unreadable file is recorded as such.
TEST(KyFaceLibsDetectionWorkerTest, MissingModelsLeaveImagesRetryable) {
  platform::testing::TempDir resources;
  platform::testing::TempDir photos;
  KyFaceLibsDetectionWorker::install(resources.path());
  std::string reason;
  EXPECT_FALSE(KyFaceDetectionWorker::modelsLoaded(&reason));
  EXPECT_NE(reason.find("detection"), std::string::npos) << reason;

  const auto jpeg = photos.path() / "face.jpg";
  ASSERT_TRUE(cv::imwrite(jpeg.string(), cv::Mat(120, 160, CV_8UC3, cv::Scalar(90, 120, 200))));
  auto worker = KyFaceDetectionWorker::create();
  auto readable = freshImage(jpeg);
  EXPECT_FALSE(worker->detectionImageModel(*readable));
  EXPECT_EQ(faceInfo(readable)->faceInfo(), 0u);
  EXPECT_TRUE(faceInfo(readable)->faceRects().empty());

  auto missing = freshImage(photos.path() / "gone.jpg");
  EXPECT_TRUE(worker->detectionImageModel(*missing));
  EXPECT_EQ(faceInfo(missing)->faceInfo(), 2u);

  KyFaceDetectionWorker::setWorkerFactory({}, {});
}
