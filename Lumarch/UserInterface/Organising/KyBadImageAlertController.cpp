#include "Lumarch/UserInterface/Organising/KyBadImageAlertController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <sstream>
#include <vector>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/ui/KyColor.h"

QRect KyBadImageAlertController::frameInParent(const QSize& parent) {
  // Centred along the top edge; the platform's bottom-left origin at y = height - 120 is the top here.
  return {(parent.width() - kWidth) / 2, 0, kWidth, kHeight};
}

KyBadImageAlertController::KyBadImageAlertController(QWidget* parent, std::int64_t deleteCount,
                                                     const std::string& deleteSize)
    : QWidget(parent) {
  setObjectName("KyBadImageAlertController");
  setFixedSize(kWidth, kHeight);
  setGeometry(parent ? frameInParent(parent->size()) : QRect(-kWidth / 2, -kHeight, kWidth, kHeight));
  const QFont font = KyFont::systemFont(18);
  auto label = [this, &font](const QString& text) {
    auto* l = new QLabel(text, this);
    l->setFont(font);
    return l;
  };
  imageView_ = new QLabel(this);
  imageView_->setPixmap(QPixmap::fromImage(KyImages::imageNamed("trash", QSize(48, 48), KyUtils::isDarkMode())));
  imageView_->setFixedSize(48, 48);
  auto* clearOne = label(QStringLiteral("已清理"));
  itemCount_ = label(QString::number(deleteCount));
  itemCount_->setAlignment(Qt::AlignCenter);
  auto* countXiang = label(QStringLiteral("项，"));
  auto* clearTwo = label(QStringLiteral("释放"));
  sizeNumber_ = label(QString());
  sizeNumber_->setAlignment(Qt::AlignCenter);
  sizeUnit_ = label(QString());
  sizeUnit_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  std::vector<std::string> parts;
  std::istringstream words(deleteSize);
  for (std::string w; words >> w;) parts.push_back(w);
  if (!parts.empty()) sizeNumber_->setText(QString::fromStdString(parts[0]));
  if (parts.size() > 1) sizeUnit_->setText(QString::fromStdString(parts[1]));
  doneButton_ = new QPushButton(QStringLiteral("完成"), this);
  doneButton_->setFlat(true);
  doneButton_->setCursor(Qt::PointingHandCursor);
  QObject::connect(doneButton_, &QPushButton::clicked, this, [this] { onClickDone(); });

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 12, 20, 8);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(imageView_);
  row->addSpacing(10);
  for (QWidget* w : std::initializer_list<QWidget*>{clearOne, itemCount_, countXiang, clearTwo, sizeNumber_, sizeUnit_})
    row->addWidget(w);
  row->addStretch(1);
  column->addLayout(row);
  auto* foot = new QHBoxLayout;
  foot->addStretch(1);
  foot->addWidget(doneButton_);
  column->addLayout(foot);
  themeChanged(KyUtils::isDarkMode());
  if (parent) {
    show();
    raise();
  }
}

void KyBadImageAlertController::themeChanged(bool dark) {
  dark_ = dark;
  const QColor number = dark ? QColor(255, 255, 255, 204) : QColor(0, 124, 247);
  for (QLabel* l : {itemCount_, sizeNumber_}) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, number);
    l->setPalette(p);
  }
  const QColor title = dark ? QColor(255, 255, 255, 128) : QColor(0, 0, 0);
  doneButton_->setStyleSheet(QString("QPushButton { color: rgba(%1,%2,%3,%4); border: none; background: transparent; }")
                                 .arg(title.red())
                                 .arg(title.green())
                                 .arg(title.blue())
                                 .arg(title.alpha()));
  update();
}

void KyBadImageAlertController::onClickDone() {
  hide();
  setParent(nullptr);
  deleteLater();
}

void KyBadImageAlertController::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Background, then the 1-point border at 12 % and a soft shadow line below.
  p.setPen(Qt::NoPen);
  p.setBrush(dark_ ? QColor(0, 0, 0, 128) : QColor(0, 0, 0, 26));
  p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 2, 2);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0, 0, 0, 31), 1));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}
