#include "crashreporter/internal/CrashState.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "crashreporter/internal/ElfImage.h"
#include "crashreporter/internal/RawCrashRecord.h"
#include "crashreporter/internal/SignalSafe.h"
#include "crashreporter/internal/ThreadCaptureEngine.h"

namespace fenlow::crashstate {
namespace {

std::mutex gSetMu;  // serialises the setters (never taken by the handler)

capture::Arena* gArena = nullptr;
char* gSlots[2] = {nullptr, nullptr};
std::atomic<std::uint32_t> gSlotLen[2] = {0, 0};
std::atomic<int> gActiveSlot{-1};
std::atomic<bool> gCrashing{false};

char gFolders[2][1024];
std::atomic<int> gActiveFolder{-1};

std::atomic<int> gLogFd{-1};
std::atomic<pid_t> gStopPid{0};

char gExcType[512];
char gExcReason[4096];
std::uintptr_t gExcFrames[capture::kMaxFrames];
std::atomic<int> gExcCount{0};
std::atomic<bool> gExcValid{false};

std::atomic<unsigned> gTicks[4] = {0, 0, 0, 0};

char gLogTail[kLogTailBytes];
alignas(sigsafe::FdWriter) char gWriterStorage[sizeof(sigsafe::FdWriter)];

void* mapBytes(std::size_t n) {
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void record(sigsafe::FdWriter& w, std::uint16_t type, const void* p, std::uint32_t n) {
  const raw::RecordHeader h{type, 0, n};
  w.write(&h, sizeof h);
  if (n) w.write(p, n);
}

void imageVisitor(const elf::ImageFacts& f, void* ctx) {
  auto* w = static_cast<sigsafe::FdWriter*>(ctx);
  raw::ImageHeader h{};
  h.base = f.base;
  h.size = f.size;
  h.machine = f.machine;
  h.buildIdLen = static_cast<std::uint8_t>(f.buildIdLen);
  for (int i = 0; i < f.buildIdLen && i < 32; ++i) h.buildId[i] = f.buildId[i];
  h.pathLen = static_cast<std::uint32_t>(sigsafe::length(f.path));
  const raw::RecordHeader rh{raw::kImage, 0, static_cast<std::uint32_t>(sizeof h + h.pathLen)};
  w->write(&rh, sizeof rh);
  w->write(&h, sizeof h);
  w->write(f.path, h.pathLen);
}

std::size_t append(char* buf, std::size_t at, std::size_t cap, const char* s) {
  while (*s && at + 1 < cap) buf[at++] = *s++;
  buf[at] = '\0';
  return at;
}

}  // namespace

bool prepare() {
  std::lock_guard<std::mutex> lock(gSetMu);
  if (gArena) return true;
  capture::prepareCapture();
  void* arena = mapBytes(sizeof(capture::Arena));
  void* s0 = mapBytes(kSnapshotCapacity);
  void* s1 = mapBytes(kSnapshotCapacity);
  if (!arena || !s0 || !s1) return false;
  gArena = static_cast<capture::Arena*>(arena);
  gSlots[0] = static_cast<char*>(s0);
  gSlots[1] = static_cast<char*>(s1);
  return true;
}

void setFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gSetMu);
  const int next = gActiveFolder.load() == 0 ? 1 : 0;
  sigsafe::copy(gFolders[next], sizeof gFolders[next], folder.c_str());
  gActiveFolder.store(next);
}

void setLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(gSetMu);
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int current = gLogFd.load();
  if (fd < 0) {
    gLogFd.store(-1);  // the old descriptor stays open: the handler may be reading it this instant
    return;
  }
  if (current < 0) {
    gLogFd.store(fd);
    return;
  }
  // Swap the file behind the same descriptor number, so the handler never reads a reused number.
  ::dup3(fd, current, O_CLOEXEC);
  ::close(fd);
}

void setStopPid(pid_t pid) { gStopPid.store(pid); }

bool publishSnapshot(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(gSetMu);
  if (!gSlots[0] || bytes.size() > kSnapshotCapacity || gCrashing.load()) return false;
  const int next = gActiveSlot.load() == 0 ? 1 : 0;
  std::memcpy(gSlots[next], bytes.data(), bytes.size());
  gSlotLen[next].store(static_cast<std::uint32_t>(bytes.size()));
  gActiveSlot.store(next);
  return true;
}

void noteException(const char* mangledType, const char* reason, const std::uintptr_t* frames, int count) {
  sigsafe::copy(gExcType, sizeof gExcType, mangledType ? mangledType : "");
  sigsafe::copy(gExcReason, sizeof gExcReason, reason ? reason : "");
  if (count > capture::kMaxFrames) count = capture::kMaxFrames;
  for (int i = 0; i < count; ++i) gExcFrames[i] = frames[i];
  gExcCount.store(count < 0 ? 0 : count);
  gExcValid.store(true);
}

void noteProcessorTicks(const unsigned ticks[4]) {
  for (int i = 0; i < 4; ++i) gTicks[i].store(ticks[i]);
}

void processorTicksAtSnapshot(unsigned ticks[4]) {
  for (int i = 0; i < 4; ++i) ticks[i] = gTicks[i].load();
}

void stopChild() {
  const pid_t pid = gStopPid.load();
  if (pid > 0) ::kill(pid, SIGTERM);
}

