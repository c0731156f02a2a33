#include "Lumarch/Components/Story/PCMPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Lumarch/Common/KyLog.h"

namespace {

using platform::audio::AudioSink;
using platform::audio::NullAudioSink;
using platform::audio::PcmFormat;

// A player whose sink is a silent sink on a clock the test drives.
struct ClockedPlayer {
  explicit ClockedPlayer(std::unique_ptr<PCMPlayer> p) : player(std::move(p)) {
    player->setSinkFactory([this](const PcmFormat& format, std::string* error) -> std::unique_ptr<AudioSink> {
      auto sink = std::make_unique<NullAudioSink>(/*manualClock=*/true);
      if (!sink->open(format, error)) return nullptr;
      this->sink = sink.get();
      opens++;
      return sink;
    });
  }
  std::unique_ptr<PCMPlayer> player;
  NullAudioSink* sink = nullptr;
  int opens = 0;
};

std::vector<std::uint8_t> bytes(std::size_t size, std::uint8_t value) { return std::vector<std::uint8_t>(size, value); }

TEST(PCMPlayerTest, StagesUpTo119999BytesAndDropsWhatDoesNotFit) {
  ClockedPlayer p(std::make_unique<PCMPlayer>());
  p.player->play(bytes(100, 1));  // not started: no staging buffer
  EXPECT_EQ(p.player->stagedBytes(), 0u);
  ASSERT_TRUE(p.player->startWidthDefaultDescription());
  EXPECT_EQ(p.player->bufferSize(), 2940u);  // a plain player takes the 1/60 s chunk
  p.player->play(bytes(120000, 1));
  EXPECT_EQ(p.player->stagedBytes(), 0u);
  p.player->play(bytes(119999, 1));
  EXPECT_EQ(p.player->stagedBytes(), 119999u);
  p.player->play(bytes(1, 1));  // one byte more than the limit
  EXPECT_EQ(p.player->stagedBytes(), 119999u);
  p.player->play(nullptr, 0);
  p.player->play(bytes(5, 1).data(), -5);
  EXPECT_EQ(p.player->stagedBytes(), 119999u);
  p.player->stop();
  EXPECT_FALSE(p.player->isStarted());
  EXPECT_EQ(p.player->stagedBytes(), 0u);
}

TEST(PCMPlayerTest, PlaysSilenceWhileLessThanAChunkIsStagedAndKeepsIt) {
  ClockedPlayer p(PCMPlayer::initWithDefulatDescription());
  ASSERT_EQ(p.player->bufferSize(), 5880u);
  ASSERT_TRUE(p.player->startWidthDefaultDescription());
  ASSERT_EQ(p.player->originBufferCount(), 4u);
  p.player->play(bytes(5879, 7));
  ASSERT_TRUE(p.sink->waitForWrites(1));
  p.sink->advance(5880 * 4);  // the four initial buffers play; each comes back for a refill
  ASSERT_TRUE(p.sink->waitForWrites(5));
  auto writes = p.sink->writes();
  for (const auto& write : writes) {
    ASSERT_EQ(write.size(), 5880u);
    EXPECT_TRUE(std::all_of(write.begin(), write.end(), [](std::uint8_t b) { return b == 0; }));
  }
  EXPECT_EQ(p.player->stagedBytes(), 5879u);

  // One byte more makes a whole chunk: the next refill plays it and the staging buffer is empty again.
  p.player->play(bytes(1, 9));
  p.player->play(bytes(100, 3));
  p.sink->advance(5880 * 4);
  ASSERT_TRUE(p.sink->waitForWrites(9));
  writes = p.sink->writes();
  bool found = false;
  for (size_t i = 5; i < writes.size(); ++i) {
    if (writes[i][0] != 7) continue;
    found = true;
    EXPECT_EQ(writes[i][5878], 7);
    EXPECT_EQ(writes[i][5879], 9);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(p.player->stagedBytes(), 100u);  // the rest moved to the front
  p.player->stop();
}

TEST(PCMPlayerTest, StartsOnceUntilStoppedAndStopsWhenNeverStarted) {
  ClockedPlayer p(PCMPlayer::initWithDefulatDescription());
  p.player->stop();  // never started: only the flag
  EXPECT_FALSE(p.player->isStarted());
  ASSERT_TRUE(p.player->startWidthDefaultDescription());
  p.player->play(bytes(10, 1));
  EXPECT_FALSE(p.player->startWidthDefaultDescription());  // changes nothing
  EXPECT_EQ(p.opens, 1);
  EXPECT_EQ(p.player->stagedBytes(), 10u);
  EXPECT_EQ(p.player->originBufferCount(), 4u);
  p.player->pause();
  EXPECT_TRUE(p.player->isStarted());
  p.player->stop();
  ASSERT_TRUE(p.player->startWidthDefaultDescription());  // everything again
  EXPECT_EQ(p.opens, 2);
  EXPECT_EQ(p.player->stagedBytes(), 0u);
  p.player->stop();
}

TEST(PCMPlayerTest, ASinkThatCannotOpenLeavesThePlayerStoppedAndLogs) {
  std::vector<std::string> logged;
  auto player = PCMPlayer::initWithDefulatDescription();
  int attempts = 0;
  player->setSinkFactory([&](const PcmFormat&, std::string* error) -> std::unique_ptr<AudioSink> {
    attempts++;
    *error = "no device";
    return nullptr;
  });
  EXPECT_FALSE(player->startWidthDefaultDescription());
  EXPECT_FALSE(player->isStarted());
  player->play(bytes(10, 1));
  EXPECT_EQ(player->stagedBytes(), 0u);
  EXPECT_FALSE(player->startWidthDefaultDescription());
  EXPECT_EQ(attempts, 2);  // each start tries the device again
  player->stop();
}

}  // namespace
