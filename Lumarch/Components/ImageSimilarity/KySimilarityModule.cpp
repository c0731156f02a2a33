#include "Lumarch/Components/ImageSimilarity/KySimilarityModule.h"

#include <string>

#include "Lumarch/Common/KyLog.h"
#include "platform/system/ProgramModule.h"

std::filesystem::path KySimilarityModule::path() {
  return platform::programModulePath(kKySIFTModuleFileName).lexically_normal();
}

const KySimilarityModule* KySimilarityModule::functions() {
  static const KySimilarityModule* const module = []() -> const KySimilarityModule* {
    std::string error;
    // Null once one is missing: `error` then says which (or why the module did not open).
    auto entry = [&error](const char* symbol) -> void* {
      return error.empty() ? platform::programModuleEntry("image similarity", kKySIFTModuleFileName, symbol, &error)
                           : nullptr;
    };
    auto* m = new KySimilarityModule;
    m->siftDescribe = reinterpret_cast<KySIFTDescribePixelsFunction>(entry("kysift_describe_pixels"));
    m->siftGoodMatches = reinterpret_cast<KySIFTGoodMatchesFunction>(entry("kysift_good_matches"));
    m->orbDescribe = reinterpret_cast<KyORBDescribePixelsFunction>(entry("kyorb_describe_pixels"));
    m->orbMatch = reinterpret_cast<KyORBMatchFunction>(entry("kyorb_match"));
    m->orbInliers = reinterpret_cast<KyORBInliersFunction>(entry("kyorb_inliers"));
    m->free = reinterpret_cast<KySIFTFreeFunction>(entry("kysift_free"));
    if (!error.empty()) {
      KyLogError("image similarity is off: %s", error.c_str());
      delete m;
      return nullptr;
    }
    return m;
  }();
  return module;
}
