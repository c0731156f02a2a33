#pragma once
// Where an arrow key moves the grid's keyboard anchor: up and down by rows of a fixed number of items, left and
// right item by item, across section boundaries. Free of Qt so that the rules can be checked as a table.
// A target that does not exist (an empty neighbouring section, an anchor outside its section) is no move.
#include <optional>

#include "platform/ui/CollectionLayout.h"

enum class KyCollectionMove { Up, Down, Previous, Next };

// What the moves ask of the grid. Counts come from the data source; `isSelectable` is the delegate's answer and
// false when the delegate gives none.
class KyCollectionMoveSource {
 public:
  virtual ~KyCollectionMoveSource() = default;
  virtual int numberOfSections() const = 0;
  virtual int numberOfItemsInSection(int section) const = 0;
  virtual bool isSelectable(platform::IndexPath indexPath) const = 0;
};

// The index path the move lands on, or nothing. `itemsPerRow` below 1 counts as 1.
std::optional<platform::IndexPath> KyCollectionMoveTarget(KyCollectionMove move, platform::IndexPath anchor,
                                                          int itemsPerRow, const KyCollectionMoveSource& source);
