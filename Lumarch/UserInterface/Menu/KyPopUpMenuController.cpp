#include "Lumarch/UserInterface/Menu/KyPopUpMenuController.h"

#include <QFontMetricsF>
#include <QPushButton>
#include <algorithm>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/HexColor.h"

namespace {
constexpr int kRowHeight = 27;
constexpr int kRowStep = 28;
constexpr int kInitialHeight = 400;  // the menu's window before the layout fits it to its rows
}  // namespace

KyPopUpMenuController::KyPopUpMenuController(QWidget* parentWindow, const std::weak_ptr<KyPopUpMenuDelegate>& delegate,
                                             std::vector<std::string> titles)
    : KyBaseBubbleController(parentWindow, QPointF(0, 0),
                             QSizeF(getWidowFrameWidthWithTitleArray(titles), kInitialHeight)),
      delegate_(delegate),
      titles_(std::move(titles)) {
  itemWidth_ = getWidowFrameWidthWithTitleArray(titles_);
  for (std::size_t i = 0; i < titles_.size(); ++i) {
    auto* row = new KyMenuItemView(titles_[i], QRect(0, 0, int(itemWidth_), kRowHeight), true, bubble());
    row->setTarget([this](QPushButton* sender) { onMenuItemViewClicked(sender); });
    rows_.push_back(row);
  }
  calculationLayouts();
  updateSelected();
}

KyPopUpMenuController::~KyPopUpMenuController() { rows_.clear(); }

double KyPopUpMenuController::getWidowFrameWidthWithTitleArray(const std::vector<std::string>& titles) {
  std::string longest;
  for (const auto& t : titles) {
    if (QString::fromStdString(t).size() > QString::fromStdString(longest).size()) longest = t;
  }
  const double measured = QFontMetricsF(KyFont::systemFont(12)).horizontalAdvance(QString::fromStdString(longest));
  return measured <= 0 ? 158 : measured + 70 + 5;
}

void KyPopUpMenuController::showWindow() {
  KyBubbleView* view = bubble();
  view->setAlignment(4);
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

void KyPopUpMenuController::updateCurrentPopUpType(std::vector<std::string> selectedTitles) {
  selected_ = std::move(selectedTitles);
  updateSelected();
}

void KyPopUpMenuController::updateSelected() {
  for (auto* row : rows_) {
    row->setSelected(std::find(selected_.begin(), selected_.end(), row->title()) != selected_.end());
  }
  bubble()->update();
}

void KyPopUpMenuController::setHighlightedIndexes(std::vector<int> indexes) {
  highlighted_ = std::move(indexes);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i]->setIsHighlight(std::find(highlighted_.begin(), highlighted_.end(), int(i)) != highlighted_.end());
  }
  bubble()->update();
}

void KyPopUpMenuController::updateMenuItemState(bool relayout) {
  if (relayout) calculationLayouts();
}

void KyPopUpMenuController::calculationLayouts() {
  // Bottom-up, as the rows are given: hidden rows take no room.
  std::vector<int> ys;
  int y = 0;
  int lastY = 0;
  for (auto* row : rows_) {
    ys.push_back(y);
    lastY = y;
    if (!row->isHidden()) y += kRowStep;
  }
  KyBubbleWindow* w = bubbleWindow();
  if (!rows_.empty() && w->height() > lastY + kRowHeight) w->resize(int(itemWidth_), lastY + kRowHeight);
  const double h = w->height();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i]->setGeometry(
        platform::Coordinates::flipRect(QRectF(0, ys[i], itemWidth_, kRowHeight), h).toRect());
  }
}

unsigned KyPopUpMenuController::getMenuTypebyItemView(const KyMenuItemView* row) const {
  auto it = std::find(rows_.begin(), rows_.end(), row);
  if (it == rows_.end()) return 0;
  const auto index = static_cast<unsigned>(it - rows_.begin());
  return (index >= 1 && index <= 9) ? index : 0;
}

void KyPopUpMenuController::onMenuItemViewClicked(QObject* sender) {
  auto* button = qobject_cast<QPushButton*>(sender);
  auto* row = button ? dynamic_cast<KyMenuItemView*>(button->parentWidget()) : nullptr;
  if (!row) return;
  if (auto d = delegate_.lock()) d->onMenuItemViewClicked(row->title(), getMenuTypebyItemView(row));
}

void KyPopUpMenuController::windowDidResignKey() {
  if (bubbleWindow() && bubbleWindow()->isVisible()) close();
}

void KyPopUpMenuController::windowWillClose() {
  if (auto d = delegate_.lock()) d->onKyPopUpMenuWillClose();
  KyBaseBubbleController::windowWillClose();
}
