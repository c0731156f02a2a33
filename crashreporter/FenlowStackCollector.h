#pragma once
// Turns raw stacks into frame records resolved against loaded images, and describes those images.
//
// FenlowBinaryImageCollector keeps this process's image list (dl_iterate_phdr: path, header address, code extent,
// build id, machine). FenlowStackCollector resolves addresses against an image list: the shared one resolves this
// process's frames with dladdr; one made for a crash recorded by an earlier process resolves them from the image
// files on disk (the addresses of that process mean nothing to dladdr here).
// Both are safe from any thread. Never used on the signal path (they allocate).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/FenlowCrashData.h"

namespace fenlow::capture {
struct Arena;
struct ThreadSlot;
struct Registers;
}  // namespace fenlow::capture

class FenlowMachImageInfo {
 public:
  std::string name;        // full path
  std::string sname;       // the part after the last "/"
  std::uint64_t base = 0;  // address of the ELF header
  std::uint64_t size = 0;  // from the header to the end of the code
  std::string uuid;        // 32 lower-case hex digits of the build id
  std::string cpu;         // "x86_64", ...
  std::int32_t index = 0;  // position in the loader's list

  std::string description() const;
  std::string debugDescription() const;
};

class FenlowBinaryImageCollector {
 public:
  static FenlowBinaryImageCollector& sharedInstance();

  void loadBinarys();    // builds the list once per process
  void reloadBinarys();  // builds it again (after libraries were loaded)
  std::optional<std::vector<FenlowMachImageInfo>> getAllBinarys() const;  // nothing before the first load
  static std::vector<FenlowMachImageInfo> collectBinaryImages();          // a fresh list, failures skipped
  // Fills `info` from the ELF header at `header`; false (with a warning) when it is not one or has no build id.
  static bool GetImageInfo(std::uintptr_t header, const std::string& path, FenlowMachImageInfo& info);
  static std::string fenlow_encode16(const std::uint8_t* bytes, std::size_t n);
  static std::string getcpu(int machine);
  // The first image in list order with base <= address <= base + size.
  static std::optional<FenlowMachImageInfo> getImageByAddr(const std::vector<FenlowMachImageInfo>& images,
                                                          std::uint64_t address);
  // The process's own image fields and the images the stacks touch, into the crash data.
  static void collectBinaryInfos(const std::vector<FenlowMachImageInfo>& images, const std::string& processName,
                                 FenlowCrashData& data);

 private:
  static std::vector<FenlowMachImageInfo> build(bool warn);
  mutable std::mutex mu_;  // guards list_
  std::optional<std::vector<FenlowMachImageInfo>> list_;
};

class FenlowStackCollector {
 public:
  // Symbol text for an address inside `image`, or false.
  using Symbolizer = std::function<bool(const FenlowMachImageInfo& image, std::uintptr_t address, std::string* text)>;

  // This process: the shared image list and dladdr.
  static FenlowStackCollector& sharedInstance();
  // Another process's frames: its image list and a symbol source.
  FenlowStackCollector(std::vector<FenlowMachImageInfo> images, Symbolizer symbolizer);

  void setProcName(const std::string& name);
  void setNeedSymbol(bool on);
  bool needSymbol() const;
  std::vector<FenlowMachImageInfo> images() const;
  void reloadImages();  // the shared collector only: picks up libraries loaded since

  // Frame records of the addresses; addresses outside every image are left out (the others keep their
  // positions as indexes).
  std::vector<std::shared_ptr<FenlowCrashAddrInfo>> createAddrInfos(const std::vector<std::uintptr_t>& addresses);
  std::shared_ptr<FenlowCrashAddrInfo> createAddrInfo(std::uintptr_t address, std::int32_t index);

  // The threads of a capture become the crash data's thread list. With `currentIsCrashed` the capturing thread
  // is marked as the crashed one; with `withSummary` the threads are added to the last-exception text.
  void collectThreads(const fenlow::capture::Arena& arena, FenlowCrashData& data, bool currentIsCrashed,
                      bool withSummary);
  std::shared_ptr<FenlowThreadInfo> threadFromSlot(const fenlow::capture::ThreadSlot& slot);

 private:
  FenlowStackCollector();
  struct Resolved {
    bool found = false;
    std::string moduleName;
    std::uint64_t offset = 0;
    std::string lineStr;
  };
  Resolved resolve(std::uintptr_t address);

  const bool live_;
  Symbolizer symbolizer_;  // another process's frames; this process's use dladdr, then the image files
  mutable std::mutex mu_;  // guards everything below
  std::vector<FenlowMachImageInfo> images_;
  bool imagesLoaded_ = false;
  std::string procName_;
  bool needSymbol_ = true;
  // Resolution per address for the life of the collector; the frame index stays per position.
  std::map<std::uintptr_t, Resolved> cache_;
};

class FenlowRegisterDataCollector {
 public:
  // "\nThread %u crashed with X86_64 Thread State:\n" and the four register lines.
  static std::string collectAllRegisterInfos(unsigned threadIndex, const fenlow::capture::Registers& regs);
};

struct FenlowModelFacts;
// The crash log text of the crash data, in the layout of the platform's crash reports. `dateMs` is the moment the
// "Date/Time:" line shows (the crash's own time).
std::string generateCrashLog(const FenlowCrashData& data, const FenlowModelFacts& model,
                             const std::vector<FenlowMachImageInfo>* images, std::int64_t dateMs);
