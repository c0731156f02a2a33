#include "crashreporter/FenlowThreadCapture.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "crashreporter/FenlowStackCollector.h"

namespace {

std::mutex gMu;
std::condition_variable gCv;
bool gRelease = false;
std::atomic<int> gParked{0};

__attribute__((noinline)) void parkedInWaiter() {
  std::unique_lock<std::mutex> lock(gMu);
  ++gParked;
  gCv.wait(lock, [] { return gRelease; });
  asm volatile("" ::: "memory");  // keeps the frame from becoming a tail call
}

bool hasFrameIn(const FenlowCapturedThread& t, void (*fn)()) {
  const auto start = reinterpret_cast<std::uintptr_t>(fn);
  for (auto f : t.frames)
    if (f >= start && f < start + 512) return true;
  return false;
}

struct ParkedThreads {
  explicit ParkedThreads(int n, bool blockCapture = false) {
    gRelease = false;
    gParked = 0;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([i, blockCapture] {
        pthread_setname_np(pthread_self(), ("parked-" + std::to_string(i)).c_str());
        if (blockCapture) {
          sigset_t all;
          sigfillset(&all);
          pthread_sigmask(SIG_BLOCK, &all, nullptr);
        }
        parkedInWaiter();
      });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gParked.load() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  ~ParkedThreads() {
    {
      std::lock_guard<std::mutex> lock(gMu);
      gRelease = true;
    }
    gCv.notify_all();
    for (auto& t : threads) t.join();
  }
  std::vector<std::thread> threads;
};

TEST(FenlowThreadCapture, CapturesEveryThreadWithItsNameRegistersAndStack) {
  ParkedThreads parked(3);
  const auto threads = FenlowThreadCapture::captureAllThreads();
  int found = 0;
  bool sawCurrent = false;
  for (const auto& t : threads) {
    if (t.isCurrent) {
      sawCurrent = true;
      EXPECT_TRUE(t.captured);
      EXPECT_FALSE(t.frames.empty());
    }
    if (t.name.rfind("parked-", 0) != 0) continue;
    ++found;
    EXPECT_TRUE(t.captured) << t.name;
    EXPECT_TRUE(t.hasRegisters) << t.name;
    EXPECT_NE(t.registers.rsp, 0u);
    EXPECT_TRUE(hasFrameIn(t, parkedInWaiter)) << t.name << " frames: " << t.frames.size();
  }
  EXPECT_EQ(found, 3);
  EXPECT_TRUE(sawCurrent);
  const std::string report = FenlowThreadCapture::formatReport(threads, 0);
  EXPECT_NE(report.find("Thread 0 Blocked: "), std::string::npos);
  EXPECT_NE(report.find("Name: parked-1"), std::string::npos);
  EXPECT_NE(report.find("libc.so.6"), std::string::npos);  // waits end in the C library
}

TEST(FenlowThreadCapture, AThreadThatCannotAnswerIsListedWithoutAStack) {
  ParkedThreads parked(1, /*blockCapture=*/true);
  const auto start = std::chrono::steady_clock::now();
  const auto threads = FenlowThreadCapture::captureAllThreads(100);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  bool seen = false;
  for (const auto& t : threads) {
    if (t.name != "parked-0") continue;
    seen = true;
    EXPECT_FALSE(t.captured);
    EXPECT_TRUE(t.frames.empty());
  }
  EXPECT_TRUE(seen);
}

TEST(FenlowStackCollector, ResolvesFramesAgainstImagesAndDropsStrangers) {
  auto& images = FenlowBinaryImageCollector::sharedInstance();
  images.loadBinarys();
  const auto list = images.getAllBinarys();
  ASSERT_TRUE(list);
  ASSERT_FALSE(list->empty());
  const auto& self = list->front();  // the executable comes first
  EXPECT_EQ(self.uuid.size(), 32u);
  EXPECT_EQ(self.cpu, "x86_64");
  bool sawLibc = false;
  for (const auto& img : *list) sawLibc |= img.sname == "libc.so.6";
  EXPECT_TRUE(sawLibc);

  // The end of an image's code is still inside it; an address outside every image gives no frame, and the
  // frame after it keeps its own position.
  auto& c = FenlowStackCollector::sharedInstance();
  const std::uintptr_t inside = reinterpret_cast<std::uintptr_t>(&parkedInWaiter);
  const auto frames = c.createAddrInfos({inside, 0x10, inside + 16});
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]->index, 0);
  EXPECT_EQ(frames[1]->index, 2);
  EXPECT_EQ(frames[0]->moduleName, self.sname);
  EXPECT_TRUE(FenlowBinaryImageCollector::getImageByAddr(*list, self.base + self.size));
  // A frame met again in another list gets that list's position, not the first one.
  const auto again = c.createAddrInfos({0x20, 0x30, inside});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]->index, 2);

  FenlowCrashAddrInfo longName;
  longName.moduleName = std::string(40, 'm');
  longName.addr = 0x1234;
  longName.lineStr = "sym";
  EXPECT_EQ(longName.getFullStackLine(), "0  " + std::string(40, 'm') + " 0x0000000000001234 sym");
}

}  // namespace

namespace {

TEST(FenlowStackCollector, SymbolicatesOwnFramesOnlyWhenAskedToAndOthersAlways) {
  auto& c = FenlowStackCollector::sharedInstance();
  FenlowBinaryImageCollector::sharedInstance().loadBinarys();
  const auto images = FenlowBinaryImageCollector::sharedInstance().getAllBinarys().value_or(
      std::vector<FenlowMachImageInfo>());
  ASSERT_FALSE(images.empty());
  const std::string self = images.front().sname;
  const auto own = reinterpret_cast<std::uintptr_t>(&parkedInWaiter) + 4;
  const auto libc = reinterpret_cast<std::uintptr_t>(&::getpid) + 4;
  struct Row {
    bool needSymbol;
    bool ownHasSymbol;
  };
  for (const Row row : {Row{true, true}, Row{false, false}}) {
    c.setProcName(self);
    c.setNeedSymbol(row.needSymbol);
    const auto frames = c.createAddrInfos({own, libc});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->lineStr.find("parkedInWaiter") != std::string::npos, row.ownHasSymbol) << frames[0]->lineStr;
    EXPECT_EQ(frames[0]->lineStr.rfind("0x", 0) == 0, !row.ownHasSymbol) << frames[0]->lineStr;
    EXPECT_NE(frames[1]->lineStr.find("getpid"), std::string::npos) << frames[1]->lineStr;
  }
  c.setNeedSymbol(true);
  c.setProcName("");
}

}  // namespace