bool writeRawCrash(const siginfo_t* info, const ucontext_t* uc, int entry, bool onceMore, const EntryInfo* first) {
  gCrashing.store(true);  // from here on no setter changes the snapshot under us
  const int folderIdx = gActiveFolder.load();
  if (folderIdx < 0 || !gArena) return false;
  const char* folder = gFolders[folderIdx];

  const std::int64_t now = sigsafe::realtimeMs();
  char path[1200], finalPath[1200], num[24];
  std::size_t n = append(path, 0, sizeof path, folder);
  n = append(path, n, sizeof path, "/");
  n = append(path, n, sizeof path, raw::kFilePrefix);
  num[sigsafe::formatDec(num, sizeof num - 1, now)] = '\0';
  n = append(path, n, sizeof path, num);
  n = append(path, n, sizeof path, "_");
  num[sigsafe::formatDec(num, sizeof num - 1, ::getpid())] = '\0';
  n = append(path, n, sizeof path, num);
  n = append(path, n, sizeof path, "_");
  num[sigsafe::formatDec(num, sizeof num - 1, entry)] = '\0';
  n = append(path, n, sizeof path, num);
  sigsafe::copy(finalPath, sizeof finalPath, path);
  append(path, n, sizeof path, ".tmp");
  append(finalPath, n, sizeof finalPath, ".data");

  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  auto* w = new (gWriterStorage) sigsafe::FdWriter(fd);
  w->write(raw::kMagic, sizeof raw::kMagic);

  raw::CrashInfo ci{};
  ci.signo = info ? info->si_signo : 0;
  ci.code = info ? info->si_code : 0;
  ci.errnoValue = info ? info->si_errno : 0;
  ci.entry = entry;
  ci.faultAddress = info ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
  ci.timeMs = now;
  ci.pid = ::getpid();
  ci.tid = sigsafe::currentTid();
  ci.crashOnceMore = onceMore ? 1 : 0;
  record(*w, raw::kCrash, &ci, sizeof ci);
  if (first) {
    raw::FirstEntryInfo fe{first->signo, first->code, first->errnoValue, 0, first->faultAddress};
    record(*w, raw::kFirstEntry, &fe, sizeof fe);
  }
  if (uc) {
    capture::Registers regs;
    capture::registersFromContext(uc, &regs);
    record(*w, raw::kRegisters, &regs, sizeof regs);
  }
  if (gExcValid.load()) {
    record(*w, raw::kExceptionType, gExcType, static_cast<std::uint32_t>(sigsafe::length(gExcType)));
    record(*w, raw::kExceptionReason, gExcReason, static_cast<std::uint32_t>(sigsafe::length(gExcReason)));
    record(*w, raw::kExceptionStack, gExcFrames, static_cast<std::uint32_t>(gExcCount.load() * 8));
  }
  const int slot = gActiveSlot.load();
  if (slot >= 0) record(*w, raw::kSnapshot, gSlots[slot], gSlotLen[slot].load());
  raw::MachineInfo mi{};
  mi.freeMemory = sigsafe::freeMemoryBytes();
  mi.freeDisk = sigsafe::freeDiskBytes("/");
  mi.ticksValid = sigsafe::processorTicks(mi.ticks) ? 1 : 0;
  record(*w, raw::kMachine, &mi, sizeof mi);
  const int logFd = gLogFd.load();
  if (logFd >= 0) {
    struct stat st {};
    if (::fstat(logFd, &st) == 0 && st.st_size > 0) {
      const off_t start = st.st_size > static_cast<off_t>(kLogTailBytes) ? st.st_size - static_cast<off_t>(kLogTailBytes) : 0;
      const ssize_t got = ::pread(logFd, gLogTail, static_cast<std::size_t>(st.st_size - start), start);
      if (got > 0) record(*w, raw::kLogTail, gLogTail, static_cast<std::uint32_t>(got));
    }
  }
  w->flush();  // what matters most is on disk before the riskier walks below

  capture::captureAllThreads(gArena, uc, 200);
  for (int i = 0; i < gArena->threadCount; ++i) {
    const capture::ThreadSlot& s = gArena->threads[i];
    raw::ThreadHeader th{};
    th.index = s.index;
    th.tid = s.tid;
    th.isCrashed = s.isCurrent ? 1 : 0;
    th.captured = s.captured ? 1 : 0;
    th.hasRegisters = s.hasRegisters ? 1 : 0;
    for (int k = 0; k < capture::kThreadNameBytes; ++k) th.name[k] = s.name[k];
    th.frameCount = s.captured ? s.frameCount : 0;
    const raw::RecordHeader rh{raw::kThread, 0, static_cast<std::uint32_t>(sizeof th + th.frameCount * 8)};
    w->write(&rh, sizeof rh);
    w->write(&th, sizeof th);
    w->write(s.frames, static_cast<std::size_t>(th.frameCount) * 8);
  }
  w->flush();
  elf::forEachMappedImage(imageVisitor, w);
  record(*w, raw::kEnd, nullptr, 0);
  w->flush();
  const bool ok = w->ok();
  ::fsync(fd);
  ::close(fd);
  if (ok) ::rename(path, finalPath);
  return ok;
}

}  // namespace fenlow::crashstate
