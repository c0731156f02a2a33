/*
 * Drives the compute API from device to committed command buffer and checks the bytes left in the
 * buffers. The kernels are small functions whose output shows which grid positions ran and which
 * binding they saw. Since commit() finishes the work before it returns, the results are read
 * straight afterwards through contents().
 */
#include "platform/compute/Compute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace platform::compute {
namespace {

// Writes each thread's linear grid position into its slot of buffer 0, so the test sees every position once.
void record_positions(const KernelContext& ctx, Size3 p) {
  auto* out = ctx.buffer<uint32_t>(0);
  // x varies fastest, then y, then z: in a 2 x 2 x 10 grid, position (1, 1, 2) is (2 * 2 + 1) * 2
  // + 1 = 11, so slot 11 gets 12.
  const uint64_t i = (p.z * ctx.threadsPerGrid.y + p.y) * ctx.threadsPerGrid.x + p.x;
  // Adds instead of assigning, so a position run twice leaves double the expected value and fails
  // the test.
  if (i < ctx.count<uint32_t>(0)) out[i] += static_cast<uint32_t>(i + 1);
}

TEST(Compute, DispatchRunsTheKernelOncePerGridPosition) {
  auto device = Device::createSystemDefault();
  Library lib;
  lib.add("record", record_positions);
  std::optional<Error> err;
  auto pipeline = device->newComputePipelineState(lib.newFunction("record"), &err);
  ASSERT_TRUE(pipeline);
  // The grids hold 24, 40 and 0 positions; the last has no groups along x, and its commit must
  // still complete.
  struct Case {
    Size3 groups, threads;
  } cases[] = {{{3, 2, 1}, {4, 1, 1}}, {{1, 1, 5}, {2, 2, 2}}, {{0, 4, 1}, {8, 1, 1}}};
  for (const auto& c : cases) {
    const uint64_t n = c.groups.volume() * c.threads.volume();
    // At least one element, because v[0] is read below even for the empty grid.
    auto buf = device->newBuffer(std::max<uint64_t>(n, 1) * 4);
    auto cb = device->newCommandQueue()->commandBuffer();
    auto* enc = cb->computeCommandEncoder();
    enc->setComputePipelineState(pipeline);
    enc->setBuffer(buf, 0, 0);
    enc->dispatchThreadgroups(c.groups, c.threads);
    enc->endEncoding();
    EXPECT_EQ(cb->status(), CommandBuffer::Status::NotEnqueued);
    auto* v = static_cast<uint32_t*>(buf->contents());
    EXPECT_EQ(v[0], 0u) << "nothing runs before commit";
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->status(), CommandBuffer::Status::Completed);
    for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(v[i], i + 1) << "position " << i;
  }
}

TEST(Compute, BindingsAreTakenAtDispatchAndOffsetsApply) {
  auto device = Device::createSystemDefault();
  Library lib;
  lib.add("fill", [](const KernelContext& ctx, Size3 p) {
    auto* out = ctx.buffer<float>(0);
    if (p.x < ctx.count<float>(0)) out[p.x] = 7.0f;
  });
  auto pipeline = device->newComputePipelineState(lib.newFunction("fill"), nullptr);
  auto a = device->newBuffer(4 * sizeof(float)), b = device->newBuffer(4 * sizeof(float));
  auto cb = device->newCommandQueue()->commandBuffer();
  auto* enc = cb->computeCommandEncoder();
  enc->setComputePipelineState(pipeline);
  enc->setBuffer(a, 2 * sizeof(float), 0);
  // Offset 8 in a 16-byte buffer leaves two floats, so threads 0 and 1 write a[2] and a[3] and the
  // other six write nothing.
  enc->dispatchThreadgroups({8, 1, 1}, {1, 1, 1});  // more threads than elements: the kernel bounds itself
  // Rebinds index 0 with no further dispatch, so b must stay zero.
  enc->setBuffer(b, 0, 0);
  enc->endEncoding();
  cb->commit();
  auto* av = static_cast<float*>(a->contents());
  auto* bv = static_cast<float*>(b->contents());
  EXPECT_EQ(av[0], 0.0f);
  EXPECT_EQ(av[1], 0.0f);
  EXPECT_EQ(av[2], 7.0f);
  EXPECT_EQ(av[3], 7.0f);
  EXPECT_EQ(bv[0], 0.0f) << "a binding changed after the dispatch does not reach it";
}

TEST(Compute, LibraryResolvesFamiliesAndReportsMissingFunctions) {
  Library lib;
  lib.addResolver([](const std::string& name) -> std::optional<KernelFn> {
    // Returning nullopt passes the name on; with no other resolver, "missing" ends as a null
    // function.
    if (name.rfind("scale_", 0) != 0) return std::nullopt;
    const float k = std::stof(name.substr(6));
    return KernelFn([k](const KernelContext& ctx, Size3 p) { ctx.buffer<float>(0)[p.x] *= k; });
  });
  EXPECT_TRUE(lib.newFunction("scale_3"));
  EXPECT_FALSE(lib.newFunction("missing"));
  auto device = Device::createSystemDefault();
  std::optional<Error> err;
  EXPECT_FALSE(device->newComputePipelineState(lib.newFunction("missing"), &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->domain, kErrorDomain);
}

TEST(Compute, BlitCopiesATextureRegionAndRefusesOneOutside) {
  auto device = Device::createSystemDefault();
  auto tex = std::make_shared<Texture>(3, 2);
  const unsigned char px[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  ASSERT_TRUE(tex->replaceRegion(0, 0, 3, 2, px, 12));
  // Columns 2 and 3 are asked of a texture 3 wide. The stride of 12 covers the 8 bytes needed, so
  // the region alone causes the refusal.
  EXPECT_FALSE(tex->replaceRegion(2, 0, 2, 1, px, 12));
  auto buf = device->newBuffer(24);
  auto cb = device->newCommandQueue()->commandBuffer();
  auto* blit = cb->blitCommandEncoder();
  // Three pixels of 4 bytes make rows of 12, and two rows make an image of 24, which exactly fills
  // the buffer.
  blit->copyFromTexture(tex, 0, 0, {0, 0, 0}, {3, 2, 1}, buf, 0, 12, 24);
  blit->endEncoding();
  cb->commit();
  EXPECT_EQ(cb->status(), CommandBuffer::Status::Completed);
  EXPECT_EQ(std::memcmp(buf->contents(), px, 24), 0);

  auto small = device->newBuffer(10);
  auto cb2 = device->newCommandQueue()->commandBuffer();
  // The copy needs 24 bytes and the buffer has 10, so the command fails at commit and nothing is
  // written.
  cb2->blitCommandEncoder()->copyFromTexture(tex, 0, 0, {0, 0, 0}, {3, 2, 1}, small, 0, 12, 24);
  cb2->commit();
  EXPECT_EQ(cb2->status(), CommandBuffer::Status::Error);
  ASSERT_TRUE(cb2->error());
}

}  // namespace
}  // namespace platform::compute
