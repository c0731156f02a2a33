// libFuzzer target over the slide show's documents: the stored document of a memory (a keyed archive of
// "KySlideShowData"), and the list of play styles a downloaded pack brings (SlideShowEffect.plist). Every style's
// files must resolve inside the pack's folder or the program's resources. Seeds: fuzz/corpus.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "platform/data/KeyedUnarchiver.h"

namespace {

namespace fs = std::filesystem;

// Removed by the destructor at exit (a handler registered with atexit inside the initialiser would run after the
// path itself is destroyed, and leave the folder).
struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "slideshow-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    path = pattern;
    fs::create_directories(path / "pack");
    fs::create_directories(path / "resources");
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);  // best effort: a leftover is only a stray folder
  }
  fs::path path;
};

const fs::path& scratch() {
  static const ScratchFolder folder;
  return folder.path;
}

bool inside(const std::string& file, const fs::path& folder) {
  const auto rel = fs::path(file).lexically_normal().lexically_relative(folder.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

namespace {

std::size_t gAccepted = 0;  // inputs read as a document or an effect list (the replay checks its seeds get there)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gAccepted; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KySlideShowData::registerClass();
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto document = platform::KeyedUnarchiver::unarchivedObjectOfClass<KySlideShowData>(
          bytes, KySlideShowData::kClassName)) {
    ++gAccepted;
    (void)document->title();
  }

  const fs::path pack = scratch() / "pack";
  const fs::path resources = scratch() / "resources";
  std::ofstream(pack / KySlideShowEffectDefaultDatas::kPlistName, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  KySlideShowEffectDefaultDatas list(pack, resources);
  for (const auto id : list.dataOrder()) {
    for (const std::string& file :
         {list.templateFilePathWithAnimateType(id), list.filterFilePathWithAnimateType(id),
          list.musicFilePathWithAnimateType(id), list.imageFilePathWithAnimateType(id)}) {
      if (!file.empty() && !inside(file, pack) && !inside(file, resources)) __builtin_trap();
    }
  }
  if (!list.dataOrder().empty()) ++gAccepted;
  (void)list.defaultSelectedData();
  return 0;
}
