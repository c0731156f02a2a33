#include "kelvo/network/model_res.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "kelvo/include/kvo_status.h"

namespace kelvo {
namespace {

// A little-endian byte stream written field by field.
struct Bytes {
  std::string s;
  Bytes& i32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& u32(uint32_t v) { return i32(static_cast<int32_t>(v)); }
  Bytes& str(const std::string& v) {
    i32(static_cast<int32_t>(v.size()));
    s += v;
    return *this;
  }
  Bytes& floats(const std::vector<float>& v) {
    i32(static_cast<int32_t>(v.size() * 4));
    s.append(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    return *this;
  }
  Bytes& halves(const std::vector<uint16_t>& v) {
    u32(static_cast<uint32_t>(v.size() * 2) | 0x80000000u);
    s.append(reinterpret_cast<const char*>(v.data()), v.size() * 2);
    return *this;
  }
};

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(WeightStream, HalfValuesWidenExactly) {
  struct Row {
    uint16_t half;
    uint32_t expect_bits;
  } rows[] = {
      {0x3C00, 0x3F800000},  // 1.0
      {0x8000, 0x80000000},  // -0.0
      {0x0001, 0x33800000},  // 2^-24, the smallest subnormal
      {0x03FF, 0x387FC000},  // the largest subnormal
      {0x7BFF, 0x477FE000},  // 65504
      {0x7C00, 0x7F800000},  // +inf
      {0xFC00, 0xFF800000},  // -inf
      {0x7E01, 0x7FC02000},  // a NaN keeps its payload
      {0xC000, 0xC0000000},  // -2
  };
  for (const auto& r : rows) EXPECT_EQ(bits(half_to_float(r.half)), r.expect_bits) << std::hex << r.half;
}

TEST(WeightStream, ReadsEveryRecordForm) {
  std::vector<float> w(10);
  for (int i = 0; i < 10; ++i) w[static_cast<size_t>(i)] = static_cast<float>(i) * 0.5f;
  Bytes b;
  b.u32(0x20000000u | 6);  // top bits ignored: 6 entries
  b.i32(1).str("conv1").str("conv1").i32(1).floats(w).floats({0.25f, -1.0f});
  b.i32(22).str("deconv").str("deconv").i32(0).halves({0x3C00, 0x8000, 0x0001});
  b.i32(2).str("bn").floats({2.0f}).floats({});
  b.i32(18).str("bnx").str("bnx").i32(1).floats({4}).floats({8}).floats({2});
  b.i32(42).str("mul").floats({-2.0f, 3.0f});
  b.i32(35).str("conv1").str("again").floats({0.1f});
  model_res res;
  ASSERT_EQ(read_model_stream(&res, b.s.data(), b.s.size()), kOk);
  EXPECT_EQ(res.header.count, 6);
  ASSERT_EQ(res.records.size(), 6u);

  auto* conv = dynamic_cast<conv_layer_data*>(res.records[0].get());
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(conv->weights_size, 40);
  EXPECT_EQ(conv->weights_count(), 10);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(conv->weights), conv->weights_raw.bytes.data()) << "a view, not a copy";
  EXPECT_EQ(conv->weights[3], 1.5f);
  EXPECT_EQ(conv->bias[1], -1.0f);

  auto* deconv = dynamic_cast<conv_layer_data*>(res.records[1].get());
  ASSERT_NE(deconv, nullptr);
  EXPECT_EQ(deconv->type, 1) << "type-22 entries read into convolution records";
  EXPECT_EQ(deconv->weights_size, 6);
  EXPECT_EQ(deconv->weights[0], 1.0f);
  EXPECT_TRUE(std::signbit(deconv->weights[1]));
  EXPECT_EQ(deconv->weights[2], std::ldexp(1.0f, -24));
  EXPECT_EQ(deconv->bias, nullptr);

  auto* bn = dynamic_cast<batchnorm_layer_data*>(res.records[2].get());
  ASSERT_NE(bn, nullptr);
  EXPECT_EQ(bn->shift, nullptr) << "an empty shift array gives no shift";
  EXPECT_EQ(bn->scale[0], 2.0f);

  auto* mul = dynamic_cast<mul_layer_data*>(res.records[4].get());
  ASSERT_NE(mul, nullptr);
  EXPECT_EQ(mul->factor, -2.0f);

