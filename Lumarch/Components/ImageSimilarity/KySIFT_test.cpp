#include "Lumarch/Components/ImageSimilarity/KySIFT.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"

namespace {

kytest::TempHome& home() {
  static kytest::TempHome h;
  return h;
}

// A texture SIFT can find: blurred noise with random discs, from `seed`.
cv::Mat picture(unsigned seed, int width = 400, int height = 300) {
  cv::Mat m(height, width, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 3);
  for (int i = 0; i < 40; ++i)
    cv::circle(m, {rng.uniform(0, width), rng.uniform(0, height)}, rng.uniform(5, 30),
               cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), -1);
  return m;
}

std::string save(const cv::Mat& m, const std::string& name) {
  const auto p = (home().home() / name).string();
  cv::imwrite(p, m);
  return p;
}

int rowsOf(const std::string& path) {
  auto record = KySIFT::imageDescriptors(path);
  return record ? static_cast<int>(*record->at("rows").asInt64()) : 0;
}

}  // namespace

TEST(KySIFT, SimilarPicturesAndOthers) {
  home();
  KyDatabaseManager::sharedDB().reopenForTesting();
  const auto a = picture(1);
  cv::Mat turned;
  cv::rotate(a, turned, cv::ROTATE_90_CLOCKWISE);
  cv::resize(turned, turned, cv::Size(), 0.7, 0.7, cv::INTER_AREA);
  const auto original = save(a, "a.png");
  const auto copy = save(a, "a-copy.png");
  const auto scaledTurned = save(turned, "a-turned.png");
  const auto other = save(picture(2), "b.png");
  const auto broken = (home().home() / "broken.jpg").string();
  std::ofstream(broken) << "not an image";
  struct Row {
    std::string x, y;
    bool similar;
  } rows[] = {
      {original, copy, true},    {original, scaledTurned, true},
      {original, other, false},  {original, broken, false},
      {broken, original, false}, {original, (home().home() / "missing.jpg").string(), false},
  };
  for (int pass = 0; pass < 2; ++pass)  // the second pass reads the stored records
    for (const auto& row : rows)
      EXPECT_EQ(KySIFT::isImageFilePathSimilarWithImagePath(row.x, row.y), row.similar) << row.x << " ~ " << row.y;
  KyDatabaseManager::sharedDB().waitForQueuedWrites();

  // A stored record stands for an unchanged file: scrambling the bytes but keeping size and time is not noticed.
  struct stat before {};
  ::stat(copy.c_str(), &before);
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(40);
    f << "scrambled";
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
  EXPECT_TRUE(KySIFT::isImageFilePathSimilarWithImagePath(copy, original));
  // A changed file is described again.
  cv::imwrite(copy, picture(3));
  EXPECT_FALSE(KySIFT::isImageFilePathSimilarWithImagePath(copy, original));
}

TEST(KySIFT, CorruptRecordsAreRecomputed) {
  home();
  KyDatabaseManager::sharedDB().reopenForTesting();
  const auto a = save(picture(4), "c.png");
  const auto b = save(picture(4), "c2.png");
  struct stat st {};
  ::stat(a.c_str(), &st);
  const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  auto record = [&](std::int64_t rows, std::int64_t cols, std::int64_t type, std::size_t bytes) {
    platform::Value::Dictionary d;
    d["rows"] = platform::Value(rows);
    d["cols"] = platform::Value(cols);
    d["type"] = platform::Value(type);
    d["data"] = platform::Value(platform::Data(bytes));
    d["size"] = platform::Value(static_cast<std::int64_t>(st.st_size));
    d["mtime"] = platform::Value(mtime);
    return platform::Value(std::move(d));
  };
  // Short data, wrong shape, wrong type, no rows: each is ignored and the picture described again.
  for (const auto& bad : {record(10, 128, 5, 100), record(10, 64, 5, 10 * 64 * 4), record(10, 128, 0, 10 * 512),
                          record(0, 128, 5, 0), platform::Value("text")}) {
    KyDatabaseManager::sharedDB().syncSetObject(bad, KySIFT::imageDiscriptorKeyFromPath(a));
    EXPECT_TRUE(KySIFT::isImageFilePathSimilarWithImagePath(a, b));
  }
  EXPECT_FALSE(KySIFT::nsdataToMat(platform::Data(100), 10, 128, 5));
  const std::string key = KySIFT::imageDiscriptorKeyFromPath("/x");
  EXPECT_EQ(key.rfind("KySIFT_IMAGE_DES_", 0), 0u);
  EXPECT_EQ(key.size(), 17u + 32u);
  EXPECT_NE(key, KySIFT::imageDiscriptorKeyFromPath("/x/"));
}

TEST(KySIFT, WorkingSizeAndBlackSpots) {
  EXPECT_EQ(KySIFT::normalizedSize(100, 200), std::make_pair(300, 150));
  EXPECT_EQ(KySIFT::normalizedSize(3024, 4032), std::make_pair(300, 225));
  EXPECT_EQ(KySIFT::normalizedSize(1080, 1920), std::make_pair(300, 168));
  EXPECT_EQ(KySIFT::normalizedSize(2848, 4288), std::make_pair(300, 199));
  home();
  // Spots of grey 0 on a light ground lose the key points on them; the same spots at grey 1 keep theirs.
  auto spots = [](int value) {
    cv::Mat m(300, 300, CV_8UC3, cv::Scalar(200, 200, 200));
    cv::RNG rng(7);
    for (int i = 0; i < 30; ++i)
      cv::circle(m, {rng.uniform(15, 285), rng.uniform(15, 285)}, rng.uniform(4, 9), cv::Scalar(value, value, value), -1);
    return m;
  };
  const int black = rowsOf(save(spots(0), "black.png"));
  const int nearBlack = rowsOf(save(spots(1), "near-black.png"));
  EXPECT_GT(nearBlack, black);
  // A picture without key points has no record and is similar to nothing.
  const auto plain = save(cv::Mat(200, 200, CV_8UC3, cv::Scalar(90, 90, 90)), "plain.png");
  EXPECT_EQ(rowsOf(plain), 0);
  EXPECT_FALSE(KySIFT::isImageFilePathSimilarWithImagePath(plain, plain));
}
