#include "platform/ui/MediaClock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <vector>

namespace platform {
namespace {

std::atomic<bool> g_driven{false};
std::atomic<double> g_drivenNow{0};

struct Observers {
  int nextId = 1;
  std::map<int, MediaClock::Observer> byId;  // main thread only
};

Observers& observers() {
  static Observers* o = new Observers;  // never destroyed: views may unregister during static destruction
  return *o;
}

}  // namespace

double MediaClock::now() {
  if (g_driven.load(std::memory_order_acquire)) return g_drivenNow.load(std::memory_order_relaxed);
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void MediaClock::drive(double seconds) {
  g_drivenNow.store(seconds, std::memory_order_relaxed);
  g_driven.store(true, std::memory_order_release);
  // Observers may add or remove observers: tell the ones present now that are still registered when their turn comes.
  std::vector<int> ids;
  for (const auto& [id, _] : observers().byId) ids.push_back(id);
  for (int id : ids) {
    const auto it = observers().byId.find(id);
    if (it == observers().byId.end()) continue;
    const Observer o = it->second;  // a copy: the observer may remove itself
    o(seconds);
  }
}

void MediaClock::release() { g_driven.store(false, std::memory_order_release); }

bool MediaClock::isDriven() { return g_driven.load(std::memory_order_acquire); }

int MediaClock::addObserver(Observer observer) {
  auto& o = observers();
  const int id = o.nextId++;
  o.byId.emplace(id, std::move(observer));
  return id;
}

void MediaClock::removeObserver(int id) { observers().byId.erase(id); }

}  // namespace platform
