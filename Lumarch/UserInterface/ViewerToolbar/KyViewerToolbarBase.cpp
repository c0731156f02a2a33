#include "Lumarch/UserInterface/ViewerToolbar/KyViewerToolbarBase.h"

#include <algorithm>

#include <QCursor>
#include <QMenu>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreviewToolbarDelegate.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyViewerToolbarImages.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/ui/KySharingMenu.h"

namespace {

struct ButtonSpec {
  const char* normal;
  const char* pressed;
  int pressedState;  // the cell state of the second picture
  const char* toolTip;
};

// Pictures (state 0, then the second picture's state) and tool tips, by KyViewerToolbarBase::Button.
const ButtonSpec kSpecs[KyViewerToolbarBase::kButtonCount] = {
    {"previous_normal", "previous_press", 2, "上一张"},
    {"next_normal", "next_press", 2, "下一张"},
    {"good_smaller_normal", "good_smaller_selected", 2, nullptr},
    {"normal_smaller_normal", "normal_smaller_selected", 2, nullptr},
    {"bad_smaller_normal", "bad_smaller_selected", 2, nullptr},
    {"zoomout_normal", "zoomout_press", 2, "放大"},
    {"zoomin_normal", "zoomin_press", 2, "缩小"},
    {"1_1_normal", "1_1_press", 2, "100%显示"},
    {"fit_normal", "fit_press", 2, "适合窗口"},
    {"rotate_normal", "rotate_press", 2, "旋转"},
    {"share_normal", "share_press", 1, "分享"},
    {"delete_normal", "delete_press", 2, "删除"},
    {"retmanager_normal", "retmanager_press", 2, "返回管理界面"},
    {"info_normal", "info_press", 2, "属性"},
    // Which state the "_active" pictures serve is open; they show while the pointer is over the button.
    {"more_normal", "more_active", 1, nullptr},
    {"less_normal", "less_active", 1, nullptr},
};

// The share services the toolbars offer, in their order, with the index of their event key.
const char* const kShareServiceNames[4] = {KySharingService::kComposeEmail, KySharingService::kAirDrop,
                                           KySharingService::kAddToPhotos, KySharingService::kComposeMessage};

}  // namespace

KyViewerToolbarBase::KyViewerToolbarBase(KyPreviewToolbarDelegate* delegate, EventKeys keys)
    : delegate_(delegate), keys_(keys) {}

KyViewerToolbarBase::~KyViewerToolbarBase() = default;

void KyViewerToolbarBase::report(std::int64_t key) {
  if (key != 0) KyReportManager::reportManager().reportWithProtocol(kReportProtocol, key);
}

void KyViewerToolbarBase::setPicture(Button b, const std::string& name, int state) {
  pictureNames_[b][static_cast<std::size_t>(state)] = name;
  if (buttons_[b]) {
    buttons_[b]->cell().setImage(KyViewerToolbarImages::imageNamed(name), state);
    buttons_[b]->update();
  }
}

void KyViewerToolbarBase::loadView() {
  auto* view = new QWidget;
  view->setFixedSize(static_cast<int>(viewWidth()), 60);
  setView(view);
  for (int i = 0; i < kButtonCount; ++i) {
    auto* b = new ImageButton(view);
    b->setFixedSize(static_cast<int>(kButtonSize), static_cast<int>(kButtonSize));
    b->setFocusPolicy(Qt::NoFocus);
    buttons_[i] = b;
    const Button which = static_cast<Button>(i);
    setPicture(which, kSpecs[i].normal, 0);
    setPicture(which, kSpecs[i].pressed, kSpecs[i].pressedState);
    if (kSpecs[i].toolTip) b->setToolTip(QString::fromUtf8(kSpecs[i].toolTip));
  }
  auto on = [this](Button b, void (KyViewerToolbarBase::*action)()) {
    QObject::connect(buttons_[b], &QAbstractButton::clicked, [this, action] { (this->*action)(); });
  };
  on(kPrevious, &KyViewerToolbarBase::onPreviousAction);
  on(kNext, &KyViewerToolbarBase::onNextAction);
  on(kGood, &KyViewerToolbarBase::onGoodButtonAction);
  on(kNormal, &KyViewerToolbarBase::onNormalButtonAction);
  on(kBad, &KyViewerToolbarBase::onBadButtonAction);
  on(kZoomOut, &KyViewerToolbarBase::zoomOutAction);
  on(kZoomIn, &KyViewerToolbarBase::zoomInAction);
  on(kOneToOne, &KyViewerToolbarBase::oneToOneAction);
  on(kFit, &KyViewerToolbarBase::onFitToWindowAction);
  on(kRotate, &KyViewerToolbarBase::rotateAction);
  on(kDelete, &KyViewerToolbarBase::deleteAction);
  on(kRetToManager, &KyViewerToolbarBase::onReturnToManager);
  QObject::connect(buttons_[kShare], &QAbstractButton::clicked, [this] { shareAction(buttons_[kShare]); });
  QObject::connect(buttons_[kInfo], &QAbstractButton::clicked, [this] {
    if (delegate_) delegate_->showImageInfo();
  });
  configure();
}

void KyViewerToolbarBase::placeButtons(const std::vector<Button>& order) {
  for (ImageButton* b : buttons_) b->hide();
  const int y = static_cast<int>((60 - kButtonSize) / 2);
  const double step = buttonStep(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    buttons_[order[i]]->move(static_cast<int>(kEdgeInset + step * i + (step - kButtonSize) / 2), y);
    buttons_[order[i]]->show();
  }
}

