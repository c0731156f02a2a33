#include "Lumarch/UserInterface/Menu/KyLabelMenuView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/foundation/NotificationCenter.h"

namespace {
constexpr std::int64_t kGrades[3] = {1000, 2000, 3000};
constexpr const char* kTexts[3] = {"好", "中", "差"};
constexpr const char* kNames[3] = {"goodButton", "mediumButton", "poorButton"};
}  // namespace

std::string KyLabelMenuView::normalImageName(int index, bool has) {
  static const char* with[3] = {"image_menu_good", "image_menu_normal", "image_menu_bad"};
  static const char* without[3] = {"menu_good", "menu_normal", "menu_bad"};
  if (index < 0 || index > 2) return {};
  return has ? with[index] : without[index];
}

std::string KyLabelMenuView::hoverImageName(int index, bool has) {
  static const char* without[3] = {"menu_good_hover", "menu_normaled", "menu_baded"};
  if (index < 0 || index > 2) return {};
  return has ? "menu_remove_hover" : without[index];
}

std::string KyLabelMenuView::hoverText(int index, bool has) {
  if (index < 0 || index > 2) return {};
  return std::string(has ? "移除标记\"" : "添加标记\"") + kTexts[index] + "\"(" + std::to_string(index + 1) + ")";
}

KyLabelMenuView::KyLabelMenuView(QWidget* parent) : QWidget(parent) {
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 4, 12, 4);
  column->setSpacing(2);
  title_ = new QLabel(QStringLiteral("标记"), this);
  column->addWidget(title_);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  for (int i = 0; i < 3; ++i) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromUtf8(kTexts[i]));
    b->setObjectName(QString::fromUtf8(kNames[i]));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIconSize(QSize(18, 18));
    b->setMinimumSize(52, 24);
    b->installEventFilter(this);
    QObject::connect(b, &QToolButton::clicked, this, [this, i] { press(i); });
    row->addWidget(b);
    buttons_[i] = b;
  }
  row->addStretch(1);
  column->addLayout(row);
  hoverInfo_ = new QLabel(this);
  QPalette p = hoverInfo_->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 0, static_cast<int>(0.4 * 255)));
  hoverInfo_->setPalette(p);
  hoverInfo_->setFont(KyFont::systemFont(11));
  hoverInfo_->setFixedHeight(QFontMetrics(hoverInfo_->font()).height());
  column->addWidget(hoverInfo_);
  updateButtons();
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, "key_press", nullptr, [this](const platform::Notification& n) {
        if (auto code = n.objectAs<long>()) keyPressed(*code);
      });
}

KyLabelMenuView::~KyLabelMenuView() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

bool KyLabelMenuView::hasGrade(int index) const {
  auto model = model_.lock();
  return model && index >= 0 && index < 3 && model->grade() == kGrades[index];
}

void KyLabelMenuView::setItemModel(const std::shared_ptr<KyImageItemModel>& model) {
  model_ = model;
  for (int i = 0; i < 3; ++i) buttons_[i]->setChecked(hasGrade(i));
  whichTrackedID_ = kNoButton;
  trackEntered_ = false;
  updateButtons();
}

std::string KyLabelMenuView::buttonImageName(int index) const {
  return index >= 0 && index < 3 ? shownImage_[index] : std::string();
}

void KyLabelMenuView::updateButtons() {
  bool hovering = false;
  for (int i = 0; i < 3; ++i) {
    const bool hover = whichTrackedID_ == i && trackEntered_ && isEnabled();
    shownImage_[i] = hover ? hoverImageName(i, hasGrade(i)) : normalImageName(i, hasGrade(i));
    buttons_[i]->setIcon(QIcon(QPixmap::fromImage(KyImages::imageNamed(shownImage_[i]))));
    if (hover) {
      hoverInfo_->setText(QString::fromStdString(hoverText(i, hasGrade(i))));
      hovering = true;
    }
  }
  // Emptied rather than hidden: the row keeps its layout, so the buttons never move under the pointer.
  if (!hovering) hoverInfo_->clear();
}

void KyLabelMenuView::hoverButton(int index, bool entered) {
  whichTrackedID_ = index;
  trackEntered_ = entered;
  updateButtons();
}

bool KyLabelMenuView::eventFilter(QObject* watched, QEvent* event) {
  for (int i = 0; i < 3; ++i) {
    if (watched != buttons_[i]) continue;
    if (event->type() == QEvent::Enter) hoverButton(i, true);
    if (event->type() == QEvent::Leave) hoverButton(i, false);
  }
  return QWidget::eventFilter(watched, event);
}

void KyLabelMenuView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::EnabledChange) return;
  QPalette p = title_->palette();
  p.setColor(QPalette::WindowText, isEnabled() ? palette().color(QPalette::Active, QPalette::WindowText) : QColor("#B8BABC"));
  title_->setPalette(p);
  updateButtons();
}

void KyLabelMenuView::mouseReleaseEvent(QMouseEvent* event) {
  // A release between the buttons picks nothing and closes the menu.
  QWidget::mouseReleaseEvent(event);
  cancelTracking();
}

void KyLabelMenuView::cancelTracking() {
  whichTrackedID_ = kNoButton;
  trackEntered_ = false;
  updateButtons();
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* menu = qobject_cast<QMenu*>(w)) {
      menu->close();
      return;
    }
  }
}

void KyLabelMenuView::keyPressed(long keyCode) {
  if (!acceptsKeys_ || keyCode < 18 || keyCode > 20) return;
  if (beforeKey_) beforeKey_();
  if (!isEnabled()) return;
  press(static_cast<int>(keyCode - 18));
}

void KyLabelMenuView::press(int index) {
  KyLogDebug("label %d was selected", index);
  if (delegate_) {
    if (index == 0) delegate_->onGoodImageClicked(*this);
    else if (index == 1) delegate_->onMediumImageClicked(*this);
    else if (index == 2) delegate_->onPoorImageClicked(*this);
  }
  // The buttons show the record's grade as the delegate left it, not the press itself.
  setItemModel(model_.lock());
}
