#include "platform/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform::audio {
namespace {

TEST(AudioOutputQueueTest, PlaysEnqueuedBuffersInOrderAndHandsEachBackForRefill) {
  auto owned = std::make_unique<NullAudioSink>(/*manualClock=*/true);
  NullAudioSink* sink = owned.get();
  ASSERT_TRUE(sink->open(PcmFormat{}, nullptr));
  std::atomic<int> refills{0};
  AudioOutputQueue queue(std::move(owned), [&](AudioOutputQueue& q, AudioOutputQueue::Buffer& buffer) {
    int n = refills.fetch_add(1) + 1;
    std::fill(buffer.data.begin(), buffer.data.end(), static_cast<std::uint8_t>(100 + n));
    q.enqueue(&buffer);
  });
  std::vector<AudioOutputQueue::Buffer*> buffers;
  for (int i = 0; i < 3; ++i) {
    auto* b = queue.allocateBuffer(8);
    std::fill(b->data.begin(), b->data.end(), static_cast<std::uint8_t>(i + 1));
    b->byteSize = 8;
    queue.enqueue(b);
  }
  queue.start();
  ASSERT_TRUE(sink->waitForWrites(1));
  sink->advance(8 * 4);  // three initial buffers, then the first refilled one
  ASSERT_TRUE(sink->waitForWrites(5));
  auto writes = sink->writes();
  EXPECT_EQ(writes[0][0], 1);
  EXPECT_EQ(writes[1][0], 2);
  EXPECT_EQ(writes[2][0], 3);
  EXPECT_EQ(writes[3][0], 101);  // the first buffer, refilled after it played
  EXPECT_EQ(writes[4][0], 102);
  queue.stop();  // returns although the last write is still waiting for the clock
  EXPECT_FALSE(sink->isOpen());
}

TEST(AudioOutputQueueTest, VolumeScalesThePlayedSamplesOnly) {
  auto owned = std::make_unique<NullAudioSink>(true);
  NullAudioSink* sink = owned.get();
  ASSERT_TRUE(sink->open(PcmFormat{}, nullptr));
  AudioOutputQueue queue(std::move(owned), [](AudioOutputQueue&, AudioOutputQueue::Buffer&) {});
  auto* b = queue.allocateBuffer(4);
  const std::int16_t samples[2] = {1000, -2000};
  std::memcpy(b->data.data(), samples, 4);
  b->byteSize = 4;
  queue.setVolume(0.5f);
  queue.enqueue(b);
  queue.start();
  ASSERT_TRUE(sink->waitForWrites(1));
  std::int16_t played[2];
  std::memcpy(played, sink->writes()[0].data(), 4);
  EXPECT_EQ(played[0], 500);
  EXPECT_EQ(played[1], -1000);
  std::int16_t kept[2];
  std::memcpy(kept, b->data.data(), 4);
  EXPECT_EQ(kept[0], 1000);
  queue.stop();
}

TEST(AudioSinkTest, ChoiceFromTheEnvironmentGivesTheSilentSink) {
  // The test runs with HALCYRA_AUDIO=null, as headless runs of the program do.
  std::string error;
  auto sink = openDefaultSink(PcmFormat{}, &error);
  ASSERT_NE(sink, nullptr) << error;
  EXPECT_STREQ(sink->name(), "null");
  sink->close();
}

}  // namespace
}  // namespace platform::audio