double KyViewerToolbarBase::buttonStep(std::size_t count) {
  return count ? std::max(kButtonSize, (view()->width() - 2 * kEdgeInset) / static_cast<double>(count)) : 0;
}

void KyViewerToolbarBase::setGradePictures(Button b, bool selected) {
  setPicture(b, selected ? kSpecs[b].pressed : kSpecs[b].normal, 0);
  setPicture(b, kSpecs[b].pressed, 2);
}

void KyViewerToolbarBase::clearOtherButtonState(QAbstractButton* b) {
  if (!buttons_[kGood]) return;
  const Button grades[] = {kGood, kNormal, kBad};
  bool isGrade = false;
  for (Button g : grades) isGrade = isGrade || b == buttons_[g];
  for (Button g : grades) {
    if (buttons_[g] == b) continue;
    gradeOn_[g - kGood] = false;
    if (!isGrade) setGradePictures(g, false);
  }
}

void KyViewerToolbarBase::updateImageGrade(std::int64_t grade) {
  clearOtherButtonState(nullptr);
  if (!buttons_[kGood]) return;
  const Button b = grade == 1000 ? kGood : grade == 2000 ? kNormal : grade == 3000 ? kBad : kButtonCount;
  if (b == kButtonCount) return;
  gradeOn_[b - kGood] = true;
  setGradePictures(b, true);  // the selected look stays while the pointer is away
}

void KyViewerToolbarBase::grade(std::int64_t gradeValue, void (KyPreviewToolbarDelegate::*tag)(), std::int64_t key) {
  if (!delegate_ || !delegate_->allowEvaluation()) return;
  (delegate_->*tag)();
  updateImageGrade(gradeValue);
  onNextAction();
  report(key);
}

void KyViewerToolbarBase::onGoodButtonAction() { grade(1000, &KyPreviewToolbarDelegate::tagGoodGrade, keys_.good); }
void KyViewerToolbarBase::onNormalButtonAction() {
  grade(2000, &KyPreviewToolbarDelegate::tagNormalGrade, keys_.normal);
}
void KyViewerToolbarBase::onBadButtonAction() { grade(3000, &KyPreviewToolbarDelegate::tagBadGrade, keys_.bad); }

#define KY_TOOLBAR_COMMAND(action, call, key) \
  void KyViewerToolbarBase::action() {        \
    if (delegate_) delegate_->call();         \
    report(keys_.key);                        \
  }
KY_TOOLBAR_COMMAND(onPreviousAction, showPrevious, previous)
KY_TOOLBAR_COMMAND(onNextAction, showNext, next)
KY_TOOLBAR_COMMAND(zoomOutAction, zoomOut, zoomOut)
KY_TOOLBAR_COMMAND(zoomInAction, zoomIn, zoomIn)
KY_TOOLBAR_COMMAND(oneToOneAction, showActualSize, oneToOne)
KY_TOOLBAR_COMMAND(onFitToWindowAction, fitWindow, fit)
KY_TOOLBAR_COMMAND(rotateAction, rotateToLeft, rotate)
KY_TOOLBAR_COMMAND(deleteAction, deleteImage, deleteImage)
KY_TOOLBAR_COMMAND(onReturnToManager, activeImageManager, retToManager)
#undef KY_TOOLBAR_COMMAND

std::vector<std::shared_ptr<KySharingService>> KyViewerToolbarBase::sharingServicesForItems(
    const std::vector<std::shared_ptr<KySharingService>>& proposed) {
  std::vector<std::shared_ptr<KySharingService>> kept;
  for (const char* name : kShareServiceNames) {
    for (const auto& s : proposed) {
      if (s && s->name() == name) {
        kept.push_back(s);
        break;
      }
    }
  }
  return kept;
}

void KyViewerToolbarBase::didChooseSharingService(const KySharingService& service) {
  KyLogInfo("title:%s    idt:%s", service.title().c_str(), service.name().c_str());
  for (std::size_t i = 0; i < 4; ++i) {
    if (service.name().find(kShareServiceNames[i]) != std::string::npos) {
      report(keys_.share[i]);
      return;
    }
  }
}

QMenu* KyViewerToolbarBase::shareAction(QWidget* sender) {
  if (!delegate_) return nullptr;
  const std::shared_ptr<KyImage> image = delegate_->currentActiveImage();
  if (!image || image->fileURL().empty()) return nullptr;
  const std::vector<std::filesystem::path> items{image->fileURL()};
  const auto services = sharingServicesForItems(KySharingService::sharingServicesForItems(items));
  if (services.empty()) return nullptr;
  auto* menu = new QMenu(view());
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& service : services) {
    QAction* action = menu->addAction(QString::fromStdString(service->title()));
    QObject::connect(action, &QAction::triggered, [this, service, items] {
      // Started detached without a shell; a service that cannot start shares nothing and records nothing.
      if (service->performWithItems(items)) didChooseSharingService(*service);
    });
  }
  // Below the button (the picker's preferred edge is the sender's bottom).
  const QPoint at = sender ? sender->mapToGlobal(QPoint(0, sender->height())) : QCursor::pos();
  menu->popup(at);
  return menu;
}
