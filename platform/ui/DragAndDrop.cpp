/*
 * Carries a drag between the toolkit's terms and Qt's, in both directions. Outgoing items become a
 * QMimeData of file URLs and text; an incoming Qt event becomes a DropInfo, whose accessors read
 * those two formats back. The operation bits are narrowed on the way in by the source grid and the
 * Ctrl key, then a target's wish is settled against that mask and reduced to a single Qt action.
 */
#include "platform/ui/DragAndDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "platform/ui/CollectionView.h"

namespace platform {

unsigned dragOperationsFromQt(Qt::DropActions actions) {
  unsigned ops = kDragOperationNone;
  if (actions & Qt::CopyAction) ops |= kDragOperationCopy;
  if (actions & Qt::LinkAction) ops |= kDragOperationLink;
  if (actions & Qt::MoveAction) ops |= kDragOperationMove;
  return ops;
}

Qt::DropActions dragOperationsToQt(unsigned operations) {
  Qt::DropActions actions = Qt::IgnoreAction;
  if (operations & kDragOperationCopy) actions |= Qt::CopyAction;
  if (operations & kDragOperationLink) actions |= Qt::LinkAction;
  if (operations & kDragOperationMove) actions |= Qt::MoveAction;
  return actions;
}

Qt::DropAction dropActionForOperation(unsigned operation) {
  if (operation & kDragOperationMove) return Qt::MoveAction;
  if (operation & kDragOperationCopy) return Qt::CopyAction;
  if (operation & kDragOperationLink) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

unsigned settleDropOperation(unsigned wanted, unsigned sourceMask) {
  if (wanted == kDragOperationNone) return kDragOperationNone;
  // Several bits may remain. Move (16) wanted from a source of Copy and Link (3) shares no bit, so
  // the result is 3, which dropActionForOperation reduces to Copy.
  const unsigned op = wanted & sourceMask;
  return op != kDragOperationNone ? op : sourceMask;
}

namespace {

// File names are bytes on Linux and need not be UTF-8: a file URL carries each byte percent-encoded, so a name
// that is not valid UTF-8 goes through a drag unchanged (a QString would replace its bytes).
QUrl fileUrlOfPath(const std::string& path) {
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  // The slash is exempt from encoding so the path keeps its structure, while a percent sign in a
  // name becomes %25 and survives the decoding in pathOfFileUrl.
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

std::string pathOfFileUrl(const QUrl& url) {
  // FullyEncoded leaves the escapes in place and the text plain ASCII, so toLatin1 loses nothing.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

QMimeData* makeDragMimeData(const std::vector<PasteboardItem>& items) {
  QList<QUrl> urls;
  QStringList strings;
  for (const PasteboardItem& item : items) {
    if (item.kind == PasteboardItem::Kind::FileUrl) {
      // An empty path adds no URL, while an empty string below still counts as an item and yields
      // drag data.
      if (!item.value.empty()) urls.push_back(fileUrlOfPath(item.value));
    } else {
      strings.push_back(QString::fromStdString(item.value));
    }
  }
  if (urls.isEmpty() && strings.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  if (!urls.isEmpty()) data->setUrls(urls);
  if (!strings.isEmpty()) data->setText(strings.join('\n'));
  return data;
}

std::vector<std::string> DropInfo::filePaths() const {
  std::vector<std::string> out;
  if (!data || !data->hasUrls()) return out;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) out.push_back(pathOfFileUrl(url));
  }
  return out;
}

std::vector<std::string> DropInfo::strings() const {
  std::vector<std::string> out;
  if (!data || !data->hasText()) return out;
  for (const QString& s : data->text().split('\n')) out.push_back(s.toStdString());
  return out;
}

namespace {
QWidget* testDragSource = nullptr;
}

void setDragSourceForTesting(QWidget* source) { testDragSource = source; }

DropInfo dropInfoFromEvent(const QDropEvent& event, LayoutPoint contentLocation) {
  DropInfo info;
  info.data = event.mimeData();
  info.source = testDragSource ? testDragSource : qobject_cast<QWidget*>(event.source());
  info.location = contentLocation;
  unsigned mask = dragOperationsFromQt(event.possibleActions());
  // Qt offers one action set per drag; our grids keep a narrower set for drags that stay inside the program.
  for (QWidget* w = info.source; w; w = w->parentWidget()) {
    // The source may be a widget inside the grid, so the nearest enclosing CollectionView decides.
    if (auto* grid = dynamic_cast<CollectionView*>(w)) {
      mask &= grid->draggingSourceOperationMask(true);
      break;
    }
  }
  // Copy and Move (17) become 1 under Ctrl; Move alone (16) becomes 0.
  if (event.modifiers() & Qt::ControlModifier) mask &= kDragOperationCopy;
  info.sourceOperationMask = mask;
  return info;
}

}  // namespace platform
