#include "Lumarch/UserInterface/Viewer/KyViewerPictureBudget.h"

#include "Lumarch/Components/Cache/KyAutoPurgeCache.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace KyViewerPictureBudget {

namespace {

bool gRetryPending = false;  // a later trim is queued
int gRetriesLeft = 0;        // later trims left since the newest picture was listed

}  // namespace

KyPictureBudget& shared() {
  // Kept for the life of the process; observes memory warnings from its creation.
  static KyPictureBudget* budget = [] {
    auto* made = new KyPictureBudget(kBudgetBytes);
    platform::NotificationCenter::defaultCenter().addObserver(Ky_DidReceiveMemoryWarningNotification, nullptr,
                                                              [made](const platform::Notification&) { made->trimAll(); });
    return made;
  }();
  return *budget;
}

void add(KyPictureBudget::Key key, std::uint64_t bytes, KyPictureBudget::HoldFn hold, KyPictureBudget::DropFn drop,
         KyPictureBudget::Kind kind) {
  gRetriesLeft = 5;
  shared().add(key, bytes, std::move(hold), std::move(drop), kind);
  trim();
}

void trim() {
  if (!shared().trim() || gRetryPending || gRetriesLeft <= 0) return;
  --gRetriesLeft;
  gRetryPending = true;
  platform::DispatchQueue::main().after(0.2, [] {
    gRetryPending = false;
    trim();
  });
}

void setBudgetForTesting(std::uint64_t bytes) { shared().setBudget(bytes ? bytes : kBudgetBytes); }

}  // namespace KyViewerPictureBudget
