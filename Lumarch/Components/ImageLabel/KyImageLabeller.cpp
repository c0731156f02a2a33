#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/ImageLabel/ImageLabelManager.h"

#ifdef HALCYRA_HAS_BRELAN_SDK
#include "Lumarch/Components/ImageLabel/KyImageLabellerModule.h"
#include "platform/system/ProgramModule.h"

namespace {

void reportLabellerError(const char* message) { KyLogError("%s", message); }

}  // namespace

// The labeller comes from the label module, opened by the first call (the module is opened once per process).
std::unique_ptr<KyImageLabeller> KyImageLabeller::createLibraryLabeller() {
  std::string why;
  const auto create = platform::programModuleEntry<KyImageLabellerCreate>("scene labels", kKyImageLabellerModuleFile,
                                                                         kKyImageLabellerCreateSymbol, &why);
  if (!create) {
    KyLogError("images are not labelled: %s", why.c_str());
    return nullptr;
  }
  return std::unique_ptr<KyImageLabeller>(create(&reportLabellerError));
}

#else

// A build without the label library labels nothing.
std::unique_ptr<KyImageLabeller> KyImageLabeller::createLibraryLabeller() { return nullptr; }

#endif
