// Tensors, storages, layout kinds and the copy and conversion routines.
#include <gtest/gtest.h>

#include <numeric>

#include "Velk/DNN/Tensor/Layout.h"
#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {
namespace {

using NTensor::CpuTensor;

// Sets the shape only: the tensor has no block and its strides are zero until CreateT runs.
CpuTensor Make(std::initializer_list<int32_t> sizes) {
  CpuTensor t;
  t.shape = Shape(sizes);
  return t;
}

bool CreateT(CpuTensor& t) {
  return t.Create(NDevice::GetCPUDevice(), NStorage::StorageDataKindFloat32, NStorage::StorageParams(), 64);
}

TEST(Tensor, CreateGivesDenseStridesAndReusesABlockThatFits) {
  CpuTensor t = Make({1, 224, 224, 3});
  ASSERT_TRUE(CreateT(t));
  // From the last axis outwards: 1, then 3, then 224 * 3 = 672, then 224 * 672 = 150528.
  EXPECT_EQ(std::vector<int32_t>(t.strides, t.strides + 4), (std::vector<int32_t>{150528, 672, 3, 1}));
  EXPECT_EQ(t.storage.size, 4u * 150528);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t.Data()) % 64, 0u);
  EXPECT_TRUE(t.IsFullyPacked());
  float* block = t.Data();
  // The smaller shape needs 37632 floats, a quarter of the block, so Create must keep the same
  // pointer. Doubling the outer axis afterwards needs 1204224 bytes and forces a new block.
  t.shape = Shape({1, 112, 112, 3});
  ASSERT_TRUE(CreateT(t));
  EXPECT_EQ(t.Data(), block);
  t.shape = Shape({2, 224, 224, 3});
  ASSERT_TRUE(CreateT(t));
  EXPECT_EQ(t.storage.size, 8u * 150528);
  // The outermost stride is compared as well, although it leaves the inner axes contiguous.
  t.strides[0] = 7;
  EXPECT_FALSE(t.IsFullyPacked());

  // The first three rows have a size below 1. The last has a valid outer stride of 65536, but its
  // 2^32 elements pass int32. All are refused before any allocation, so the tensor stays empty.
  for (auto sizes : {std::vector<int32_t>{2, 0, 3}, {2, -1, 3}, {0, 3}, {65536, 65536}}) {
    CpuTensor bad;
    bad.shape.SetDim(static_cast<int32_t>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) bad.shape.mData[i] = sizes[i];
    EXPECT_FALSE(CreateT(bad)) << sizes[0] << "x" << sizes[1];
    EXPECT_TRUE(bad.IsEmpty());
  }
  CpuTensor nine;
  // The rank is tested before any size is read, which matters because mData has only eight slots.
  nine.shape.mSize = 9;
  EXPECT_FALSE(CreateT(nine));
}

TEST(Tensor, StorageRequirementsSharesAndShapes) {
  NStorage::MemoryRequirement req;
  // Ten steps of stride 3 cover 30 elements: 240 bytes at 8 bytes each, 30 at one byte each.
  const int32_t sizes[] = {10}, strides[] = {3};
  ASSERT_TRUE(NTensor::CalcStorageRequirement(1, sizes, strides, NStorage::StorageDataKindFloat64, {}, 64, req));
  EXPECT_EQ(req.size, 240u);
  ASSERT_TRUE(NTensor::CalcStorageRequirement(1, sizes, strides, NStorage::StorageDataKindUInt8, {}, 64, req));
  EXPECT_EQ(req.size, 30u);

  NStorage::CpuStorage a, b;
  ASSERT_TRUE(a.Allocate(64, 64));
  // Narrowing the range by hand shows that ShareFrom counts from the start of the other storage's
  // range, not of its block: 8 + 16 gives offset 24.
  a.offset = 8;
  a.size = 56;
  ASSERT_TRUE(b.ShareFrom(a, 16, 32));
  EXPECT_EQ(b.offset, 24u);
  EXPECT_EQ(b.mem.Data(), a.mem.Data());
  // A refused share must leave b as it was, because the alignment check below still relies on its
  // offset of 24. The second call fails since only 56 - 40 = 16 bytes remain.
  EXPECT_FALSE(b.ShareFrom(a, 0, 0));
  EXPECT_FALSE(b.ShareFrom(a, 40, 32));
  EXPECT_FALSE(b.ShareFrom(NStorage::CpuStorage(), 0, 4));
  EXPECT_FALSE(b.IsSuitableFor({16, 64}));  // starts 24 bytes into a 64-aligned block

  const auto s = Shape({2, 3, 4});
  EXPECT_EQ(s.Prod(), 24);
  EXPECT_EQ(s.Prod(1), 12);
  // An empty range gives 0, not the usual empty product of 1.
  EXPECT_EQ(s.Prod(3), 0);
  EXPECT_EQ(s.Prod(0, 2), 6);
  EXPECT_EQ(NTensor::TensorShape().Prod(), 0);
  CpuTensor t = Make({2, 3, 4});
  // Both shapes hold 24 elements, so only the comparison of rank and sizes tells them apart.
  EXPECT_FALSE(t.HasShape(Shape({6, 4})));
  EXPECT_TRUE(t.HasShape(Shape({2, 3, 4})));
}

