#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsResultViewController.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <set>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsLogic.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "platform/ui/HexColor.h"

namespace {
const char* const kColumns[] = {"folder", "name", "desc", "size"};
// The folder column is 60 points beside the disclosure and the indentation of a pair row, which the outline draws
// inside its first column.
constexpr int kFolderColumnWidth = 60;
constexpr int kIndentation = 20;
constexpr int kWidths[] = {kFolderColumnWidth + 2 * kIndentation, 200, 340, 200};
constexpr int kRowHeight = 50;

QColor titleColor(bool dark) {
  const QColor named = KyColor::namedColor("FDFolderColor", dark);
  return named.isValid() ? named : QColor(0x55, 0x55, 0x55);
}
}  // namespace

// ---- the folder cell ----

KyFDResultFolderCell::KyFDResultFolderCell(bool imageHidden, QWidget* parent)
    : QWidget(parent), image_(new QLabel(this)), title_(new QLabel(this)), delete_(new QToolButton(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Moves reach the outline underneath, which tracks the row under the pointer.
  setMouseTracking(true);
  image_->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(33, 33));
  image_->setScaledContents(true);
  image_->setHidden(imageHidden);
  title_->setFont(KyFont::fontWithName("PingFangSC-Light", 14));
  themeChanged(KyUtils::isDarkMode());
  delete_->setObjectName("fdDeleteButton");
  delete_->setIcon(QIcon(QPixmap::fromImage(KyImages::imageNamed("trash"))));
  delete_->setIconSize(QSize(16, 16));
  delete_->setAutoRaise(true);
  delete_->setCursor(Qt::PointingHandCursor);
  delete_->setToolTip(QStringLiteral("删除重复的照片"));
  delete_->hide();
  QObject::connect(delete_, &QToolButton::clicked, this, [this] { deleteButtonClicked(); });
}

void KyFDResultFolderCell::setTitle(const std::string& text) {
  title = QString::fromStdString(text);
  layoutSubviews();
}

void KyFDResultFolderCell::deleteButtonClicked() {
  if (deleteHandler) deleteHandler(*this);
}

void KyFDResultFolderCell::themeChanged(bool dark) {
  QPalette p = title_->palette();
  p.setColor(QPalette::WindowText, titleColor(dark));
  title_->setPalette(p);
}

void KyFDResultFolderCell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutSubviews();
}

void KyFDResultFolderCell::layoutSubviews() {
  const int h = height(), w = width();
  image_->setGeometry(10, h / 2 - 33 / 2, 33, 33);
  const int x = image_->isHidden() ? 2 : 10 + 33 + 2;
  const int room = std::max(0, w - x - 8);
  title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideMiddle, room));
  title_->setToolTip(title_->text() == title ? QString() : title);
  title_->adjustSize();
  title_->move(x, h / 2 - title_->height() / 2);
  delete_->adjustSize();
  const QSize b = delete_->size() + QSize(1, 1);
  delete_->setGeometry(w - 60 - b.width(), h / 2 - b.height() / 2, b.width(), b.height());
}

// ---- the outline view ----

KyOutlineView::KyOutlineView(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(4);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setIndentation(kIndentation);
  setUniformRowHeights(true);
  setStyleSheet("QTreeWidget { background: transparent; }");
  viewport()->setAutoFillBackground(false);
  for (int i = 0; i < 4; ++i) setColumnWidth(i, kWidths[i]);
}

QColor KyOutlineView::hoverColor(bool dark) {
  if (dark) {
    return hx_colorWithHexString("#333333", 0.6);
  }
  return QColor::fromRgbF(245 / 255.0f, 245 / 255.0f, 245 / 255.0f, 1.0f);
}

void KyOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (hovered_ && itemFromIndex(index) == hovered_) {
    // The hover background replaces the pixels and leaves the right-most 30 points plain.
    const QRect r(0, option.rect.top(), viewport()->width() - 30, option.rect.height());
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->fillRect(r, hoverColor(KyUtils::isDarkMode()));
    painter->restore();
  }
  QStyleOptionViewItem plain = option;
  plain.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
  QTreeWidget::drawRow(painter, plain, index);
}

void KyOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  QTreeWidgetItem* item = itemFromIndex(index);
  if (!item || item->childCount() == 0) return;
  const QImage image = KyImages::imageNamed(item->isExpanded() ? "disclosure-open" : "disclosure");
  const QSize s(12, 12);
  const QRect target(rect.right() - s.width() - 2, rect.center().y() - s.height() / 2, s.width(), s.height());
  painter->drawImage(target, image);
}

void KyOutlineView::mouseMoveEvent(QMouseEvent* event) {
  QTreeWidget::mouseMoveEvent(event);
  setHovered(itemAt(event->position().toPoint()));
}

void KyOutlineView::leaveEvent(QEvent* event) {
  QTreeWidget::leaveEvent(event);
  setHovered(nullptr);
}

void KyOutlineView::trackHover(QWidget* cell, QTreeWidgetItem* item) {
  cells_[cell] = item;
  // Cells go only with their rows (forgetRows() comes first) or with the outline; a filter is never called for a
  // deleted cell, and a new cell at a reused address registers anew.
  cell->installEventFilter(this);
}

void KyOutlineView::forgetRows() {
  cells_.clear();
  hovered_ = nullptr;
}

bool KyOutlineView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter) {
    auto it = cells_.find(watched);
    if (it != cells_.end()) setHovered(it->second);
  }
  return QTreeWidget::eventFilter(watched, event);
}

void KyOutlineView::setHovered(QTreeWidgetItem* item) {
  if (item == hovered_) return;
  QTreeWidgetItem* old = hovered_;
  hovered_ = item;
  if (old && mouseOutHandler) mouseOutHandler(old);
  if (item && mouseInHandler) mouseInHandler(item);
  viewport()->update();
}

// ---- the controller ----

KyFindDuplicationsResultViewController::KyFindDuplicationsResultViewController(QWidget* parent)
    : view_(new QWidget(parent)), listScrollView_(new KyScrollView(view_)), outline_(new KyOutlineView) {
  view_->setObjectName("KyFindDuplicationsResultViewController");
  outline_->setObjectName("fdOutline");
  // The outline scrolls itself (it makes only the rows in view); the scroll view lays the slim overlay scroller
  // over it instead of a scroll bar beside it.
  listScrollView_->setObjectName("fdOutlineScrollView");
  listScrollView_->setFrameShape(QFrame::NoFrame);
  listScrollView_->viewport()->setAutoFillBackground(false);
  listScrollView_->setStyleSheet("QScrollArea { background: transparent; }");
  listScrollView_->setDocumentView(outline_);
  // The outline keeps a 30-point margin on the left and fills the rest.
  class Fit : public QObject {
   public:
    Fit(QWidget* host, QWidget* child) : QObject(host), child_(child) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Resize) {
        auto* w = static_cast<QWidget*>(o);
        child_->setGeometry(30, 0, std::max(0, w->width() - 30), w->height());
      }
      return false;
    }
    QWidget* child_;
  };
  view_->installEventFilter(new Fit(view_, listScrollView_));
  outline_->mouseInHandler = [this](QTreeWidgetItem* item) {
    auto r = recordOf(item);
    if (KyFDLogic::rowKind(r.get()) != KyFDLogic::RowKind::Pair) return;
    if (auto* cell = sizeCell(item)) cell->deleteButton()->show();
  };
  outline_->mouseOutHandler = [this](QTreeWidgetItem* item) {
    if (auto* cell = sizeCell(item)) cell->deleteButton()->hide();
  };
  QObject::connect(outline_, &QTreeWidget::itemClicked, view_, [this](QTreeWidgetItem* item, int) { selectRow(item); });
  auto spaceChanged = [this](QTreeWidgetItem*) {
    if (delegate_) delegate_->leftSpaceChangedWithSize(kFolderColumnWidth);
  };
  QObject::connect(outline_, &QTreeWidget::itemExpanded, view_, spaceChanged);
  QObject::connect(outline_, &QTreeWidget::itemCollapsed, view_, spaceChanged);
}

