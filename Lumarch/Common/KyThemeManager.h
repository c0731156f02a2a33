#pragma once
// Tells views and controllers when the desktop switches between light and dark, so each can repaint its colours.
// A view registers one callback for itself, keyed by its identity (usually when it is loaded), and removes it when
// it goes away; on each change every registered callback of a living view is called on the main thread with the
// new dark flag. Registration and removal are safe from any thread, also while a change is being delivered.
//
// Delivery: the change is noticed on the thread that changed the appearance; the walk over the registrations runs
// on the low-priority global queue, and each callback is posted to the main queue, in no defined order among
// registrations. Each call carries the flag of the change that caused it. A registration removed (or whose
// delegate died) before its call reaches the main thread is not called.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {
class Appearance;
}

// One registration: the delegate (held without owning it) and its callback.
class KyThemeCallbackContainer {
 public:
  using Callback = std::function<void(bool dark)>;

  // `lifetime`, when `tracksLifetime`, tells whether the delegate still lives; otherwise the delegate's owner
  // removes the registration before the delegate dies.
  KyThemeCallbackContainer(const void* delegate, std::weak_ptr<const void> lifetime, bool tracksLifetime,
                           Callback callbackBlock)
      : delegate_(delegate), lifetime_(std::move(lifetime)), tracksLifetime_(tracksLifetime),
        callbackBlock_(std::move(callbackBlock)) {}

  const void* delegate() const { return delegate_; }
  bool isDelegateAlive() const { return !tracksLifetime_ || !lifetime_.expired(); }
  const Callback& callbackBlock() const { return callbackBlock_; }

 private:
  const void* const delegate_;  // identity only; never dereferenced
  const std::weak_ptr<const void> lifetime_;
  const bool tracksLifetime_;
  const Callback callbackBlock_;
};

class KyThemeManager {
 public:
  using Callback = KyThemeCallbackContainer::Callback;
  using CallbackDict = std::map<std::string, std::shared_ptr<KyThemeCallbackContainer>>;

  // The one manager, observing the process's appearance; created on first use, never destroyed.
  static KyThemeManager& sharedInstance();
  // A manager observing `appearance` (tests); `appearance` must outlive it.
  explicit KyThemeManager(platform::Appearance& appearance);
  KyThemeManager(const KyThemeManager&) = delete;
  KyThemeManager& operator=(const KyThemeManager&) = delete;
  // Stops observing. Changes already being delivered still reach the registered callbacks.
  ~KyThemeManager();

  // The appearance as it is now.
  bool isDarkMode() const;
  // The appearance last seen: set at creation and at each change, before that change's callbacks run.
  bool darkMode() const;
  void setDarkMode(bool dark);

  // Registers `block` for a delegate owned by a shared pointer; a delegate that dies is skipped. Replaces an
  // earlier registration of the same delegate. `block` must not be empty.
  template <class T>
  void addDelegate(const std::shared_ptr<T>& delegate, Callback block) {
    add(std::make_shared<KyThemeCallbackContainer>(delegate.get(), std::weak_ptr<const void>(delegate), true,
                                                   std::move(block)));
  }
  // Registers `block` for a delegate whose owner calls removeDelegate() before it dies (a widget, in its
  // destructor on the main thread: no callback reaches it afterwards).
  void addDelegate(const void* delegate, Callback block) {
    add(std::make_shared<KyThemeCallbackContainer>(delegate, std::weak_ptr<const void>(), false, std::move(block)));
  }
  void removeDelegate(const void* delegate);

  // Re-reads the appearance, stores it and delivers it to every registration (see the class comment).
  void modeChanged();

  CallbackDict callbackDict() const;
  void setCallbackDict(CallbackDict dict);
  // Writes the debug line "Singleton"; nothing calls it.
  void operation();

  // Test hook: how many delivery walks have finished (each posted its callbacks before counting).
  std::uint64_t finishedWalksForTesting() const;

  struct State;  // opaque; shared with the queued delivery work

 private:
  void add(std::shared_ptr<KyThemeCallbackContainer> container);

  platform::Appearance& appearance_;  // borrowed
  std::shared_ptr<State> state_;
  std::uint64_t observerId_ = 0;
};
