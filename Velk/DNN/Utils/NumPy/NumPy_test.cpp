// NumPy files: the exact header written, round trips, and files the reader refuses or converts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Velk/DNN/Utils/NumPy/NumPy.h"
#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {
namespace {

// Gives each test process its own directory, named by process id, so runs side by side do not
// share files; it is removed with its contents after each test.
class NumPyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("velk_npy_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const char* name) const { return (dir / name).string(); }
  // A .npy file with the given header dictionary and data bytes.
  std::string Write(const char* name, const std::string& dict, const std::vector<uint8_t>& data, int major = 1) {
    std::string header = dict;
    // The same padding rule as the writer's: 1 to 16 blanks, the last turned into the newline, so
    // the dictionary text is not cut.
    header.append(16 - (header.size() + 10) % 16, ' ');
    header.back() = '\n';
    std::ofstream f(Path(name), std::ios::binary);
    const char magic[] = "\x93NUMPY";
    f.write(magic, 6);
    f.put(static_cast<char>(major));
    f.put(0);
    f.put(static_cast<char>(header.size() & 0xFF));
    f.put(static_cast<char>(header.size() >> 8));
    f.write(header.data(), static_cast<std::streamsize>(header.size()));
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return Path(name);
  }
  std::filesystem::path dir;
};

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(NumPyFiles, WritesTheVersionOneHeaderAndReadsItBack) {
  const float data[6] = {1, 2, 3, 4, 5, 6};
  const int32_t sizes[] = {1, 2, 3};
  ASSERT_TRUE(unpy::SaveTensor(data, Path("a.npy").c_str(), 3, sizes, nullptr));
  const std::string file = ReadAll(Path("a.npy"));
  const std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (1L, 2L, 3L), }";
  // substr throws when its start lies past the end, so a file that is too short has to stop the
  // test here.
  ASSERT_GE(file.size(), 10 + dict.size());
  EXPECT_EQ(file.substr(10, dict.size()), dict);
  // The casts matter where char is signed: a length byte of 128 or more would otherwise turn
  // negative.
  const size_t H = static_cast<uint8_t>(file[8]) | (static_cast<uint8_t>(file[9]) << 8);
  EXPECT_EQ((H + 10) % 16, 0u);
  EXPECT_EQ(file[10 + H - 1], '\n');
  unpy::NpyArray a;
  ASSERT_TRUE(unpy::LoadTensor(a, Path("a.npy").c_str()));
  EXPECT_EQ(a.shape, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(a.dataKind, 9);
  EXPECT_EQ(std::memcmp(a.data.Data(), data, sizeof data), 0);

  const int32_t five[] = {5};
  // Five of the six floats are written. A single axis needs its comma in the header, and the same
  // array object is loaded again, so its old sizes must be gone.
  ASSERT_TRUE(unpy::SaveTensor(data, Path("b.npy").c_str(), 1, five, nullptr));
  EXPECT_NE(ReadAll(Path("b.npy")).find("(5L,)"), std::string::npos);
  ASSERT_TRUE(unpy::LoadTensor(a, Path("b.npy").c_str()));
  EXPECT_EQ(a.shape, (std::vector<int32_t>{5}));

  // A strided view is written densely.
  const int32_t vs[] = {2, 2}, strides[] = {3, 1};
  // Row 1 begins 3 floats into data, so offsets 0, 1, 3 and 4 are taken, which hold 1, 2, 4 and 5.
  ASSERT_TRUE(unpy::SaveTensor(data, Path("c.npy").c_str(), 2, vs, strides));
  ASSERT_TRUE(unpy::LoadTensor(a, Path("c.npy").c_str()));
  const float expected[] = {1, 2, 4, 5};
  EXPECT_EQ(std::memcmp(a.data.Data(), expected, sizeof expected), 0);
}

TEST_F(NumPyFiles, RefusesWhatItCannotReadWithItsMessage) {
  const std::vector<uint8_t> four(4, 1);
  // Each row breaks one rule and names the message of the check that must catch it. The 100000 by
  // 100000 row claims 40,000,000,000 bytes in a file with 4, which has to be refused before the
  // allocation.
  struct Row {
    std::string dict;
    std::vector<uint8_t> data;
    int major;
    const char* message;
  } rows[] = {
      {"{'descr': '<u1', 'fortran_order': False, 'shape': (4,), }", four, 2, "Only support file version 1.0"},
      {"{'descr': '<c8', 'fortran_order': False, 'shape': (4,), }", four, 1, "Unsupported data type"},
      {"{'descr': '|f4', 'fortran_order': False, 'shape': (1,), }", four, 1, "Illegal header data 'descr'"},
      {"{'descr': '<u1', 'fortran_order': False, 'shape': (), }", four, 1, "Illegal header data 'shape'"},
      {"{'descr': '<u1', 'fortran_order': False, 'shape': (0, 4), }", four, 1, "Illegal shape"},
      {"{'descr': '<u1', 'fortran_order': False, 'shape': (8,), }", four, 1, "Failed to read tensor data"},
      {"{'descr': '<f4', 'fortran_order': False, 'shape': (100000, 100000), }", four, 1, "Failed to read tensor data"},
      {"{'descr': '<u1', 'shape': (4,), }", four, 1, "Illegal header data 'fortran_order'"},
  };
  int i = 0;
  for (const auto& r : rows) {
    const std::string path = Write(("bad" + std::to_string(i++)).c_str(), r.dict, r.data, r.major);
    // A new capture per row keeps the message of an earlier row from satisfying the test.
    LogCapture log;
    unpy::NpyArray a;
    EXPECT_FALSE(unpy::LoadTensor(a, path.c_str())) << r.dict;
    EXPECT_TRUE(log.Contains(std::string("[unpy::LoadTensor] ") + r.message)) << r.dict << "\n" << log.All();
  }
  LogCapture log;
  unpy::NpyArray a;
  EXPECT_FALSE(unpy::LoadTensor(a, Path("missing.npy").c_str()));
  EXPECT_TRUE(log.Contains("[unpy::LoadTensor] Failed to open file for read"));
  const float f[1] = {0};
  const int32_t one[] = {1}, zeroStride[] = {0};
  EXPECT_FALSE(unpy::SaveTensor(f, Path("s.npy").c_str(), 1, one, zeroStride));
  // Contains searches for part of a line, and this text also begins the message tested last, so
  // the order of the two checks matters.
  EXPECT_TRUE(log.Contains("[unpy::SaveTensor] Illegal tensor"));
  unpy::NpyArray bad;
  // data and shape must be filled, or the empty-tensor check would answer before the data kind is
  // looked at; 11 is one past the last kind.
  bad.data.Allocate(4, 64);
  bad.shape = {1};
  bad.dataKind = 11;
  EXPECT_FALSE(unpy::SaveTensor(bad, Path("t.npy").c_str()));
  EXPECT_TRUE(log.Contains("[unpy::SaveTensor] Illegal tensor data kind"));
}

TEST_F(NumPyFiles, ReadsOneByteTypesAndConvertsBigEndianAndFortranOrder) {
  unpy::NpyArray a;
  // Both '|' and '<' are accepted for one-byte types and lead to kind 0.
  ASSERT_TRUE(unpy::LoadTensor(a, Write("u1.npy", "{'descr': '|u1', 'fortran_order': False, 'shape': (2, 2), }", {1, 2, 3, 4}).c_str()));
  EXPECT_EQ(a.dataKind, 0);
  ASSERT_TRUE(unpy::LoadTensor(a, Write("l1.npy", "{'descr': '<u1', 'fortran_order': False, 'shape': (4,), }", {1, 2, 3, 4}).c_str()));
  EXPECT_EQ(a.dataKind, 0);

  // Big-endian int16 values 1 and 258 arrive in host order.
  ASSERT_TRUE(unpy::LoadTensor(a, Write("be.npy", "{'descr': '>i2', 'fortran_order': False, 'shape': (2,), }", {0, 1, 1, 2}).c_str()));
  // The flag changes together with the bytes: {0, 1} reads as 1 and {1, 2} as 1 * 256 + 2 = 258.
  EXPECT_TRUE(a.littleEndian);
  int16_t v[2];
  std::memcpy(v, a.data.Data(), 4);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 258);

  // A Fortran-order 2x3 array (columns stored first) arrives in C order.
  ASSERT_TRUE(unpy::LoadTensor(a, Write("f.npy", "{'descr': '<u1', 'fortran_order': True, 'shape': (2, 3), }", {1, 4, 2, 5, 3, 6}).c_str()));
  EXPECT_FALSE(a.fortranOrder);
  EXPECT_EQ(std::vector<uint8_t>(a.data.Data(), a.data.Data() + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // Eight-byte elements take the index path of the Fortran conversion. The file holds columns 0 1
  // 2 and 3 4 5, so the rows are 0 3, 1 4 and 2 5.
  std::vector<uint8_t> f8(48);
  for (int i = 0; i < 6; ++i) {
    const double d = i;
    std::memcpy(f8.data() + 8 * i, &d, 8);
  }
  ASSERT_TRUE(unpy::LoadTensor(a, Write("f8.npy", "{'descr': '<f8', 'fortran_order': True, 'shape': (3, 2), }", f8).c_str()));
  double out[6];
  std::memcpy(out, a.data.Data(), 48);
  EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{0, 3, 1, 4, 2, 5}));
}

}  // namespace
}  // namespace velk::testing
