#include "platform/imageio/DiskDataCache.h"

namespace platform {

struct DiskDataCache::Impl {
  std::filesystem::path directory;
  std::uint64_t capacity = 0;
};

DiskDataCache::DiskDataCache(std::filesystem::path directory, std::uint64_t capacityBytes)
    : impl_(std::make_shared<Impl>(Impl{std::move(directory), capacityBytes})) {}
DiskDataCache::~DiskDataCache() = default;
const std::filesystem::path& DiskDataCache::directory() const { return impl_->directory; }
std::uint64_t DiskDataCache::capacityBytes() const { return impl_->capacity; }
std::string DiskDataCache::fileNameForKey(const std::string&) { return {}; }
void DiskDataCache::storeData(Data, const std::string&, std::function<void(bool)> completion) {
  if (completion) completion(false);
}
std::optional<Data> DiskDataCache::dataForKey(const std::string&) { return std::nullopt; }
bool DiskDataCache::containsDataForKey(const std::string&) { return false; }
void DiskDataCache::removeDataForKey(const std::string&, std::function<void()> completion) {
  if (completion) completion();
}
void DiskDataCache::removeAllData(std::function<void()> completion) {
  if (completion) completion();
}
void DiskDataCache::trim(std::function<void()> completion) {
  if (completion) completion();
}
void DiskDataCache::trimNow() {}
std::uint64_t DiskDataCache::totalSizeBytes() { return 0; }
void DiskDataCache::waitUntilIdle() {}

}  // namespace platform