TEST(Layouts, NamesPermutationsAndShapesInLayouts) {
  EXPECT_STREQ(NTensor::GetTensorLayoutName(17), "NCHWc16");
  EXPECT_STREQ(NTensor::GetTensorLayoutName(25), "Invalid");
  EXPECT_STREQ(NTensor::GetTensorLayoutName(-1), "Invalid");
  EXPECT_EQ(NTensor::GetTensorLayoutNames({9, 10, 17}), "NCHW,NHWC,NCHWc16");
  EXPECT_EQ(NTensor::GetTensorLayoutNames({25}), "Invalid");
  EXPECT_EQ(NTensor::GetTensorLayoutNames({}), NTensor::GetTensorLayoutName(0));
  // Each entry names the source axis that an output axis reads: 9 to 10 ends in 1 because the last
  // axis of NHWC takes C from axis 1 of NCHW.
  struct PermRow {
    int from, to;
    std::vector<int32_t> perm;  // empty: refused
  } perms[] = {{9, 10, {0, 2, 3, 1}}, {10, 9, {0, 3, 1, 2}}, {22, 21, {0, 4, 1, 2, 3}}, {9, 9, {0, 1, 2, 3}},
               {12, 9, {0, 1, 2, 3}}, {9, 16, {}}, {11, 9, {}}, {4, 9, {}}, {9, 21, {}}, {0, 9, {}}};
  for (const auto& r : perms) {
    // The 42 is a marker: finding it again after a refusal proves that the output was not touched.
    std::vector<int32_t> perm = {42};
    const bool ok = NTensor::GetLayoutPermutation(perm, r.from, r.to);
    EXPECT_EQ(ok, !r.perm.empty()) << r.from << "->" << r.to;
    EXPECT_EQ(perm, ok ? r.perm : std::vector<int32_t>{42}) << r.from << "->" << r.to;
  }
  // Three channels round up to one whole block, so C becomes 1 and the block size is appended as a
  // fifth axis. Kind 16 brings its own size of 8 and accepts block 0, while kind 14 takes the size
  // from the argument and refuses 0.
  struct ShapeRow {
    NTensor::TensorShape in;
    int to, from, block;
    std::vector<int32_t> out;  // empty: refused
  } shapes[] = {{Shape({1, 3, 224, 224}), 10, 9, 0, {1, 224, 224, 3}},
                {Shape({1, 3, 224, 224}), 16, 9, 0, {1, 1, 224, 224, 8}},
                {Shape({1, 3, 224, 224}), 14, 9, 16, {1, 1, 224, 224, 16}},
                {Shape({1, 3, 224, 224}), 14, 9, 0, {}},
                {Shape({1, 224, 224, 3}), 9, 10, 0, {1, 3, 224, 224}},
                {Shape({1, 3, 2, 4, 4}), 9, 21, 0, {}},
                {Shape({1, 3, 4, 4}), 18, 9, 0, {}},
                {Shape({1, 3, 4, 4}), 0, 9, 0, {1, 3, 4, 4}}};
  for (const auto& r : shapes) {
    NTensor::TensorShape out;
    const bool ok = NTensor::TensorParamsInLayout(out, r.in, r.to, r.from, r.block);
    EXPECT_EQ(ok, !r.out.empty()) << r.from << "->" << r.to;
    // The sizes are read only on success, as a refused call may leave stale ones behind.
    if (ok) {
      EXPECT_EQ(std::vector<int32_t>(out.mData, out.mData + out.mSize), r.out);
    }
  }
}

TEST(Layouts, PermutedAndStridedCopies) {
  std::vector<float> src(24);
  std::iota(src.begin(), src.end(), 0.0f);
  std::vector<float> dst(24);
  const int32_t sizes[] = {2, 3, 4}, perm[] = {0, 2, 1};
  ASSERT_TRUE(NTensor::PermuteCopy(dst.data(), src.data(), 3, sizes, perm));
  // Destination 2x4x3: element (0, 1, 2) is source (0, 2, 1).
  EXPECT_EQ(dst[0 * 12 + 1 * 3 + 2], src[0 * 12 + 2 * 4 + 1]);
  // Axis 0 appears twice and axis 2 is missing, so this is not a permutation.
  const int32_t dup[] = {0, 0, 1};
  EXPECT_FALSE(NTensor::PermuteCopy(dst.data(), src.data(), 3, sizes, dup));

  // A 2x2 view with strides 3, 1 read transposed: offsets 0, 3, 1, 4.
  const int32_t vs[] = {2, 2}, vstrides[] = {3, 1}, t[] = {1, 0};
  ASSERT_TRUE(NTensor::PermuteCopyStrided(dst.data(), src.data(), 2, vs, vstrides, t));
  EXPECT_EQ(std::vector<float>(dst.begin(), dst.begin() + 4), (std::vector<float>{0, 3, 1, 4}));
  const int32_t zero1[] = {0, 1}, zs[] = {1, 2}, id[] = {0, 1};
  EXPECT_TRUE(NTensor::PermuteCopyStrided(dst.data(), src.data(), 2, zs, zero1, id));  // zero stride on size 1
  // With two rows, a zero stride would make both read the same elements, and the call must report
  // false.
  const int32_t zs2[] = {2, 2};
  EXPECT_FALSE(NTensor::PermuteCopyStrided(dst.data(), src.data(), 2, zs2, zero1, id));

  // The count of 2^32 must be refused before copying, since both buffers hold just 24 elements.
  const int32_t big[] = {65536, 65536};
  EXPECT_FALSE(NTensor::CopyDense(dst.data(), src.data(), 2, big));
  // The same view in its own axis order reads offsets 0, 1, 3, 4, skipping the gap at 2.
  ASSERT_TRUE(NTensor::CopyStrided(dst.data(), src.data(), 2, vs, vstrides));
  EXPECT_EQ(std::vector<float>(dst.begin(), dst.begin() + 4), (std::vector<float>{0, 1, 3, 4}));
}

