// libFuzzer target over the zip reader that unpacks downloaded resource packs: the input is the archive. Every
// archive must open and unpack inside its destination, or be refused, without a fault; nothing may appear outside
// the destination. Seeds: fuzz/corpus.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system/ZipReader.h"

namespace {

// Removed by the destructor at exit (a handler registered with atexit inside the initialiser would run after the
// path itself is destroyed, and leave the folder).
struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zip-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // best effort: a leftover is only a stray folder
  }
  std::filesystem::path path;
};

const std::filesystem::path& scratch() {
  static const ScratchFolder folder;
  return folder.path;
}

}  // namespace

namespace {

std::size_t gAccepted = 0;  // inputs that opened as an archive (the replay checks its seeds get there)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gAccepted; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto archive = scratch() / "pack.zip";
  const auto destination = scratch() / "out";
  std::error_code ec;
  std::filesystem::remove_all(destination, ec);
  std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                    static_cast<std::streamsize>(size));
  if (auto reader = platform::ZipReader::open(archive)) {
    ++gAccepted;
    (void)reader->entryNames();
    (void)reader->extractAll(destination, nullptr, 1u << 20);
  }
  // The scratch folder holds the archive and the destination only: an entry that got out would show here.
  for (const auto& entry : std::filesystem::directory_iterator(scratch(), ec)) {
    const auto name = entry.path().filename();
    if (name != "pack.zip" && name != "out") __builtin_trap();
  }
  std::filesystem::remove_all(destination, ec);
  return 0;
}
