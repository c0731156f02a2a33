#include "Lumarch/UserInterface/Menu/KyLabelMenuView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/foundation/NotificationCenter.h"

namespace {
constexpr std::int64_t kGood = 1000, kMedium = 2000, kPoor = 3000;
}  // namespace

KyLabelMenuView::KyLabelMenuView(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(28, 2, 12, 2);  // the title lines up with the other items' texts
  row->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("标记"), this);
  row->addWidget(title);
  row->addStretch(1);
  auto button = [this, row](const char* text, const char* name) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromUtf8(text));
    b->setObjectName(QString::fromUtf8(name));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(28, 22);
    QObject::connect(b, &QToolButton::clicked, this, [this, b] { press(b); });
    row->addWidget(b);
    return b;
  };
  good_ = button("好", "goodButton");
  medium_ = button("中", "mediumButton");
  poor_ = button("差", "poorButton");
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, "key_press", nullptr, [this](const platform::Notification& n) {
        if (auto code = n.objectAs<long>()) keyPressed(*code);
      });
}

KyLabelMenuView::~KyLabelMenuView() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void KyLabelMenuView::setItemModel(const std::shared_ptr<KyImageItemModel>& model) {
  model_ = model;
  const std::int64_t grade = model ? model->grade() : 0;
  good_->setChecked(grade == kGood);
  medium_->setChecked(grade == kMedium);
  poor_->setChecked(grade == kPoor);
}

void KyLabelMenuView::keyPressed(long keyCode) {
  // Keys reach the row whatever state it was last shown in: the delegate checks the selection of the moment.
  switch (keyCode) {
    case 18: press(good_); break;
    case 19: press(medium_); break;
    case 20: press(poor_); break;
    default: break;
  }
}

void KyLabelMenuView::press(QToolButton* button) {
  if (delegate_) {
    if (button == good_) delegate_->onGoodImageClicked(*this);
    else if (button == medium_) delegate_->onMediumImageClicked(*this);
    else if (button == poor_) delegate_->onPoorImageClicked(*this);
  }
  // The check marks show the record's grade as the delegate left it, not the press itself.
  setItemModel(model_.lock());
}
