#include "Lumarch/Common/KyScreenHelper.h"

#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"

namespace {

std::mutex gMu;  // guards the two below
KyScreenHelper::Provider gProvider;
// The provider's last answer on the main thread. Other threads read it without a hop to the main thread, so a
// worker never waits for a main thread that is itself waiting for that worker (a queue being drained as the
// program ends).
std::optional<KyScreenHelper::ScreenInfo> gLastScreen;

std::optional<KyScreenHelper::ScreenInfo> askProviderOnMain() {
  KyScreenHelper::Provider provider;
  {
    std::lock_guard<std::mutex> lock(gMu);
    provider = gProvider;
  }
  std::optional<KyScreenHelper::ScreenInfo> info;
  if (provider) info = provider();
  std::lock_guard<std::mutex> lock(gMu);
  if (gProvider) gLastScreen = info;
  return info;
}

std::optional<KyScreenHelper::ScreenInfo> readScreen() {
  if (platform::isMainThread()) return askProviderOnMain();
  {
    std::lock_guard<std::mutex> lock(gMu);
    if (!gProvider) return std::nullopt;
    if (gLastScreen) return gLastScreen;
  }
  std::optional<KyScreenHelper::ScreenInfo> info;
  platform::DispatchQueue::runOnMainSync([&] { info = askProviderOnMain(); });
  return info;
}

}  // namespace

void KyScreenHelper::setMainScreenProvider(Provider provider) {
  {
    std::lock_guard<std::mutex> lock(gMu);
    gProvider = std::move(provider);
    gLastScreen.reset();
  }
  // Installed on the main thread: read the screen once now, so that other threads never need to ask it.
  if (platform::isMainThread()) askProviderOnMain();
}

double KyScreenHelper::mainScreenScale() {
  auto info = readScreen();
  return info ? info->scale : 0;
}

KyScreenRect KyScreenHelper::mainScreenFrame() {
  auto info = readScreen();
  return info ? info->frame : KyScreenRect{};
}
