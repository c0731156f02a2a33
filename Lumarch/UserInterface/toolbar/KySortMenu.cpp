/*
 * Runs the bubble that offers the sort orders and draws a small button with icon, title and arrow.
 * The bubble is built from one table, kSortRows: entry i belongs to rows_[i] and frames_[i], so
 * the three must keep the same order and length. A click on a row goes through choose, which calls
 * the matching delegate method and closes the bubble. Whenever rows are hidden or shown, the
 * frames are computed again. The button keeps a type and a pressed state, and changing either
 * renews its text, frames and size.
 */
#include "Lumarch/UserInterface/toolbar/KySortMenu.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <cmath>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/HexColor.h"

// The order is the layout: rows are stacked from the bottom, so the first entry is the lowest and
// 日视图 the top one. Menu types must stay within 0 to 6, as choose uses them as an index.
const KySortRow kSortRows[7] = {
    {6, "修改时间", 7, 517, false}, {5, "拍摄时间", 8, 516, false}, {4, "文件名", 6, 515, true},
    {3, "标记", 4, 514, false},     {2, "大小", 2, 513, true},      {1, "格式", 3, 512, true},
    {0, "日视图", 5, 511, true},
};

const KySortRow* KySortRowForMenuType(unsigned menuType) {
  for (const KySortRow& r : kSortRows)
    if (r.menuType == menuType) return &r;
  return nullptr;
}

// An order type outside the table gives 0, which is also the day view's menu type, so the result
// alone does not tell a match from a miss.
unsigned KySortMenuTypeForOrderType(unsigned orderType) {
  for (const KySortRow& r : kSortRows)
    if (r.orderType == orderType) return r.menuType;
  return 0;
}

KySortMenu::KySortMenu(QWidget* parentWindow, const std::weak_ptr<KySortMenuDelegate>& delegate,
                       unsigned currentSortType)
    : KyBaseBubbleController(parentWindow, QPointF(0, 0), QSizeF(kRowWidth, kRowStep * 6 + kRowHeight)),
      delegate_(delegate),
      sortMenuType_(currentSortType) {
  for (const KySortRow& r : kSortRows) {
    auto* row = new KyMenuItemView(r.title, QRect(0, 0, kRowWidth, kRowHeight), true, bubble());
    const unsigned type = r.menuType;
    row->setTarget([this, type](QPushButton*) { choose(type); });
    rows_.push_back(row);
  }
  // Needs all rows in place, because the frames take their number from rows_.
  calculationLayouts();
  updateSelected();
}

KySortMenu::~KySortMenu() { rows_.clear(); }

KyMenuItemView* KySortMenu::rowForMenuType(unsigned menuType) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (kSortRows[i].menuType == menuType) return rows_[i];
  return nullptr;
}

QRect KySortMenu::rowFrame(unsigned menuType) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (kSortRows[i].menuType == menuType) return frames_[i];
  return {};
}

void KySortMenu::updateCurrentSortType(unsigned type) {
  sortMenuType_ = type;
  updateSelected();
}

void KySortMenu::updateSelected() {
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setSelected(kSortRows[i].menuType == sortMenuType_);
  bubble()->update();
}

// Hides the rows not meant for device pages: 6, 5 and 3 go, while 4, 2, 1 and 0 stay. Passing
// false changes nothing.
void KySortMenu::updateMenuItemState(bool hide) {
  if (!hide) return;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (!kSortRows[i].shownOnDevicePages) rows_[i]->setHidden(true);
  calculationLayouts();
}

void KySortMenu::updateMenuWithType(unsigned type, bool hidden) {
  if (KyMenuItemView* row = rowForMenuType(type)) row->setHidden(hidden);
  calculationLayouts();
}

// With rows 6, 5 and 3 hidden, row 4 lands at y 0, row 2 at one step, row 1 at two and row 0 at
// three, so the wanted height is 3 × kRowStep + kRowHeight. The frames count y upwards and are
// flipped with the final window height, which is why resizing comes first.
void KySortMenu::calculationLayouts() {
  // Bottom-up in table order; a hidden row keeps its place's y but takes no room.
  frames_.assign(rows_.size(), QRect());
  int y = 0;
  int lastVisibleY = -1;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    frames_[i] = QRect(0, y, kRowWidth, kRowHeight);
    if (!rows_[i]->isHidden()) {
      lastVisibleY = y;
      y += kRowStep;
    }
  }
  KyBubbleWindow* w = bubbleWindow();
  const int wanted = (lastVisibleY < 0 ? 0 : lastVisibleY) + kRowHeight;
  if (wanted < w->height()) {
    // The window keeps its bottom-left corner.
    const QPoint bottomLeft = w->geometry().bottomLeft();
    w->resize(kRowWidth, wanted);
    // QRect's bottom is top + height − 1, hence the + 1: a window at 100 with height 200 has
    // bottom 299, and at height 150 it moves to 150 and still ends at 299.
    w->move(bottomLeft.x(), bottomLeft.y() - wanted + 1);
  }
  const double h = w->height();
  for (std::size_t i = 0; i < rows_.size(); ++i)
    rows_[i]->setGeometry(platform::Coordinates::flipRect(QRectF(frames_[i]), h).toRect());
}

