// libFuzzer target over what the resource service answers: the index document (every item and its fields read as
// the program reads them, and the local file path made of them), and an enciphered item's bytes. Seeds:
// fuzz/corpus.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Lumarch/Components/Cloud/Resource/HoxResourceIndex.h"
#include "Lumarch/Components/Cloud/Resource/KyResourceService.h"

namespace {

KyResourceService& service() {
  static KyResourceService s([] {
    KyResourceService::Configuration c;
    c.cipherKey = "0123456789abcdef";
    c.version = "1.0";
    return c;
  }());
  return s;
}

std::size_t gItems = 0;  // inputs whose index held an item (the replay checks its seeds get there)

}  // namespace

extern "C" std::size_t FuzzReplayAcceptedInputs() { return gItems; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const auto index = service().parseResourceIndexData(body);
  if (!index) __builtin_trap();  // an unreadable reply is an empty index, never null
  if (!index->resourceItems().empty()) ++gItems;
  for (const auto type : index->getResourceTypes()) {
    for (const auto& item : index->getResourceItemsByType(type)) {
      (void)item->name();
      (void)item->md5();
      (void)item->url();
      (void)item->ext();
      (void)item->timestamp();
      (void)item->isEncrypt();
      (void)item->identifier();
      (void)item->copy();
      (void)service().localResourceFilePathWithResourceItem(*item);
      (void)service().localResourceFolderPathWithResourceItem(*item);
      (void)index->getResourceItemByName(item->name());
    }
  }
  (void)index->copy();
  (void)service().decrypt(body);
  return 0;
}
