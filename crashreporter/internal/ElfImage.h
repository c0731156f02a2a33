#pragma once
// Loaded ELF images: their identity (build id), load address and code extent, read from memory; and symbol lookup
// in an image's file on disk for addresses recorded by an earlier process.
//
// An image's `base` is the address of its ELF header; its `size` runs from there to the end of its last
// executable segment, so [base, base + size] covers its code. Its uuid is the first 16 bytes of the GNU build id.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fenlow::elf {

constexpr int kMaxBuildIdBytes = 32;
constexpr int kMaxImagePath = 512;

struct ImageFacts {
  std::uintptr_t base = 0;
  std::uint64_t size = 0;
  std::uint64_t firstLoadVaddr = 0;  // p_vaddr of the segment that maps the header
  std::uint16_t machine = 0;
  int buildIdLen = 0;
  std::uint8_t buildId[kMaxBuildIdBytes] = {};
  char path[kMaxImagePath] = {};
};

// Reads the image whose ELF header is mapped at `header`. Async-signal-safe (memory is read through safeRead).
// False when the bytes there are not a 64-bit ELF header of this machine or the program headers are unreadable.
bool readImageAt(std::uintptr_t header, ImageFacts* out);

// Calls `visit(const ImageFacts&, void* ctx)` for each ELF image mapped in this process, found through
// /proc/self/maps (file mappings at offset 0 that start with an ELF header, and the vdso). Async-signal-safe.
void forEachMappedImage(void (*visit)(const ImageFacts&, void*), void* ctx);

// "x86_64", "x86", or "cpu_<machine>.0".
std::string cpuText(std::uint16_t machine);
// Lower-case hex of the first 16 build-id bytes (zero-padded).
std::string uuidText(const std::uint8_t* buildId, int len);

// Symbols of image files on disk, for frames recorded by another process. Not thread-safe; caches each file.
class FileSymbolizer {
 public:
  FileSymbolizer();
  ~FileSymbolizer();
  // The function symbol that holds the address `offset` bytes after the image's header, and the distance from
  // its start. False when the file is unreadable, its build id differs from `buildIdHex` (when given), or no
  // symbol holds the address.
  bool lookup(const std::string& path, const std::string& uuidHex, std::uint64_t offset, std::string* name,
              std::uint64_t* distance);

 private:
  struct File;
  std::map<std::string, std::unique_ptr<File>> files_;
};

}  // namespace fenlow::elf
