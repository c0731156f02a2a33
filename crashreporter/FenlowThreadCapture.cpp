#include "crashreporter/FenlowThreadCapture.h"

#include <memory>
#include <mutex>

#include "crashreporter/FenlowStackCollector.h"
#include "crashreporter/internal/FenlowText.h"
#include "crashreporter/internal/ThreadCaptureEngine.h"

namespace {
std::mutex gLiveMutex;  // one live capture at a time: they share the engine's request slot
}

std::vector<FenlowCapturedThread> FenlowThreadCapture::captureAllThreads(int perThreadTimeoutMs) {
  fenlow::capture::prepareCapture();
  auto arena = std::make_unique<fenlow::capture::Arena>();
  {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    fenlow::capture::captureAllThreads(arena.get(), nullptr, perThreadTimeoutMs);
  }
  std::vector<FenlowCapturedThread> out;
  for (int i = 0; i < arena->threadCount; ++i) {
    const auto& s = arena->threads[i];
    FenlowCapturedThread t;
    t.index = s.index;
    t.tid = s.tid;
    t.name = s.name;
    t.isCurrent = s.isCurrent;
    t.captured = s.captured;
    t.hasRegisters = s.hasRegisters;
    if (s.hasRegisters) {
      const auto& r = s.regs;
      t.registers = {r.rax, r.rbx, r.rcx, r.rdx, r.rsi, r.rdi, r.rbp, r.rsp, r.r8,     r.r9, r.r10,
                     r.r11, r.r12, r.r13, r.r14, r.r15, r.rip, r.rflags, r.cs, r.fs, r.gs};
    }
    for (int f = 0; f < s.frameCount && f < fenlow::capture::kMaxFrames; ++f) t.frames.push_back(s.frames[f]);
    out.push_back(std::move(t));
  }
  return out;
}

std::string FenlowThreadCapture::formatReport(const std::vector<FenlowCapturedThread>& threads,
                                              std::int32_t highlightIndex, const std::string& highlightLabel) {
  auto& collector = FenlowStackCollector::sharedInstance();
  collector.reloadImages();
  std::string s;
  for (const auto& t : threads) {
    if (!t.name.empty()) s += fenlow::formatString("Thread %d Name: %s\n", t.index, t.name.c_str());
    const std::string mark = t.index == highlightIndex ? " " + highlightLabel : "";
    s += fenlow::formatString("Thread %d%s: \n", t.index, mark.c_str());
    if (!t.captured) s += "(no answer)\n";
    for (const auto& f : collector.createAddrInfos(t.frames)) s += f->getFullStackLine() + "\n";
    s += "\n";
  }
  return s;
}
