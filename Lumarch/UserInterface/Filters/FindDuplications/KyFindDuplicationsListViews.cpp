#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsListViews.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <filesystem>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/system/DateFormatter.h"
#include "platform/ui/HexColor.h"

// ---- group header ----

KyDuplicationHeaderView::KyDuplicationHeaderView(QWidget* parent)
    : platform::CollectionReusableView(parent), image_(new QLabel(this)), count_(new QLabel(this)) {
  image_->setScaledContents(true);
  image_->setStyleSheet("border-radius: 6px;");
  count_->setFont(KyFont::fontWithName("SFUIDisplay", 11));
}

void KyDuplicationHeaderView::onDoubleClick() {
  if (doubleClickBlock) doubleClickBlock(*this);
}

void KyDuplicationHeaderView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (image_->geometry().contains(event->position().toPoint())) onDoubleClick();
}

void KyDuplicationHeaderView::resizeEvent(QResizeEvent* event) {
  platform::CollectionReusableView::resizeEvent(event);
  image_->setGeometry(0, 0, 90, 90);
  count_->adjustSize();
  count_->move(45 - count_->width() / 2, 90 + 8);
}

// ---- file row ----

KyDuplicationFileViewItem::KyDuplicationFileViewItem(QWidget* parent)
    : platform::CollectionViewItem(parent),
      name_(new QLabel(this)),
      date_(new QLabel(this)),
      folder_(new QLabel(this)),
      menu_(new QMenu(this)) {
  setAttribute(Qt::WA_StyledBackground);
  for (auto* l : {name_, date_, folder_}) {
    l->setFont(KyFont::fontWithName("PingFangSC", 14));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, hx_colorWithHexString("#555555"));
    l->setPalette(p);
  }
  menu_->addAction(QStringLiteral("打开"));
  menu_->addAction(QStringLiteral("在文件夹中显示"));
  QObject::connect(menu_->addAction(QStringLiteral("删除")), &QAction::triggered, this, [this] { deleteImage(); });
  menu_->addAction(QStringLiteral("打印"));
}

std::string KyDuplicationFileViewItem::dateString(const platform::Date& date, const std::string& timeZone) {
  // ICU's zh_CN day periods are 上午 and 下午; "a" before "HH" keeps the 24-hour hour.
  return platform::DateFormatter::format(date, "yyyy年MM月dd日 aHH:mm", "zh_CN", timeZone);
}

void KyDuplicationFileViewItem::setRepresentedObject(std::shared_ptr<KyFileSystemItem> item) {
  item_ = std::move(item);
  if (!item_) return;
  folder_->setText(QString::fromStdString(item_->fullPath().parent_path().string()));
  name_->setText(QString::fromStdString(item_->localizedTitle()));
  date_->setText(item_->createdTime() ? QString::fromStdString(dateString(*item_->createdTime())) : QString());
  layoutViews();
}

void KyDuplicationFileViewItem::setSelected(bool selected) {
  platform::CollectionViewItem::setSelected(selected);
  setStyleSheet(selected ? "background: #f3f3f3; border-radius: 2px;" : "background: transparent;");
}

void KyDuplicationFileViewItem::deleteImage() {
  if (deleteBlock) deleteBlock();
}

void KyDuplicationFileViewItem::layoutViews() {
  const int w = width() / 3;
  int x = 0;
  for (auto* l : {name_, date_, folder_}) {
    l->adjustSize();
    l->setGeometry(x, height() / 2 - l->height() / 2, w, l->height());
    x += w;
  }
}

void KyDuplicationFileViewItem::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  layoutViews();
}

void KyDuplicationFileViewItem::rightMouseDown(platform::CollectionView& view) {
  if (!view.selectionIndexPaths().count(indexPath())) view.setSelectionIndexPaths({indexPath()});
}

// ---- layout ----

platform::LayoutAttributes KyFindDuplicationFlowLayout::placed(platform::LayoutAttributes a, double width) {
  if (a.elementKind == platform::kCollectionElementKindSectionHeader) {
    a.frame = {a.frame.x + 30, a.frame.y + a.frame.height, 90, 130};
  } else if (a.isItem()) {
    a.frame = {154, a.frame.y, width - 200, 30};
  }
  return a;
}

std::vector<platform::LayoutAttributes> KyFindDuplicationFlowLayout::attributesInRect(
    const platform::LayoutRect& rect) const {
  auto attributes = platform::CollectionViewFlowLayout::attributesInRect(rect);
  const double width = context() ? context()->layoutWidth() : 0;
  for (auto& a : attributes) a = placed(a, width);
  return attributes;
}
