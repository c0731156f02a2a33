// libFuzzer target over template loading: the input is a template file (with one include file beside it, split at
// the first NUL byte). Every input must load or be refused without a fault, a hang or a read outside the folder.
// The two files live in a folder of their own under the temporary folder ($TMPDIR), removed at exit.
//   cmake --preset fuzz && cmake --build build-fuzz --target ky2danim_template_fuzz
//   build-fuzz/bin/ky2danim_template_fuzz -max_total_time=600 corpus/
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationLoader.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Base.h"

namespace {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "ky2danim-fuzz-XXXXXX").string();
    if (ec || !mkdtemp(pattern.data())) std::abort();  // nowhere to write the inputs: no run means anything
    path_ = pattern + "/";
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);  // best effort: a leftover is only a stray folder
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& folder() {
  static const ScratchFolder scratch;
  return scratch.path();
}

std::size_t gLoaded = 0;  // inputs that gave a player or a widget (the replay checks its seeds get there)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gLoaded; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  std::ofstream(folder() + "template.json", std::ios::binary | std::ios::trunc) << input.substr(0, split);
  std::ofstream(folder() + "part.json", std::ios::binary | std::ios::trunc)
      << (split == std::string::npos ? std::string() : input.substr(split + 1));
  std::unique_ptr<anim::Animation2Base> player(anim::loadAnimation2Template(0, (folder() + "template.json").c_str()));
  const auto widget = anim::loadWidget(0, (folder() + "part.json").c_str());
  if (player || widget) ++gLoaded;
  return 0;
}
