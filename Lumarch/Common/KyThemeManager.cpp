#include "Lumarch/Common/KyThemeManager.h"

#include <atomic>
#include <mutex>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Common/KyLog.h"
#include "platform/system/Appearance.h"

struct KyThemeManager::State {
  std::atomic<bool> darkMode{false};
  std::atomic<std::uint64_t> finishedWalks{0};
  mutable std::mutex mu;  // guards callbacks
  CallbackDict callbacks;

  std::shared_ptr<KyThemeCallbackContainer> find(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mu);
    auto it = callbacks.find(key);
    return it == callbacks.end() ? nullptr : it->second;
  }
};

namespace {

std::string keyFor(const void* delegate) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(delegate));
}

}  // namespace

KyThemeManager& KyThemeManager::sharedInstance() {
  static KyThemeManager* shared = new KyThemeManager(platform::Appearance::shared());
  return *shared;
}

KyThemeManager::KyThemeManager(platform::Appearance& appearance)
    : appearance_(appearance), state_(std::make_shared<State>()) {
  state_->darkMode = appearance_.isDark();
  observerId_ = appearance_.addObserver([this](bool dark) {
    KyLogInfo("%s | %s", "effectiveAppearance", dark ? "dark" : "light");
    modeChanged();
  });
}

KyThemeManager::~KyThemeManager() { appearance_.removeObserver(observerId_); }

bool KyThemeManager::isDarkMode() const { return appearance_.isDark(); }

bool KyThemeManager::darkMode() const { return state_->darkMode; }

void KyThemeManager::setDarkMode(bool dark) { state_->darkMode = dark; }

void KyThemeManager::add(std::shared_ptr<KyThemeCallbackContainer> container) {
  if (!container->callbackBlock()) return;
  const std::string key = keyFor(container->delegate());
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->callbacks[key] = std::move(container);
}

void KyThemeManager::removeDelegate(const void* delegate) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->callbacks.erase(keyFor(delegate));
}

void KyThemeManager::modeChanged() {
  const bool dark = isDarkMode();
  state_->darkMode = dark;
  KyDispatch::global().low().async([state = state_, dark] {
    CallbackDict snapshot;
    {
      std::lock_guard<std::mutex> lock(state->mu);
      snapshot = state->callbacks;
    }
    for (const auto& [key, container] : snapshot) {
      if (!container->isDelegateAlive()) continue;  // stays registered until removed or replaced
      KyDispatch::main().async([state, key = key, container = container, dark] {
        // Checked again on the main thread, where views go away: a registration removed or replaced since the
        // walk, or a delegate that died meanwhile, must not be called (its callback may point at a dead view).
        if (state->find(key) != container || !container->isDelegateAlive()) return;
        container->callbackBlock()(dark);
      });
    }
    ++state->finishedWalks;
  });
}

KyThemeManager::CallbackDict KyThemeManager::callbackDict() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->callbacks;
}

void KyThemeManager::setCallbackDict(CallbackDict dict) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->callbacks = std::move(dict);
}

void KyThemeManager::operation() { KyLogDebug("Singleton"); }

std::uint64_t KyThemeManager::finishedWalksForTesting() const { return state_->finishedWalks; }
