#pragma once
// Drag-and-drop terms shared by the collection view and the outline view: operation bits, what a drop carries,
// and the mapping to Qt's drop actions. Main thread only.
//
// Drag data we write: file URLs as "text/uri-list" (one file:// URL a line, the list Qt and file managers read),
// strings as "text/plain" (several strings joined by line feeds).
#include <string>
#include <vector>

#include <Qt>

#include "platform/ui/CollectionLayout.h"

class QDropEvent;
class QMimeData;
class QWidget;

namespace platform {

// Operation bits, as drag sources and drop targets of the grids and the sidebar speak them.
enum DragOperation : unsigned {
  kDragOperationNone = 0,
  kDragOperationCopy = 1,
  kDragOperationLink = 2,
  kDragOperationMove = 16,
};

unsigned dragOperationsFromQt(Qt::DropActions actions);
Qt::DropActions dragOperationsToQt(unsigned operations);
// The one Qt action for an operation chosen by a drop target: Move, else Copy, else Link, else Ignore.
Qt::DropAction dropActionForOperation(unsigned operation);

// The operation a drop ends with: the target's wish where the source offers it, else what the source offers (the
// target accepted, and the platform settles on one of the offered operations). None when the target refused.
unsigned settleDropOperation(unsigned wanted, unsigned sourceMask);

// One dragged element: a local file (written as a file URL) or a string.
struct PasteboardItem {
  enum class Kind { FileUrl, String };
  Kind kind = Kind::String;
  std::string value;  // the absolute path for FileUrl, the text for String

  static PasteboardItem fileUrl(std::string path) { return {Kind::FileUrl, std::move(path)}; }
  static PasteboardItem string(std::string text) { return {Kind::String, std::move(text)}; }
};

// Drag data for the items, in their order. Null when none of them writes anything.
QMimeData* makeDragMimeData(const std::vector<PasteboardItem>& items);

// What a drop target learns of a drag passing over it.
struct DropInfo {
  const QMimeData* data = nullptr;  // valid during the callback only
  QWidget* source = nullptr;        // the dragging widget when the drag started in this program, else null
  // What the source offers, narrowed by the keys held: with Ctrl only Copy remains (nothing when Copy is not
  // offered). A source widget of ours that states separate masks for drags inside the program (see
  // CollectionView::draggingSourceOperationMask) is asked for its local mask.
  unsigned sourceOperationMask = kDragOperationNone;
  LayoutPoint location;  // in the target's content coordinates

  // Local paths of the file URLs dragged (other URLs are left out), in drag order.
  std::vector<std::string> filePaths() const;
  // The dragged strings (the text split at line feeds), in drag order; empty when there is no text.
  std::vector<std::string> strings() const;
};

// Fills `sourceOperationMask`, `data` and `source` from a drag event (enter, move or drop).
DropInfo dropInfoFromEvent(const QDropEvent& event, LayoutPoint contentLocation);
// Test hook: drag events made by a test have no source; this one stands in for it (null: none).
void setDragSourceForTesting(QWidget* source);

}  // namespace platform
