#include "Lumarch/Components/ImageSimilarity/KySimilarityModule.h"

#include <dlfcn.h>

#include <string>

#include "Lumarch/Common/KyLog.h"

std::filesystem::path KySimilarityModule::path() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path lib = ec ? std::filesystem::path("../lib") : self.parent_path() / ".." / "lib";
  return (lib / "halcyra" / kKySIFTModuleFileName).lexically_normal();
}

const KySimilarityModule* KySimilarityModule::functions() {
  static const KySimilarityModule* const module = []() -> const KySimilarityModule* {
    const std::string file = path().string();
    // Never closed: the functions stay valid for the rest of the process.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      KyLogError("image similarity is off: the module %s cannot be loaded: %s", file.c_str(),
                 why != nullptr ? why : "unknown reason");
      return nullptr;
    }
    auto* m = new KySimilarityModule;
    m->siftDescribe = reinterpret_cast<KySIFTDescribePixelsFunction>(::dlsym(handle, "kysift_describe_pixels"));
    m->siftGoodMatches = reinterpret_cast<KySIFTGoodMatchesFunction>(::dlsym(handle, "kysift_good_matches"));
    m->orbDescribe = reinterpret_cast<KyORBDescribePixelsFunction>(::dlsym(handle, "kyorb_describe_pixels"));
    m->orbMatch = reinterpret_cast<KyORBMatchFunction>(::dlsym(handle, "kyorb_match"));
    m->orbInliers = reinterpret_cast<KyORBInliersFunction>(::dlsym(handle, "kyorb_inliers"));
    m->free = reinterpret_cast<KySIFTFreeFunction>(::dlsym(handle, "kysift_free"));
    if (!m->siftDescribe || !m->siftGoodMatches || !m->orbDescribe || !m->orbMatch || !m->orbInliers || !m->free) {
      KyLogError("image similarity is off: the module %s lacks its functions", file.c_str());
      delete m;
      return nullptr;
    }
    return m;
  }();
  return module;
}
