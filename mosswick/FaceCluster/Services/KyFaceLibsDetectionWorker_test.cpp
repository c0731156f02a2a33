#include "mosswick/FaceCluster/Services/KyFaceLibsDetectionWorker.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "mosswick/testsupport/FaceFixtures.h"
#include "platform/foundation/testsupport/TempDir.h"

using namespace mosswick::testing;

namespace {

std::shared_ptr<KyImageItemModel> freshImage(const std::filesystem::path& path) {
  auto m = std::make_shared<KyImageItemModel>(fileNode(7, path.string()));
  m->setImageFaceInfo(std::make_shared<KyImageFaceInfo>());
  return m;
}

}  // namespace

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
