#include "tools/modelconv/TfliteModel.h"
#include "tools/modelconv/Float16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace modelconv {
namespace {

TEST(Float16, WidensEveryClassExactly) {
  struct Case {
    uint16_t h;
    float f;
  } cases[] = {{0x3C00, 1.0f}, {0xC000, -2.0f}, {0x0000, 0.0f}, {0x0001, std::ldexp(1.0f, -24)},
               {0x03FF, std::ldexp(1023.0f, -24)}, {0x7BFF, 65504.0f}, {0x7C00, std::numeric_limits<float>::infinity()}};
  for (const Case& c : cases) EXPECT_EQ(halfToFloat(c.h), c.f) << std::hex << c.h;
  EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));
  EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
}

}  // namespace
}  // namespace modelconv

#include "tools/modelconv/Converter.h"
#include "tools/modelconv/ModelFiles.h"
#include "tools/modelconv/ModelFuzz.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace modelconv {
namespace {

std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(TfliteReader, RefusesMalformedFilesWithAReason) {
  // A root table whose vtable lies before the file, and one whose vector claims more bytes than the file has.
  const std::string badVtable = le32(8) + "TFL3" + le32(1000);
  const std::string longVector = le32(8) + "TFL3" + le32(static_cast<uint32_t>(-8)) + le32(20) +
                                 std::string("\x08\x00\x08\x00\x04\x00\x00\x00", 8) + le32(0xFFFFFFF0u);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"shorter than a header", std::string("\x08\0\0\0TFL", 7)},
      {"wrong identifier", le32(8) + "TFL2" + le32(0)},
      {"root beyond the end", le32(4096) + "TFL3"},
      {"vtable outside the file", badVtable},
      {"vector longer than the file", longVector},
  };
  for (const Case& c : cases) {
    TfModel m;
    std::string error;
    EXPECT_FALSE(readTflite(c.bytes, &m, &error)) << c.name;
    EXPECT_NE(error.find("not a usable TFLite model"), std::string::npos) << c.name << ": " << error;
    EXPECT_TRUE(m.tensors.empty() && m.operators.empty()) << c.name;
  }
}

// Mutations of a real model (bytes flipped, runs overwritten, cut short) never make the reader or the converter
// read outside the file; run under the sanitizers in CI. Needs the fetched detection package.
TEST(TfliteReader, SurvivesMutationsOfARealModel) {
  const char* root = std::getenv("HALCYRA_MODEL_SOURCES");
  const std::string path = std::string(root ? root : "") + "/" + cascadeSource(0);
  std::string bytes, error;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "model package not fetched (" << path << ")";
  ASSERT_TRUE(readWhole(path, kMaxTfliteBytes, &bytes, &error)) << error;
  std::mt19937 rng(20261217);
  for (int round = 0; round < 400; ++round) {
    std::string m = bytes;
    const int kind = round % 4;
    std::uniform_int_distribution<size_t> pos(0, m.size() - 1);
    if (kind == 0) {
      for (int k = 0; k < 8; ++k) m[pos(rng)] = static_cast<char>(rng());
    } else if (kind == 1) {
      const size_t p = pos(rng);
      for (size_t k = p; k < std::min(m.size(), p + 16); ++k) m[k] = static_cast<char>(0xFF);
    } else if (kind == 2) {
      m.resize(pos(rng));
    } else {
      // Offsets and counts near the front (vtables and the root's vectors) matter most.
      std::uniform_int_distribution<size_t> front(0, std::min<size_t>(m.size(), 512) - 1);
      m[front(rng)] = static_cast<char>(rng());
    }
    fuzzTflite(reinterpret_cast<const uint8_t*>(m.data()), m.size());
  }
}

}  // namespace
}  // namespace modelconv