KyFindDuplicationsResultViewController::~KyFindDuplicationsResultViewController() = default;

std::shared_ptr<FDFolderModel> KyFindDuplicationsResultViewController::recordOf(QTreeWidgetItem* item) const {
  auto it = rows_.find(item);
  return it == rows_.end() ? nullptr : it->second;
}

KyFDResultFolderCell* KyFindDuplicationsResultViewController::sizeCell(QTreeWidgetItem* item) const {
  if (!item || rows_.find(item) == rows_.end()) return nullptr;
  return dynamic_cast<KyFDResultFolderCell*>(outline_->itemWidget(item, 3));
}

QTreeWidgetItem* KyFindDuplicationsResultViewController::makeRow(const std::shared_ptr<FDFolderModel>& record,
                                                                  QTreeWidgetItem* parent) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(outline_);
  rows_[item] = record;
  for (int c = 0; c < 4; ++c) {
    item->setSizeHint(c, QSize(kWidths[c], kRowHeight));
    auto* cell = new KyFDResultFolderCell(std::string(kColumns[c]) != "folder");
    cell->setObjectName(QString("fdCell_") + kColumns[c]);
    cell->setTitle(KyFDLogic::cellText(record.get(), kColumns[c]));
    if (c == 3 && KyFDLogic::rowKind(record.get()) == KyFDLogic::RowKind::Pair) {
      std::weak_ptr<FDFolderModel> weak = record;
      cell->deleteHandler = [this, weak](KyFDResultFolderCell&) {
        auto r = weak.lock();
        if (!r || !delegate_) return;
        delegate_->deleteFolderWithFolderRelate(FDRelateModel(r->relatePath, r->folderPath));
      };
    }
    outline_->setItemWidget(item, c, cell);
    outline_->trackHover(cell, item);
  }
  if (record && record->relateFolders)
    for (const auto& child : *record->relateFolders) makeRow(child, item);
  return item;
}

void KyFindDuplicationsResultViewController::reloadData() {
  std::set<FDFolderModel*> expanded;
  for (const auto& [item, record] : rows_)
    if (item->isExpanded()) expanded.insert(record.get());
  outline_->mouseOutHandler = nullptr;
  outline_->forgetRows();
  outline_->clear();
  rows_.clear();
  outline_->mouseOutHandler = [this](QTreeWidgetItem* item) {
    if (auto* cell = sizeCell(item)) cell->deleteButton()->hide();
  };
  for (const auto& record : dataSource_) {
    auto* item = makeRow(record, nullptr);
    if (expanded.count(record.get())) item->setExpanded(true);
  }
}

void KyFindDuplicationsResultViewController::expandFirstItem() {
  for (int i = 0; i < outline_->topLevelItemCount(); ++i) {
    auto* item = outline_->topLevelItem(i);
    auto r = recordOf(item);
    if (r && r->relateFolders && !r->relateFolders->empty()) {
      item->setExpanded(true);
      return;
    }
  }
}

void KyFindDuplicationsResultViewController::addArrayWithArray(const FolderList& list) {
  dataSource_.insert(dataSource_.end(), list.begin(), list.end());
}

void KyFindDuplicationsResultViewController::selectRow(QTreeWidgetItem* item) {
  if (!item) return;
  auto r = recordOf(item);
  const FDRelateModel relate = r ? FDRelateModel::initWithFolderModel(*r) : FDRelateModel();
  if (delegate_) delegate_->didselectRowWithFolderRelate(relate);
  outline_->clearSelection();
}

void KyFindDuplicationsResultViewController::themeChanged(bool dark) {
  for (const auto& [item, record] : rows_)
    for (int c = 0; c < 4; ++c)
      if (auto* cell = dynamic_cast<KyFDResultFolderCell*>(outline_->itemWidget(item, c))) cell->themeChanged(dark);
  outline_->viewport()->update();
}