  // Two entries under one name: the later one is found.
  EXPECT_EQ(find_layer_data(&res, "conv1"), res.records[5].get());
  EXPECT_EQ(find_layer_data(&res, ""), nullptr);
  EXPECT_EQ(find_layer_data(&res, "missing"), nullptr);
}

TEST(WeightStream, CountLimitsDependOnTheForm) {
  const std::string zero = Bytes().i32(0).s;
  model_res mem;
  EXPECT_EQ(read_model_stream(&mem, zero.data(), zero.size()), kOk);
  EXPECT_TRUE(mem.records.empty());
  for (int32_t count : {0, 3001}) {
    std::istringstream in(Bytes().i32(count).s);
    model_res res;
    EXPECT_EQ(read_model_stream_from(&res, in), kBadWeightCount) << count;
  }
  model_res res;
  EXPECT_EQ(read_model_file(&res, "/nonexistent/weights.bin"), kCannotOpenWeights);
}

TEST(WeightStream, UnknownRecordTypeStopsWithMinusOne) {
  Bytes b;
  b.i32(2).i32(38).str("add").floats({1.0f}).i32(7).str("x");
  model_res res;
  EXPECT_EQ(read_model_stream(&res, b.s.data(), b.s.size()), kFail);
  EXPECT_EQ(res.records.size(), 1u) << "records before the failure stay";
}

std::string valid_stream() {
  Bytes b;
  b.i32(3);
  b.i32(1).str("c").str("c").i32(1).floats({1, 2, 3, 4}).floats({5});
  b.i32(19).str("fc").str("fc").floats({1, 2}).floats({3});
  b.i32(16).str("s").str("s").i32(1).floats({1, 2}).halves({0x3C00, 0x4000});
  return b.s;
}

TEST(WeightStream, EveryTruncationFailsWithACode) {
  const std::string s = valid_stream();
  {
    model_res res;
    ASSERT_EQ(read_model_stream(&res, s.data(), s.size()), kOk);
  }
  for (size_t len = 0; len < s.size(); ++len) {
    model_res mem;
    EXPECT_NE(read_model_stream(&mem, s.data(), len), kOk) << "memory, length " << len;
    std::istringstream in(s.substr(0, len));
    model_res str;
    EXPECT_NE(read_model_stream_from(&str, in), kOk) << "stream, length " << len;
  }
}

TEST(WeightStream, ImpossibleLengthsAreRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"huge count", Bytes().i32(0x1FFFFFFF).s},
      {"negative name length", Bytes().i32(1).i32(38).i32(-5).s},
      {"array longer than the stream", Bytes().i32(1).i32(38).str("a").i32(0x7FFFFFF0).s},
      {"half array longer than the stream", Bytes().i32(1).i32(38).str("a").u32(0xFFFFFFF0u).s},
  };
  for (const auto& c : cases) {
    model_res mem;
    EXPECT_EQ(read_model_stream(&mem, c.bytes.data(), c.bytes.size()), kDamagedWeightStream) << c.name;
  }
  // The stream form knows no length up front: it reads in bounded steps and fails at the end.
  std::istringstream in(Bytes().i32(1).i32(38).str("a").i32(0x7FFFFFF0).s);
  model_res res;
  EXPECT_EQ(read_model_stream_from(&res, in), kDamagedWeightStream);
}

TEST(WeightStream, WriteAndReadBackKeepEveryRecord) {
  const std::string s = valid_stream() + std::string();
  Bytes extra;
  extra.i32(5);
  extra.s += valid_stream().substr(4);
  extra.i32(2).str("bn").floats({1, 2}).floats({});
  extra.i32(43).str("ibn").halves({0x3C00}).floats({0.5f});
  model_res res;
  ASSERT_EQ(read_model_stream(&res, extra.s.data(), extra.s.size()), kOk);
  std::ostringstream out;
  ASSERT_EQ(write_model_stream_to(&res, out), kOk);
  EXPECT_EQ(out.str(), extra.s) << "a read-write round trip keeps every byte (half arrays stay half)";

  const auto dir = std::filesystem::temp_directory_path() / ("kelvo_ws_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_EQ(write_model_stream(&res, (dir / "w.bin").string()), kOk);
  model_res back;
  ASSERT_EQ(read_model_file(&back, (dir / "w.bin").string().c_str()), kOk);
  EXPECT_NE(find_layer_data(&back, "bn"), nullptr) << "records without a payload name keep their layer name";
  EXPECT_NE(find_layer_data(&back, "ibn"), nullptr);
  EXPECT_EQ(write_model_stream(&res, (dir / "missing" / "w.bin").string()), kWriteFailed);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvo
