#include "crashreporter/FenlowStackCollector.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cinttypes>

#include "crashreporter/FenlowDeviceUtil.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/internal/ElfImage.h"
#include "crashreporter/internal/FenlowText.h"
#include "crashreporter/internal/SignalSafe.h"
#include "crashreporter/internal/ThreadCaptureEngine.h"

using fenlow::formatString;

std::string FenlowMachImageInfo::description() const {
  return formatString("%" PRIu64 " - %" PRIu64 " %s %s <%s> %s", base, base + size, sname.c_str(), cpu.c_str(),
                      uuid.c_str(), name.c_str());
}

std::string FenlowMachImageInfo::debugDescription() const { return "Image Info: [" + description() + "]"; }

// ---- FenlowBinaryImageCollector

FenlowBinaryImageCollector& FenlowBinaryImageCollector::sharedInstance() {
  static FenlowBinaryImageCollector* c = new FenlowBinaryImageCollector();  // lives for the process
  return *c;
}

std::string FenlowBinaryImageCollector::fenlow_encode16(const std::uint8_t* bytes, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

std::string FenlowBinaryImageCollector::getcpu(int machine) {
  return fenlow::elf::cpuText(static_cast<std::uint16_t>(machine));
}

bool FenlowBinaryImageCollector::GetImageInfo(std::uintptr_t header, const std::string& path,
                                             FenlowMachImageInfo& info) {
  fenlow::elf::ImageFacts f;
  info.base = header;
  info.name = path;
  const auto slash = path.rfind('/');
  info.sname = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!fenlow::elf::readImageAt(header, &f)) {
    FENLOG_ERROR("error mach iamge header magic %d", 0);
    return false;
  }
  info.size = f.size;
  info.cpu = getcpu(f.machine);
  if (f.buildIdLen == 0 || f.size == 0) return false;
  info.uuid = fenlow::elf::uuidText(f.buildId, f.buildIdLen);
  return true;
}

std::vector<FenlowMachImageInfo> FenlowBinaryImageCollector::build(bool warn) {
  fenlow::sigsafe::prepareSafeRead();
  struct Ctx {
    std::vector<FenlowMachImageInfo> list;
    bool warn;
    int index = 0;
  } ctx{{}, warn};
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) -> int {
        auto* c = static_cast<Ctx*>(data);
        const int index = c->index++;
        // The header lies where the segment that maps file offset 0 lies.
        std::uintptr_t header = 0;
        bool found = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type == PT_LOAD) {
            header = info->dlpi_addr + ph.p_vaddr - ph.p_offset;
            found = true;
            break;
          }
        }
        std::string path = info->dlpi_name ? info->dlpi_name : "";
        if (path.empty() && index == 0) {
          char exe[4096];
          const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
          if (n > 0) path.assign(exe, static_cast<size_t>(n));
        }
        FenlowMachImageInfo img;
        img.index = index;
        if (found && GetImageInfo(header, path, img))
          c->list.push_back(std::move(img));
        else if (c->warn)
          FENLOG_WARN("GetImageInfo failed with name %s", path.c_str());
        return 0;
      },
      &ctx);
  return std::move(ctx.list);
}

void FenlowBinaryImageCollector::loadBinarys() {
  std::lock_guard<std::mutex> lock(mu_);
  if (list_) return;
  list_ = build(true);
}

void FenlowBinaryImageCollector::reloadBinarys() {
  auto fresh = build(true);
  std::lock_guard<std::mutex> lock(mu_);
  list_ = std::move(fresh);
}

std::optional<std::vector<FenlowMachImageInfo>> FenlowBinaryImageCollector::getAllBinarys() const {
  std::lock_guard<std::mutex> lock(mu_);
  return list_;
}

std::vector<FenlowMachImageInfo> FenlowBinaryImageCollector::collectBinaryImages() { return build(false); }

std::optional<FenlowMachImageInfo> FenlowBinaryImageCollector::getImageByAddr(
    const std::vector<FenlowMachImageInfo>& images, std::uint64_t address) {
  for (const auto& img : images)
    if (img.base <= address && address <= img.base + img.size) return img;
  return std::nullopt;
}

void FenlowBinaryImageCollector::collectBinaryInfos(const std::vector<FenlowMachImageInfo>& images,
                                                    const std::string& processName, FenlowCrashData& data) {
  if (processName.empty()) return;
  std::vector<CrashBinInfo> touched;
  for (const auto& img : images) {
    const std::string addr = formatString("%#018" PRIx64, img.base);
    if (img.sname == processName) {
      data.processName = img.sname;
      data.processUUID = img.uuid;
      data.processArch = img.cpu;
      data.processAddr = addr;
    } else if (std::find(data.allStackShortNames.begin(), data.allStackShortNames.end(), img.sname) !=
               data.allStackShortNames.end()) {
      touched.push_back({img.sname, img.uuid, img.cpu, addr});
    }
  }
  data.crashBinInfos = std::move(touched);
}

// ---- FenlowStackCollector

FenlowStackCollector::FenlowStackCollector() : live_(true) {}

FenlowStackCollector::FenlowStackCollector(std::vector<FenlowMachImageInfo> images, Symbolizer symbolizer)
    : live_(false), symbolizer_(std::move(symbolizer)), images_(std::move(images)), imagesLoaded_(true) {}

FenlowStackCollector& FenlowStackCollector::sharedInstance() {
  static FenlowStackCollector* c = new FenlowStackCollector();  // lives for the process
  return *c;
}

void FenlowStackCollector::setProcName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  procName_ = name;
  cache_.clear();
}

void FenlowStackCollector::setNeedSymbol(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  needSymbol_ = on;
  cache_.clear();
}

bool FenlowStackCollector::needSymbol() const {
  std::lock_guard<std::mutex> lock(mu_);
  return needSymbol_;
}

std::vector<FenlowMachImageInfo> FenlowStackCollector::images() const {
  std::lock_guard<std::mutex> lock(mu_);
  return images_;
}

void FenlowStackCollector::reloadImages() {
  if (!live_) return;
  auto& images = FenlowBinaryImageCollector::sharedInstance();
  images.reloadBinarys();
  std::lock_guard<std::mutex> lock(mu_);
  images_ = images.getAllBinarys().value_or(std::vector<FenlowMachImageInfo>());
  imagesLoaded_ = true;
  cache_.clear();  // a library may have been replaced at the same address
}

FenlowStackCollector::Resolved FenlowStackCollector::resolve(std::uintptr_t address) {
  std::vector<FenlowMachImageInfo> images;
  std::string procName;
  bool needSymbol = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = cache_.find(address);
    if (it != cache_.end()) return it->second;
    if (live_ && !imagesLoaded_) {
      FenlowBinaryImageCollector::sharedInstance().loadBinarys();
      images_ = FenlowBinaryImageCollector::sharedInstance().getAllBinarys().value_or(images_);
      imagesLoaded_ = true;
    }
    images = images_;
    procName = procName_;
    needSymbol = needSymbol_;
  }
  Resolved r;
  const std::uintptr_t aligned = address & ~std::uintptr_t{15};
  auto img = FenlowBinaryImageCollector::getImageByAddr(images, aligned);
  if (!img) return r;
  r.found = true;
  r.moduleName = img->sname;
  r.offset = aligned - img->base;
  const bool want = (!procName.empty() && procName != img->sname) || needSymbol;
  std::string text;
  if (want) {
    if (live_) {
      Dl_info info{};
      if (dladdr(reinterpret_cast<void*>(aligned), &info) && info.dli_sname) {
        const auto dist = aligned - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
        text = info.dli_saddr ? formatString("%s + %d", info.dli_sname, static_cast<int>(dist))
                              : std::string(info.dli_sname);
        text = text.substr(0, 99);
      } else {
        // Not exported (the executable's own functions): the image file's symbol table still knows them.
        static std::mutex* fileMu = new std::mutex();
        static auto* files = new fenlow::elf::FileSymbolizer();  // both live for the process
        std::lock_guard<std::mutex> lock(*fileMu);
        std::string name;
        std::uint64_t dist = 0;
        if (files->lookup(img->name, img->uuid, aligned - img->base, &name, &dist))
          text = (dist ? formatString("%s + %d", name.c_str(), static_cast<int>(dist)) : name).substr(0, 99);
      }
    } else if (symbolizer_) {
      symbolizer_(*img, aligned, &text);
    }
  }
  if (!text.empty() && text.rfind("<redacted>", 0) != 0)
    r.lineStr = text;
  else
    r.lineStr = formatString("%#018" PRIx64 " + %" PRIu64, img->base, r.offset);
  std::lock_guard<std::mutex> lock(mu_);
  cache_[address] = r;
  return r;
}

std::shared_ptr<FenlowCrashAddrInfo> FenlowStackCollector::createAddrInfo(std::uintptr_t address,
                                                                          std::int32_t index) {
  const Resolved r = resolve(address);
  if (!r.found) return nullptr;
  auto info = std::make_shared<FenlowCrashAddrInfo>();
  info->index = index;
  info->addr = address;
  info->moduleName = r.moduleName;
  info->offset = r.offset;
  info->lineStr = r.lineStr;
  return info;
}

std::vector<std::shared_ptr<FenlowCrashAddrInfo>> FenlowStackCollector::createAddrInfos(
    const std::vector<std::uintptr_t>& addresses) {
  std::vector<std::shared_ptr<FenlowCrashAddrInfo>> out;
  for (std::size_t k = 0; k < addresses.size(); ++k)
    if (auto r = createAddrInfo(addresses[k], static_cast<std::int32_t>(k))) out.push_back(std::move(r));
  return out;
}

std::shared_ptr<FenlowThreadInfo> FenlowStackCollector::threadFromSlot(const fenlow::capture::ThreadSlot& slot) {
  auto t = std::make_shared<FenlowThreadInfo>();
  t->threadIndex = slot.index;
  t->threadName = std::string(slot.name);
  std::vector<std::uintptr_t> addrs;
  for (int i = 0; i < slot.frameCount && i < fenlow::capture::kMaxFrames; ++i) {
    if (slot.frames[i] == 0) break;
    addrs.push_back(slot.frames[i]);
  }
  t->threadStacks = createAddrInfos(addrs);
  return t;
}

void FenlowStackCollector::collectThreads(const fenlow::capture::Arena& arena, FenlowCrashData& data,
                                          bool currentIsCrashed, bool withSummary) {
  data.allThreadInfos.clear();
  for (int i = 0; i < arena.threadCount && i < fenlow::capture::kMaxThreads; ++i) {
    const auto& slot = arena.threads[i];
    auto t = threadFromSlot(slot);
    const bool crashed = currentIsCrashed && slot.isCurrent;
    if (crashed) {
      t->isCrashThread = true;
      data.crashThreadInfo = t;
      if (withSummary) data.addLastExceptionInfo(formatString("Highlighted Thread: %d", slot.index));
      if (withSummary && fenlow_LogLevel.load() >= 3) {
        std::string frames;
        for (const auto& f : t->threadStacks) frames += f->description() + "\n";
        FENLOG_WARN("Crashed thread stacks:\n%s\n", frames.c_str());
      }
    }
    data.allThreadInfos.push_back(t);
    if (withSummary) data.addLastExceptionInfo(t->debugDescription());
  }
}

// ---- registers

std::string FenlowRegisterDataCollector::collectAllRegisterInfos(unsigned threadIndex,
                                                                 const fenlow::capture::Registers& r) {
  std::string s = formatString("\nThread %u crashed with X86_64 Thread State:\n", threadIndex);
  const char* four = "%6s: %#018" PRIx64 " %6s: %#018" PRIx64 " %6s: %#018" PRIx64 " %6s: %#018" PRIx64 "\n";
  s += formatString(four, "rax", r.rax, "rbx", r.rbx, "rcx", r.rcx, "rdx", r.rdx);
  s += formatString(four, "rsi", r.rsi, "rdi", r.rdi, "rbp", r.rbp, "rsp", r.rsp);
  s += formatString("    r8: %#018" PRIx64 "     r9: %#018" PRIx64 "    r10: %#018" PRIx64 "    r11: %#018" PRIx64 "\n",
                    r.r8, r.r9, r.r10, r.r11);
  s += formatString("    r12: %#018" PRIx64 "     r13: %#018" PRIx64 "    r14: %#018" PRIx64 "    r15: %#018" PRIx64
                    "\n",
                    r.r12, r.r13, r.r14, r.r15);
  s += formatString(four, "rflags", r.rflags, "cs", r.cs, "fs", r.fs, "gs", r.gs);
  return s;
}

// ---- crash log

std::string generateCrashLog(const FenlowCrashData& d, const FenlowModelFacts& m,
                             const std::vector<FenlowMachImageInfo>* images, std::int64_t dateMs) {
  FENLOG_INFO("generate the crash log");
  std::string s;
  s += "Handler: " + d.handler + "\n\n";
  s += "Hardware Model: " + m.hardwareModel + "\n";
  s += formatString("Process: %s [%lu]\n", m.processName.c_str(), static_cast<unsigned long>(m.processId));
  s += "Path: " + m.resourcePath + "\n";
  s += "Identifier: " + m.bundleId + "\n";
  s += "Version: " + m.appVersion + "\n";
  s += "Code Type: X86_64\n";
  s += formatString("Parent Process: %s [%lu]\n\n", m.parentProcName.c_str(),
                    static_cast<unsigned long>(m.parentProcId));
  s += "Date/Time: " + FenlowDeviceUtil::getFullTimeMsStrBy(dateMs) + "\n";
  s += "OS Version: " + m.osVer + "\n";
  s += "Report Version: 11\n\n";
  if (m.startTime > 0)
    s += "SDK start time: " + FenlowDeviceUtil::getFullTimeStrBy(static_cast<double>(m.startTime) / 1000) + "\n";
  if (m.backGroundTime > 0)
    s += "SDK enter background time: " +
         FenlowDeviceUtil::getFullTimeStrBy(static_cast<double>(m.backGroundTime) / 1000) + "\n";
  if (m.resumeTime > 0)
    s += "SDK resume time: " + FenlowDeviceUtil::getFullTimeStrBy(static_cast<double>(m.resumeTime) / 1000) + "\n";
  if (m.serverTimeDelta != 0)
    s += formatString("SDK server time delta: %lli s\n", static_cast<long long>(m.serverTimeDelta / 1000));
  const std::int64_t since = m.lastRecordTime < 1 ? m.startTime : m.lastRecordTime;
  s += formatString("last record time delta : %lli ms\n", static_cast<long long>(dateMs - since));
  if (!m.sdkVersion.empty()) s += "GREL SDK Version: " + m.sdkVersion + "\n";
  if (!m.userid.empty()) s += "GREL Registed Uin : " + m.userid + "\n";
  if (!m.openudid.empty()) s += "GREL DeviceId: " + m.openudid + "\n";
  if (!m.pIdentity.empty()) s += "GREL CI UUID: " + m.pIdentity + "\n";
  s += "GREL APP KEY: " + m.appId + "\n\n";
  if (d.crashOnceMore) s += "Last Exception :\n" + d.lastExceptionInfo + "\n------\n\n";
  if (d.ocThreadInfo) s += "Last Exception Backtrace :\n" + d.ocThreadInfo->getCurrThreadStackLines() + "\n";
  s += "Exception Type: " + d.type + "\n";
  s += "Exception Codes: " + d.error.value_or("(null)") + " at " + d.address + "\n";
  if (d.crashThreadInfo) s += formatString("Crashed Thread: %d\n\n", d.crashThreadInfo->threadIndex);
  for (const auto& t : d.allThreadInfos) {
    if (t->threadName && !t->threadName->empty())
      s += formatString("Thread %d Name: %s\n", t->threadIndex, t->threadName->c_str());
    s += formatString("Thread %d%s: \n", t->threadIndex, t == d.crashThreadInfo ? " Crashed" : "");
    for (const auto& f : t->threadStacks) s += f->getFullStackLine() + "\n";
    s += "\n";
  }
  if (!d.registerDatas.empty()) s += d.registerDatas + "\n";
  if (!d.objcMsgData.empty()) s += "x-detect: " + d.objcMsgData + "\n\n";
  if (images) {
    s += "Binary Images:\n";
    for (const auto& img : *images) {
      if (std::find(d.allStackShortNames.begin(), d.allStackShortNames.end(), img.sname) ==
          d.allStackShortNames.end())
        continue;
      s += formatString("%#10" PRIx64 " - %#10" PRIx64 " %s%s %s <%s> %s\n", img.base, img.base + img.size - 1,
                        img.sname == m.processName ? "+" : " ", img.sname.c_str(), img.cpu.c_str(), img.uuid.c_str(),
                        img.name.c_str());
    }
  }
  return s;
}
