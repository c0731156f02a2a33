#include "Lumarch/UserInterface/ViewerToolbar/KyPreviewToolbar.h"

#include <QBitmap>
#include <QPainter>
#include <QResizeEvent>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreviewToolbarDelegate.h"
#include "Lumarch/UserInterface/Window/KyApplication.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/ui/KyColor.h"

namespace {

KyViewerToolbarBase::EventKeys viewerKeys() {
  KyViewerToolbarBase::EventKeys k;
  k.previous = 700;
  k.next = 701;
  k.good = 702;
  k.normal = 703;
  k.bad = 704;
  k.zoomOut = 705;
  k.zoomIn = 706;
  k.oneToOne = 707;
  k.fit = 708;
  k.rotate = 709;
  k.share = {711, 712, 713, 714};
  k.deleteImage = 715;
  k.retToManager = 716;
  return k;
}

constexpr std::int64_t kMoreEvent = 717;
constexpr std::int64_t kLessEvent = 718;
constexpr int kMaskCorner = 8;  // the toolbar mask's rounded corners, kept as they are when it stretches

// The effect surface: blur is not available to a window here, so the dark material is a translucent fill, shaped by
// the toolbar's mask image.
class EffectView final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    KyImages::fillThroughMask(p, rect(), "previe_toolbar_mask", QColor(28, 28, 28, 230),
                              QMargins(kMaskCorner, kMaskCorner, kMaskCorner, kMaskCorner));
  }
};

}  // namespace

KyPreviewToolbarView::KyPreviewToolbarView(QWidget* parent) : QWidget(parent), effectView_(new EffectView(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  effectView_->setGeometry(rect());
  effectView_->lower();  // behind every other subview
}

void KyPreviewToolbarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  effectView_->setGeometry(rect());
}

KyImageToolbarView::KyImageToolbarView(QWidget* parent) : QWidget(parent) {
  themeChanged(KyUtils::isDarkMode());
  QPointer<KyImageToolbarView> self(this);
  KyThemeManager::sharedInstance().addDelegate(static_cast<const void*>(this), [self](bool dark) {
    if (self) self->themeChanged(dark);
  });
}

KyImageToolbarView::~KyImageToolbarView() { KyThemeManager::sharedInstance().removeDelegate(this); }

void KyImageToolbarView::themeChanged(bool dark) {
  dark_ = dark;
  update();
}

void KyImageToolbarView::paintEvent(QPaintEvent*) {
  if (dark_) QPainter(this).fillRect(rect(), QColor(17, 17, 17));
}

KyPreviewToolbar::KyPreviewToolbar(KyPreviewToolbarDelegate* delegate) : KyViewerToolbarBase(delegate, viewerKeys()) {
  auto& center = platform::NotificationCenter::defaultCenter();
  keyObserver_ = center.addObserver(kKyKeyPressNotification, nullptr, [this](const platform::Notification& n) {
    if (auto code = n.objectAs<long>()) keyPressed(*code);
  });
  imageObserver_ =
      center.addObserver(Ky_PreviewImageChangedNotification, nullptr, [this](const platform::Notification& n) {
        if (const auto* model = n.value<std::shared_ptr<KyImageItemModel>>("model"); model && *model) {
          updateImageGrade((*model)->grade());
        } else if (const auto* shown = n.value<std::shared_ptr<const KyImageItemModel>>("model"); shown && *shown) {
          updateImageGrade((*shown)->grade());
        }
      });
}

KyPreviewToolbar::~KyPreviewToolbar() {
  auto& center = platform::NotificationCenter::defaultCenter();
  center.removeObserver(keyObserver_);
  center.removeObserver(imageObserver_);
}

void KyPreviewToolbar::configure() {
  QWidget* v = view();
  v->setAttribute(Qt::WA_TranslucentBackground);
  backgroundView_ = new KyPreviewToolbarView(v);
  backgroundView_->setGeometry(0, 0, static_cast<int>(kShortWidth), 60);
  backgroundView_->lower();
  QObject::connect(button(kMore), &QAbstractButton::clicked, [this] { onMorebutton(); });
  QObject::connect(button(kLess), &QAbstractButton::clicked, [this] { onLessButton(); });
  setForm(false);
}

void KyPreviewToolbar::setForm(bool longForm) {
  isLongState_ = longForm;
  const int width = static_cast<int>(longForm ? kLongWidth : kShortWidth);
  view()->setFixedSize(width, 60);
  backgroundView_->setGeometry(0, 0, width, 60);
  if (longForm) {
    placeButtons({kPrevious, kNext, kZoomOut, kZoomIn, kOneToOne, kFit, kRotate, kShare, kDelete, kInfo,
                  kRetToManager, kGood, kNormal, kBad, kLess});
  } else {
    placeButtons({kPrevious, kNext, kGood, kBad, kMore});
  }
  // The short form keeps the medium-grade button hidden and shows more; the long form the reverse.
  button(kNormal)->setVisible(longForm);
  button(kMore)->setVisible(!longForm);
}

void KyPreviewToolbar::onMorebutton() {
  platform::NotificationCenter::defaultCenter().post(kKyPreviewToolbarChangeFrameNotification, nullptr,
                                                     {{"width", static_cast<int>(kLongWidth)}});
  setForm(true);
  report(kMoreEvent);
}

void KyPreviewToolbar::onLessButton() {
  platform::NotificationCenter::defaultCenter().post(kKyPreviewToolbarChangeFrameNotification, nullptr,
                                                     {{"width", static_cast<int>(kShortWidth)}});
  setForm(false);
  report(kLessEvent);
}

void KyPreviewToolbar::keyPressed(long keyCode) {
  if (!toolbarDelegate() || !toolbarDelegate()->isMainWindow()) return;
  switch (keyCode) {
    case 18: onGoodButtonAction(); break;
    case 19: onNormalButtonAction(); break;
    case 20: onBadButtonAction(); break;
    default: break;
  }
}