TEST(Layouts, BlockedConversionsPadWithZeros) {
  // Source values start at 1 and the destination at -1, so real data, zero padding and slots that
  // were never written can be told apart.
  std::vector<float> src(12);
  std::iota(src.begin(), src.end(), 1.0f);
  std::vector<float> blocked(32, -1.0f), back(12);
  ASSERT_TRUE(NTensor::NCHWToNCHWcB(8, blocked.data(), src.data(), 1, 3, 2, 2));
  // p is the pixel h * 2 + w and l the channel slot within the block. For p = 1 and l = 2,
  // blocked[10] must equal src[9], which is 10; slots 3 to 7 are padding.
  for (int p = 0; p < 4; ++p)
    for (int l = 0; l < 8; ++l) EXPECT_EQ(blocked[p * 8 + l], l < 3 ? src[l * 4 + p] : 0.0f);
  ASSERT_TRUE(NTensor::NCHWcBToNCHW(8, back.data(), blocked.data(), 1, 3, 2, 2));
  EXPECT_EQ(back, src);

  // Six images and five channels each round up to 8, giving 8 * 8 = 64 slots: 30 real values and
  // 34 zeros. The counts check the padding, not where each value lands.
  std::vector<float> s30(30, 1.0f), t64(64, -1.0f);
  ASSERT_TRUE(NTensor::NCHWToNCHWcXnY(4, 4, t64.data(), s30.data(), 6, 5, 1, 1));
  EXPECT_EQ(std::count(t64.begin(), t64.end(), 1.0f), 30);
  EXPECT_EQ(std::count(t64.begin(), t64.end(), 0.0f), 34);

  // Twelve elements of 8 bytes, with every byte distinct so that a misplaced one shows. A width of
  // 3 is refused because it is not a power of two.
  std::vector<uint8_t> bytes(8 * 12), out(8 * 12);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  EXPECT_FALSE(NTensor::NCHWToNHWCBytes(out.data(), bytes.data(), 1, 3, 2, 2, 3));
  ASSERT_TRUE(NTensor::NCHWToNHWCBytes(out.data(), bytes.data(), 1, 3, 2, 2, 8));
  EXPECT_EQ(std::memcmp(out.data() + 8, bytes.data() + 4 * 8, 8), 0);  // (h0,w0,c1) <- (c1,h0,w0)
  std::vector<uint8_t> round(bytes.size());
  // The sizes are now passed in the order N, H, W, C, matching the layout being read.
  ASSERT_TRUE(NTensor::NHWCToNCHWBytes(round.data(), out.data(), 1, 2, 2, 3, 8));
  EXPECT_EQ(round, bytes);
}

TEST(Layouts, PermuteTensorReordersIntoNewStorage) {
  CpuTensor in = Make({2, 3, 4, 5});
  ASSERT_TRUE(CreateT(in));
  std::iota(in.Data(), in.Data() + 120, 0.0f);
  CpuTensor out;
  const int32_t perm[] = {2, 3, 1, 0};
  ASSERT_TRUE(NTensor::PermuteTensor(out, in, perm, NDevice::GetCPUDevice(), {}));
  EXPECT_TRUE(out.HasShape(Shape({4, 5, 3, 2})));
  // out(k, l, j, i) == in(i, j, k, l)
  EXPECT_EQ(out.Data()[((3 * 5 + 4) * 3 + 2) * 2 + 1], in.Data()[((1 * 3 + 2) * 4 + 3) * 5 + 4]);
  EXPECT_FALSE(NTensor::PermuteTensor(out, in, nullptr, NDevice::GetCPUDevice(), {}));
  EXPECT_FALSE(NTensor::PermuteTensor(out, CpuTensor(), perm, NDevice::GetCPUDevice(), {}));
  // Axis 1 is repeated and axis 0 is missing.
  const int32_t bad[] = {2, 3, 1, 1};
  EXPECT_FALSE(NTensor::PermuteTensor(out, in, bad, NDevice::GetCPUDevice(), {}));
}

}  // namespace
}  // namespace velk::testing
