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

#include <elf.h>

#include <cstring>
#include <vector>

#include "crashreporter/FenlowStackCollector.h"
#include "crashreporter/internal/SignalSafe.h"
#include "crashreporter/internal/ThreadCaptureEngine.h"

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
  // The collector looks up the 16-byte-aligned address at or below a frame; 16 bytes in, that stays inside the
  // function wherever the linker put it (functions are not always 16-byte aligned in the sanitizer build).
  const auto own = reinterpret_cast<std::uintptr_t>(&parkedInWaiter) + 16;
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

namespace {

// Frame records laid out as a stack holds them: record k at words [2k, 2k + 1] = (address of record k + 1, return
// address k + 1). The last record's saved frame pointer is 0.
struct FakeStack {
  explicit FakeStack(int records) : words(2 * static_cast<std::size_t>(records)) {
    for (int k = 0; k < records; ++k) {
      words[2 * k] = k + 1 < records ? reinterpret_cast<std::uintptr_t>(&words[2 * (k + 1)]) : 0;
      words[2 * k + 1] = 0x1000 + static_cast<std::uintptr_t>(k);
    }
  }
  std::uintptr_t top() const { return reinterpret_cast<std::uintptr_t>(words.data()); }
  std::vector<std::uintptr_t> words;
};

TEST(FenlowStackWalk, FramePointerWalkIsCutAtTheFrameLimitAndStopsAtZero) {
  fenlow::sigsafe::prepareSafeRead();
  using fenlow::capture::kMaxFrames;
  std::vector<std::uintptr_t> out(kMaxFrames + 8, 0);

  // A chain deeper than the limit gives exactly the limit: the ip and the first 255 return addresses.
  const FakeStack deep(300);
  ASSERT_EQ(fenlow::capture::walkFramePointers(0xABC, deep.top(), out.data(), kMaxFrames), kMaxFrames);
  EXPECT_EQ(out[0], 0xABCu);
  EXPECT_EQ(out[1], 0x1000u);
  EXPECT_EQ(out[kMaxFrames - 1], 0x1000u + kMaxFrames - 2);
  EXPECT_EQ(out[kMaxFrames], 0u) << "nothing is written past the limit";

  // A short chain ends where its last record's saved frame pointer is 0.
  const FakeStack shallow(3);
  EXPECT_EQ(fenlow::capture::walkFramePointers(0xABC, shallow.top(), out.data(), kMaxFrames), 4);
  // A zero frame pointer reads no memory: the stack is the instruction pointer alone; no ip, no stack.
  EXPECT_EQ(fenlow::capture::walkFramePointers(0xABC, 0, out.data(), kMaxFrames), 1);
  EXPECT_EQ(fenlow::capture::walkFramePointers(0, deep.top(), out.data(), kMaxFrames), 0);
  // A record pointing down the stack (a loop or garbage) ends the walk after its return address.
  FakeStack looping(4);
  looping.words[2] = looping.top();
  EXPECT_EQ(fenlow::capture::walkFramePointers(0xABC, looping.top(), out.data(), kMaxFrames), 3);

  // A captured slot never yields more frames than the limit, whatever its count says.
  auto slot = std::make_unique<fenlow::capture::ThreadSlot>();
  std::memset(slot.get(), 0, sizeof *slot);
  slot->captured = true;
  slot->frameCount = kMaxFrames + 40;
  const auto self = reinterpret_cast<std::uintptr_t>(&parkedInWaiter);
  for (auto& f : slot->frames) f = self;
  const auto thread = FenlowStackCollector::sharedInstance().threadFromSlot(*slot);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->threadStacks.size(), static_cast<std::size_t>(kMaxFrames));
}

// A minimal in-memory ELF image: the header, a loadable code segment and, when asked, a GNU build-id note.
struct FakeImage {
  explicit FakeImage(bool withBuildId) {
    bytes.assign(512, 0);
    auto* eh = reinterpret_cast<Elf64_Ehdr*>(bytes.data());
    std::memcpy(eh->e_ident, ELFMAG, SELFMAG);
    eh->e_ident[EI_CLASS] = ELFCLASS64;
    eh->e_ident[EI_DATA] = ELFDATA2LSB;
    eh->e_ident[EI_VERSION] = EV_CURRENT;
    eh->e_type = ET_DYN;
    eh->e_machine = EM_X86_64;
    eh->e_phoff = sizeof(Elf64_Ehdr);
    eh->e_phentsize = sizeof(Elf64_Phdr);
    eh->e_phnum = withBuildId ? 2 : 1;
    auto* ph = reinterpret_cast<Elf64_Phdr*>(bytes.data() + eh->e_phoff);
    ph[0].p_type = PT_LOAD;
    ph[0].p_flags = PF_R | PF_X;
    ph[0].p_memsz = ph[0].p_filesz = 0x2000;
    if (withBuildId) {
      const std::size_t noteAt = 256;
      ph[1].p_type = PT_NOTE;
      ph[1].p_offset = ph[1].p_vaddr = noteAt;
      ph[1].p_memsz = ph[1].p_filesz = sizeof(Elf64_Nhdr) + 4 + 20;
      Elf64_Nhdr nh{4, 20, NT_GNU_BUILD_ID};
      std::memcpy(bytes.data() + noteAt, &nh, sizeof nh);
      std::memcpy(bytes.data() + noteAt + sizeof nh, "GNU", 4);
      for (int i = 0; i < 20; ++i) bytes[noteAt + sizeof nh + 4 + i] = static_cast<std::uint8_t>(0xA0 + i);
    }
  }
  std::uintptr_t header() const { return reinterpret_cast<std::uintptr_t>(bytes.data()); }
  std::vector<std::uint8_t> bytes;
};

TEST(FenlowBinaryImages, AnImageWithoutABuildIdIsLeftOut) {
  fenlow::sigsafe::prepareSafeRead();
  FenlowMachImageInfo info;
  const FakeImage identified(true);
  ASSERT_TRUE(FenlowBinaryImageCollector::GetImageInfo(identified.header(), "/opt/x/libwith.so", info));
  EXPECT_EQ(info.uuid, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");  // the first 16 bytes of the build id
  EXPECT_EQ(info.sname, "libwith.so");
  EXPECT_EQ(info.size, 0x2000u);
  EXPECT_EQ(info.cpu, "x86_64");

  FenlowMachImageInfo anonymous;
  const FakeImage unidentified(false);
  EXPECT_FALSE(FenlowBinaryImageCollector::GetImageInfo(unidentified.header(), "/opt/x/libwithout.so", anonymous));
  EXPECT_TRUE(anonymous.uuid.empty());
  // Every image of the process's own list has one.
  for (const auto& image : FenlowBinaryImageCollector::collectBinaryImages()) EXPECT_EQ(image.uuid.size(), 32u) << image.name;
}

}  // namespace
