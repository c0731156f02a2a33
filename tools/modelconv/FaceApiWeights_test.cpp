#include "tools/modelconv/FaceApiWeights.h"

#include <gtest/gtest.h>

#include <cstring>

namespace modelconv {
namespace {

std::string floats(std::initializer_list<float> v) {
  std::string s(v.size() * 4, '\0');
  std::memcpy(s.data(), v.begin(), s.size());
  return s;
}

TEST(FaceApiWeights, DequantisesEachStoredForm) {
  const std::string manifest = R"([{"paths":["m.bin"],"weights":[
      {"name":"a","shape":[2],"dtype":"float32"},
      {"name":"q","shape":[3],"dtype":"float32","quantization":{"dtype":"uint8","scale":0.5,"min":-1}},
      {"name":"h","shape":[2],"dtype":"float32","quantization":{"dtype":"float16"}}]}])";
  const std::string bytes = floats({1.5f, -2.0f}) + std::string("\x00\x02\xff", 3) + std::string("\x00\x3c\x00\xc0", 4);
  std::map<std::string, WeightArray> w;
  std::string error;
  ASSERT_TRUE(readFaceApiWeights(manifest, bytes, &w, &error)) << error;
  EXPECT_EQ(w["a"].values, (std::vector<float>{1.5f, -2.0f}));
  EXPECT_EQ(w["q"].values, (std::vector<float>{-1.0f, 0.0f, 126.5f}));
  EXPECT_EQ(w["h"].values, (std::vector<float>{1.0f, -2.0f}));
  EXPECT_EQ(w["q"].shape, (std::vector<int32_t>{3}));
  std::vector<std::string> paths;
  ASSERT_TRUE(faceApiPaths(manifest, &paths, &error));
  EXPECT_EQ(paths, (std::vector<std::string>{"m.bin"}));
}

TEST(FaceApiWeights, RefusesManifestsThatDoNotMatchTheirData) {
  const std::string one = floats({1.0f});
  struct Case {
    const char* name;
    std::string manifest, bytes;
  } cases[] = {
      {"not JSON", "{", one},
      {"not an array", R"({"weights":[]})", one},
      {"data too short", R"([{"paths":[],"weights":[{"name":"a","shape":[2],"dtype":"float32"}]}])", one},
      {"data too long", R"([{"paths":[],"weights":[{"name":"a","shape":[1],"dtype":"float32"}]}])", one + one},
      {"negative dimension", R"([{"paths":[],"weights":[{"name":"a","shape":[-1],"dtype":"float32"}]}])", one},
      {"huge shape", R"([{"paths":[],"weights":[{"name":"a","shape":[65536,65536,65536],"dtype":"float32"}]}])", one},
      {"unknown quantization",
       R"([{"paths":[],"weights":[{"name":"a","shape":[1],"dtype":"float32","quantization":{"dtype":"int4"}}]}])", one},
      {"uint8 without scale",
       R"([{"paths":[],"weights":[{"name":"a","shape":[4],"dtype":"float32","quantization":{"dtype":"uint8"}}]}])", one},
      {"int32 weights", R"([{"paths":[],"weights":[{"name":"a","shape":[1],"dtype":"int32"}]}])", one},
  };
  for (const Case& c : cases) {
    std::map<std::string, WeightArray> w;
    std::string error;
    EXPECT_FALSE(readFaceApiWeights(c.manifest, c.bytes, &w, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_TRUE(w.empty()) << c.name;
  }
  std::vector<std::string> paths;
  std::string error;
  for (const char* bad : {"../x.bin", "/etc/passwd", "a/b.bin", ".."}) {
    const std::string m = std::string(R"([{"paths":[")") + bad + R"("],"weights":[]}])";
    EXPECT_FALSE(faceApiPaths(m, &paths, &error)) << bad;
  }
}

}  // namespace
}  // namespace modelconv

#include "tools/modelconv/ModelFiles.h"

#include <cstdlib>
#include <filesystem>

namespace modelconv {
namespace {

// The packaged manifests describe their weight files exactly. Needs the fetched face-api package.
TEST(FaceApiWeights, ReadsThePackagedModels) {
  const char* root = std::getenv("HALCYRA_MODEL_SOURCES");
  const std::string dir = std::string(root ? root : "") + "/face-api/package/model/";
  for (const char* model : {"face_landmark_68_tiny_model", "face_recognition_model"}) {
    const std::string manifestPath = dir + model + "-weights_manifest.json";
    if (!std::filesystem::exists(manifestPath)) GTEST_SKIP() << "model package not fetched (" << manifestPath << ")";
    std::string manifest, bytes, part, error;
    ASSERT_TRUE(readWhole(manifestPath, kMaxManifestBytes, &manifest, &error)) << error;
    std::vector<std::string> paths;
    ASSERT_TRUE(faceApiPaths(manifest, &paths, &error)) << error;
    for (const std::string& p : paths) {
      ASSERT_TRUE(readWhole(dir + p, 64u << 20, &part, &error)) << error;
      bytes += part;
    }
    std::map<std::string, WeightArray> w;
    ASSERT_TRUE(readFaceApiWeights(manifest, bytes, &w, &error)) << model << ": " << error;
    EXPECT_GT(w.size(), 10u) << model;
  }
}

}  // namespace
}  // namespace modelconv
