#include "platform/ui/KyCollectionViewMoves.h"

#include <algorithm>

using platform::IndexPath;

std::optional<IndexPath> KyCollectionMoveTarget(KyCollectionMove move, IndexPath anchor, int itemsPerRow,
                                                const KyCollectionMoveSource& source) {
  const int r = std::max(1, itemsPerRow);
  const int sections = source.numberOfSections();
  const int s = anchor.section;
  const int i = anchor.item;
  if (s < 0 || s >= sections) return std::nullopt;
  const int n = source.numberOfItemsInSection(s);
  if (i < 0 || i >= n) return std::nullopt;

  // The last item of the previous section, or the one before it when the last may not take the selection.
  auto endOfPreviousSection = [&]() -> IndexPath {
    const int m = source.numberOfItemsInSection(s - 1);
    if (source.isSelectable({s - 1, m - 1})) return {s - 1, m - 1};
    return {s - 1, std::max(m - 2, 0)};
  };

  std::optional<IndexPath> target;
  switch (move) {
    case KyCollectionMove::Up:
      if (i / r > 0) {
        target = IndexPath{s, i - r};
      } else if (s > 0) {
        target = endOfPreviousSection();
      }
      break;
    case KyCollectionMove::Down:
      if (i / r == (n - 1) / r) {
        if (s < sections - 1) target = IndexPath{s + 1, 0};
      } else if (i + r < n) {
        if (source.isSelectable({s, i + r})) {
          target = IndexPath{s, i + r};
        } else if ((i + r) % r != 0) {
          target = IndexPath{s, i + r - 1};
        }
      } else if (source.isSelectable({s, n - 1})) {
        target = IndexPath{s, n - 1};
      } else if ((n - 1) % r != 0) {
        target = IndexPath{s, std::max(n - 2, 0)};
      }
      break;
    case KyCollectionMove::Previous:
      if (i > 0) {
        target = IndexPath{s, i - 1};
      } else if (s > 0) {
        target = endOfPreviousSection();
      }
      break;
    case KyCollectionMove::Next:
      if (s == sections - 1 && i == n - 1) break;
      if (s == sections - 1 && i == n - 2 && !source.isSelectable({s, n - 1})) break;
      if (i == n - 1) {
        target = IndexPath{s + 1, 0};
      } else if (source.isSelectable({s, i + 1})) {
        target = IndexPath{s, i + 1};
      } else {
        target = IndexPath{std::min(sections - 1, s + 1), 0};
      }
      break;
  }
  // A neighbouring section may be empty: its "last item" or "item 0" does not exist, and the anchor stays.
  if (target && (target->section < 0 || target->section >= sections || target->item < 0 ||
                 target->item >= source.numberOfItemsInSection(target->section))) {
    return std::nullopt;
  }
  return target;
}
