#pragma once
// The one byte budget of every viewer window's pictures: the previews preloaded around each viewer's picture, the
// pictures the viewers show and the full decodes of pictures zoomed into (see KyPictureBudget for what goes first:
// the front viewer's full decode never pushes out the screen-sized previews of its neighbours). A memory warning
// drops every picture that is not on screen in the front viewer; a full decode dropped from a viewer behind it
// falls back to its screen-sized picture and is decoded again when that viewer comes to the front or zooms.
//
// Main thread only.
#include <cstdint>

#include "Lumarch/Components/Cache/KyPictureBudget.h"

namespace KyViewerPictureBudget {

inline constexpr std::uint64_t kBudgetBytes = 96ull << 20;

// The shared budget, made on first use; it observes memory warnings for the life of the process.
KyPictureBudget& shared();
// Lists a picture (see KyPictureBudget::add) and trims.
void add(KyPictureBudget::Key key, std::uint64_t bytes, KyPictureBudget::HoldFn hold, KyPictureBudget::DropFn drop,
         KyPictureBudget::Kind kind = KyPictureBudget::Kind::Full);
// Trims; while pictures held only for a moment (a decode in flight) keep the total past the budget, looks again a
// few times, 0.2 s apart, so the budget holds without waiting for the next picture.
void trim();
// Test hook: the budget in bytes (0 restores kBudgetBytes).
void setBudgetForTesting(std::uint64_t bytes);

}  // namespace KyViewerPictureBudget
