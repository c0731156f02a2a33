/*
 * Checks the blob layout helpers, the reference-counted pointer and the layer buffers. The layout
 * tests compare steps and float positions against hand-computed values, then undo the move and
 * expect the original data. The pointer tests use a type that counts its live instances, so a leak
 * or an early delete shows up as a wrong number.
 */
#include "kelvo/include/kvoblob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kelvo/include/shared_ptr.h"
#include "kelvo/memory_manager/layer_memory_buffer.h"

namespace kelvo {
namespace {

TEST(Blob, AlignedStepRule) {
  struct Row {
    // A 7x7 plane takes 196 bytes, so its step is 208; 3x3 takes 36 and gets 48; 4x4 takes 64,
    // already a multiple of 16, hence -1.
    int c, h, w, step;
  } rows[] = {{1, 7, 7, -1}, {3, 7, 7, 208}, {3, 4, 4, -1}, {2, 3, 3, 48}};
  for (const auto& r : rows) {
    kvo_blob<float> b;
    b.set_shape(1, r.c, r.h, r.w);
    EXPECT_EQ(aligned_channel_step(b), r.step) << r.c << "x" << r.h << "x" << r.w;
  }
  kvo_blob<float> empty;
  empty.set_shape(1, 3, 0, 4);
  EXPECT_EQ(empty.count(), 0);
}

TEST(Blob, AlignAndUnalignMovePlanesWithoutLoss) {
  // Three 3x3 planes: 36 bytes each, aligned to 48.
  std::vector<float> storage(3 * 12, -1.0f);
  for (int i = 0; i < 27; ++i) storage[static_cast<size_t>(i)] = static_cast<float>(i);
  kvo_blob<float> b;
  b.set_shape(1, 3, 3, 3);
  b.data_ = storage.data();
  align_data_by_channel(&b);
  EXPECT_EQ(b.channel_step_in_bytes_, 48);
  EXPECT_EQ(storage[12], 9.0f) << "plane 1 at byte 48";
  EXPECT_EQ(storage[24], 18.0f) << "plane 2 at byte 96";
  // Value 26 is the last of plane 2; two planes before it each gained 3 floats of padding, so it
  // moves 6 places.
  EXPECT_EQ(storage[26 + 6], 26.0f);
  align_data_by_channel(&b);  // already aligned: nothing moves
  EXPECT_EQ(storage[12], 9.0f);
  unalign_data_by_channel(&b);
  EXPECT_EQ(b.channel_step_in_bytes_, -1);
  for (int i = 0; i < 27; ++i) EXPECT_EQ(storage[static_cast<size_t>(i)], static_cast<float>(i));
}

struct Counted {
  static int alive;
  Counted() { ++alive; }
  ~Counted() { --alive; }
};
int Counted::alive = 0;

// Out of line: inlined into the test body, g++ 12 cannot see that a count that went 2 -> 1 was not freed.
[[gnu::noinline]] int64_t count_of(const shared_ptr<Counted>& p) { return p.use_count(); }

TEST(SharedPtr, CountsReleasesAndNullHasNoCount) {
  {
    shared_ptr<Counted> a(new Counted());
    EXPECT_EQ(count_of(a), 1);
    {
      shared_ptr<Counted> b = a;
      EXPECT_EQ(count_of(a), 2);
    }
    EXPECT_EQ(count_of(a), 1);
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
  {
    shared_ptr<Counted> arr(new Counted[3], true);
    EXPECT_EQ(Counted::alive, 3);
    shared_ptr<Counted> copy;
    copy = arr;
    // The copy now holds the sole reference, and the array flag travelled with the assignment, so
    // its destructor runs delete[] on all three.
    arr.reset();
    EXPECT_EQ(Counted::alive, 3);
  }
  EXPECT_EQ(Counted::alive, 0);
  shared_ptr<Counted> none(nullptr);
  EXPECT_EQ(none.pn.count, nullptr);
  shared_ptr<Counted> none2 = none;
  EXPECT_EQ(none2.use_count(), 0);
  // The release routine clears the count field in every case.
  shared_ptr<Counted> one(new Counted());
  // Copying the bare count struct adds no reference, so the count stays 1. Emptying both fields of
  // the pointer then leaves its destructor nothing to release, and the explicit call below does
  // the only delete.
  shared_count pn = one.pn;
  one.pn.count = nullptr;
  Counted* px = one.px;
  one.px = nullptr;
  shared_ptr<Counted>::release(&pn, px, false);
  EXPECT_EQ(pn.count, nullptr);
  EXPECT_EQ(Counted::alive, 0);
}

TEST(LayerMemory, BuffersAreSizedAndFilled) {
  LayerMemoryBuffer<float> none(layer_memory_need{0, 0, 0});
  EXPECT_EQ(none.scratch, nullptr);
  EXPECT_EQ(none.ones, nullptr);
  EXPECT_EQ(none.zeros, nullptr);
  LayerMemoryBuffer<float> some(layer_memory_need{40, 6, 12});
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(some.ones, nullptr);
  EXPECT_EQ(some.ones[0], 1.0f);
  EXPECT_EQ(some.ones_bytes, 6u);
  EXPECT_EQ(some.zeros[2], 0.0f);
  SharedBlob<float> blob(1, 2, 3, 4);
  EXPECT_EQ(blob.count(), 24);
  EXPECT_TRUE(blob.data.is_array());
}

}  // namespace
}  // namespace kelvo