void KySortMenu::showWindow() {
  KyBubbleView* view = bubble();
  view->setAlignment(4);
  // The arrow's position may be changed just for the next call and is locked again after it.
  view->setCanResetArrowLocation(true);
  view->setArrowLocation(10);
  view->setCanResetArrowLocation(false);
  view->setBackgroundColor(hx_colorWithHexString(KyUtils::isDarkMode() ? "282828" : "ffffff"));
  setAnchorPoint(menuPoint_);
  view->update();
  KyBubbleWindow* w = bubbleWindow();
  w->setClosing(false);
  if (parentBubbleWindow()) platform::Windows::addChildWindow(parentBubbleWindow(), w);
  w->orderFrontAnimated();
  platform::Windows::makeKeyAndOrderFront(w);
  registerKeyStateEventTap();
}

void KySortMenu::choose(unsigned menuType) {
  const KySortRow* row = KySortRowForMenuType(menuType);
  // Also guards the array access below: past this point the type is one of the table's, 0 to 6.
  if (!row) return;
  static const char* const kActions[] = {"onDayView",  "onTypeView",    "onSizeView",         "onTagView",
                                         "onFileNameView", "onShotTimeView", "onLastModifyTimeView"};
  KyLogDebug("%s", kActions[menuType]);
  if (auto d = delegate_.lock()) {
    const std::string title = row->title;
    switch (menuType) {
      case 0: d->onDayView(title); break;
      case 1: d->onTypeView(title); break;
      case 2: d->onSizeView(title); break;
      case 3: d->onTagView(title); break;
      case 4: d->onFileNameView(title); break;
      case 5: d->onShotTimeView(title); break;
      case 6: d->onLastModifyTimeView(title); break;
      default: break;
    }
  }
  close();
}

void KySortMenu::windowDidResignKey() {
  if (bubbleWindow() && bubbleWindow()->isVisible()) close();
}

void KySortMenu::windowWillClose() {
  // The delegate is held weakly, so it may be gone by now; if not, it hears of the closing before
  // the base class does its part.
  if (auto d = delegate_.lock()) d->onSortMenuWillClose();
  KyBaseBubbleController::windowWillClose();
}

// ---- KyImageSortButton

namespace {
QFont sortButtonFont() { return KyFont::systemFont(12); }
}  // namespace

KyImageSortButton::KyImageSortButton(QWidget* parent) : QAbstractButton(parent) { updateContents(); }

void KyImageSortButton::setType(unsigned type) {
  type_ = type;
  updateContents();
}

void KyImageSortButton::setPressed(bool pressed) {
  pressed_ = pressed;
  updateContents();
}

std::string KyImageSortButton::titleForType(unsigned type) {
  switch (type) {
    case 1: return "添加日期";
    case 4: return "添加年份";
    case 6: return "大小";
    default: return "添加月份";
  }
}

QImage KyImageSortButton::iconImage() const {
  return KyImages::imageNamed(pressed_ ? "sorticon_press" : "sorticon_normal");
}
QImage KyImageSortButton::arrowImage() const {
  return KyImages::imageNamed(pressed_ ? "sortarrow_press" : "sortarrow_normal");
}

// Lays out icon, title and arrow with gaps of 5. For a title 48 wide, the text starts at 18, the
// arrow covers 71 to 77 and the button is 82 wide.
void KyImageSortButton::updateContents() {
  const QString title = QString::fromStdString(titleForType(type_));
  setText(title);
  const int w = int(std::ceil(QFontMetricsF(sortButtonFont()).horizontalAdvance(title)));
  iconFrame_ = QRect(0, 0, 13, 13);
  textFrame_ = QRect(18, 0, w, 13);
  arrowFrame_ = QRect(w + 23, 5, 7, 4);
  setFixedSize(w + 34, 13);
  update();
}

void KyImageSortButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QImage icon = iconImage();
  if (!icon.isNull()) p.drawImage(iconFrame_, icon);
  // The title, filled and stroked (the stroke width of −1 of the drawn button).
  QPainterPath path;
  const QFont font = sortButtonFont();
  path.addText(textFrame_.left(), textFrame_.top() + QFontMetricsF(font).ascent() - 1, font, text());
  p.fillPath(path, Qt::black);
  const QImage arrow = arrowImage();
  if (!arrow.isNull()) {
    p.drawImage(arrowFrame_, arrow);
  } else {
    // Without the image, a small drawn chevron.
    QPainterPath chevron;
    chevron.moveTo(arrowFrame_.topLeft());
    // QRect's centre, right and bottom are whole-pixel positions, so the offsets reach the real
    // middle and edges: an arrow frame at x 71 gives the points 71, 74.5 and 78.
    chevron.lineTo(arrowFrame_.center().x() + 0.5, arrowFrame_.bottom() + 1);
    chevron.lineTo(arrowFrame_.right() + 1, arrowFrame_.top());
    p.setPen(QPen(Qt::black, 1));
    p.drawPath(chevron);
  }
}

void KyImageSortButton::mousePressEvent(QMouseEvent* event) {
  KyLogDebug("%s", "mouseDown");
  setPressed(true);
  event->accept();
}

void KyImageSortButton::mouseReleaseEvent(QMouseEvent* event) {
  KyLogDebug("%s", "mouseUp");
  // The base class handler is not called, so the signal is emitted here. It comes before the
  // reset, so directly connected slots run while the button still looks pressed.
  emit clicked(false);
  setPressed(false);
  event->accept();
}
