#include "platform/imageio/MemoryPressureSource.h"

namespace platform {

struct MemoryPressureSource::Impl {
  Handler handler;
};

MemoryPressureSource::MemoryPressureSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MemoryPressureSource::~MemoryPressureSource() = default;

std::unique_ptr<MemoryPressureSource> MemoryPressureSource::create(Handler handler, Options) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  return std::unique_ptr<MemoryPressureSource>(new MemoryPressureSource(std::move(impl)));
}
std::unique_ptr<MemoryPressureSource> MemoryPressureSource::createPostingNotification(std::string, Options options) {
  return create([] {}, options);
}
MemoryPressureSource::Kind MemoryPressureSource::kind() const { return Kind::None; }
void MemoryPressureSource::simulateWarning() {}

}  // namespace platform
