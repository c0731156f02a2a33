#include "Lumarch/Components/FileSystem/KyFSBackgroundWork.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The works whose scopes the current thread holds, once per scope.
thread_local std::vector<const KyFSBackgroundWork*> tHeld;

}  // namespace

KyFSBackgroundWork& KyFSBackgroundWork::program() {
  // Never destroyed: tasks and the exit handler may reach it while the process ends.
  static auto* work = new KyFSBackgroundWork;
  return *work;
}

std::optional<KyFSBackgroundWork::Scope> KyFSBackgroundWork::enter() {
  if (this == &program()) {
    // Registered by the first task, so it runs before the destructors of every static made before it (the media
    // probe's among them) in a process that ends without calling end().
    static const bool registered = [] { return std::atexit([] { program().end(); }) == 0; }();
    (void)registered;  // without the handler the program's own end() still covers the shutdown
  }
  std::lock_guard lock(mu_);
  if (cancelled()) return std::nullopt;
  ++active_;
  tHeld.push_back(this);
  return Scope(this);
}

KyFSBackgroundWork::Scope::~Scope() {
  if (work_) work_->leave();
}

void KyFSBackgroundWork::leave() {
  {
    std::lock_guard lock(mu_);
    --active_;
    const auto it = std::find(tHeld.rbegin(), tHeld.rend(), this);
    if (it != tHeld.rend()) tHeld.erase(std::next(it).base());
  }
  leftCv_.notify_all();
}

std::size_t KyFSBackgroundWork::activeCount() const {
  std::lock_guard lock(mu_);
  return active_;
}

void KyFSBackgroundWork::end() {
  const auto own = static_cast<std::size_t>(std::count(tHeld.begin(), tHeld.end(), this));
  std::unique_lock lock(mu_);
  cancelled_.store(true, std::memory_order_release);
  leftCv_.wait(lock, [&] { return active_ <= own; });
}
