#include "Lumarch/Common/KyScreenHelper.h"

#include <mutex>

#include "platform/foundation/DispatchQueue.h"

namespace {

std::mutex gMu;  // guards gProvider
KyScreenHelper::Provider gProvider;

std::optional<KyScreenHelper::ScreenInfo> readScreen() {
  std::optional<KyScreenHelper::ScreenInfo> info;
  platform::DispatchQueue::runOnMainSync([&] {
    KyScreenHelper::Provider provider;
    {
      std::lock_guard<std::mutex> lock(gMu);
      provider = gProvider;
    }
    if (provider) info = provider();
  });
  return info;
}

}  // namespace

void KyScreenHelper::setMainScreenProvider(Provider provider) {
  std::lock_guard<std::mutex> lock(gMu);
  gProvider = std::move(provider);
}

double KyScreenHelper::mainScreenScale() {
  auto info = readScreen();
  return info ? info->scale : 0;
}

KyScreenRect KyScreenHelper::mainScreenFrame() {
  auto info = readScreen();
  return info ? info->frame : KyScreenRect{};
}
