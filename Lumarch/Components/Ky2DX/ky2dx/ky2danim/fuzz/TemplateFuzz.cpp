// libFuzzer target over template loading: the input is a template file (with one include file beside it, split at
// the first NUL byte). Every input must load or be refused without a fault, a hang or a read outside the folder.
//   cmake --preset fuzz && cmake --build build-fuzz --target ky2danim_template_fuzz
//   build-fuzz/bin/ky2danim_template_fuzz -max_total_time=600 corpus/
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationLoader.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Base.h"

namespace {

const std::string& folder() {
  static const std::string path = [] {
    char pattern[] = "/tmp/ky2danim-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp") + "/";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  std::ofstream(folder() + "template.json", std::ios::binary | std::ios::trunc) << input.substr(0, split);
  std::ofstream(folder() + "part.json", std::ios::binary | std::ios::trunc)
      << (split == std::string::npos ? std::string() : input.substr(split + 1));
  std::unique_ptr<anim::Animation2Base> player(anim::loadAnimation2Template(0, (folder() + "template.json").c_str()));
  anim::loadWidget(0, (folder() + "part.json").c_str());
  return 0;
}
