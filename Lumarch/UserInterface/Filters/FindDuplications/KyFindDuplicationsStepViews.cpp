#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsStepViews.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>

#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"

namespace {

std::mutex& reporterMutex() {
  static std::mutex m;
  return m;
}
KyFDUsageReporter& reporter() {
  static KyFDUsageReporter r;
  return r;
}

void report(std::int64_t key) {
  KyFDUsageReporter r;
  {
    std::lock_guard lock(reporterMutex());
    r = reporter();
  }
  if (r)
    r(key);
  else
    KyReportManager::reportManager().reportWithProtocol(9200, key);
}

QLabel* imageLabel(const char* name, int side, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setPixmap(QPixmap::fromImage(KyImages::imageNamed(name).scaled(side, side, Qt::KeepAspectRatio,
                                                                     Qt::SmoothTransformation)));
  l->setFixedSize(side, side);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

void styleLink(QPushButton* b) {
  b->setCursor(Qt::PointingHandCursor);
  b->setFlat(true);
}

}  // namespace

void KyFDSetUsageReporter(KyFDUsageReporter r) {
  std::lock_guard lock(reporterMutex());
  reporter() = std::move(r);
}

// ---- start ----

KyFindDuplicationsStartViewController::KyFindDuplicationsStartViewController(QWidget* parent)
    : QWidget(parent), start_(new QPushButton(QStringLiteral("开始扫描"), this)) {
  setObjectName("KyFindDuplicationsStartViewController");
  auto* column = new QVBoxLayout(this);
  column->addStretch(2);
  auto* icon = imageLabel("find_dups_start", 96, this);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* title = new QLabel(QStringLiteral("查找重复照片"), this);
  title->setFont(KyFont::fontWithName("PingFangSC-Medium", 20));
  column->addWidget(title, 0, Qt::AlignHCenter);
  auto* hint = new QLabel(QStringLiteral("找出图库中内容完全相同的照片，删除多余的副本，释放磁盘空间"), this);
  hint->setStyleSheet("color: #888888;");
  column->addWidget(hint, 0, Qt::AlignHCenter);
  column->addSpacing(20);
  start_->setObjectName("fdStartButton");
  start_->setMinimumSize(160, 36);
  start_->setCursor(Qt::PointingHandCursor);
  start_->setStyleSheet("QPushButton { background: #007cf7; color: white; border-radius: 18px; padding: 6px 24px; }"
                        "QPushButton:hover { background: #1a8cff; }");
  column->addWidget(start_, 0, Qt::AlignHCenter);
  column->addStretch(3);
  QObject::connect(start_, &QPushButton::clicked, this, [this] { startButtonClicked(); });
}

void KyFindDuplicationsStartViewController::startButtonClicked() {
  if (startButtonClickedBlock) startButtonClickedBlock();
  report(609);
}

// ---- progress ----

KyFindDuplicationsProgressViewController::KyFindDuplicationsProgressViewController(QWidget* parent)
    : QWidget(parent),
      icon_(imageLabel("find_dups_scan", 44, this)),
      title_(new QLabel(QStringLiteral("正在准备数据"), this)),
      progressText_(new QLabel(this)),
      bar_(new KyThinProgressIndicator(this)),
      cancel_(new QPushButton(QStringLiteral("取消"), this)) {
  setObjectName("KyFindDuplicationsProgressViewController");
  title_->setFont(KyFont::fontWithName("PingFangSC-Medium", 16));
  progressText_->setStyleSheet("color: #888888;");
  cancel_->setObjectName("fdCancelButton");
  styleLink(cancel_);
  bar_->setAnimated(true);
  bar_->setAnimationDuration(0.2);
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
}

void KyFindDuplicationsProgressViewController::cancelButtonClicked() {
  if (cancelButtonClickedBlock) cancelButtonClickedBlock(cancel_);
  report(610);
}

void KyFindDuplicationsProgressViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int h = height(), w = width();
  icon_->move(30, h / 2 - icon_->height() / 2);
  title_->adjustSize();
  title_->move(90, h / 2 - title_->height() - 4);
  progressText_->setGeometry(90, h / 2 + 4, std::max(0, w - 300), progressText_->sizeHint().height());
  cancel_->adjustSize();
  cancel_->move(w - 30 - cancel_->width(), h / 2 - cancel_->height() / 2);
  bar_->setGeometry(0, h - 2, w, 2);
}

// ---- scanning animation ----

KyFindDuplicationsAnimationViewController::KyFindDuplicationsAnimationViewController(QWidget* parent)
    : QWidget(parent), title_(new QLabel(QStringLiteral("正在查找重复照片..."), this)), timer_(new QTimer(this)) {
  setObjectName("KyFindDuplicationsAnimationViewController");
  auto* column = new QVBoxLayout(this);
  column->addStretch(3);
  column->addSpacing(140);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  column->addStretch(4);
  title_->setStyleSheet("color: #888888;");
  timer_->setInterval(60);
  QObject::connect(timer_, &QTimer::timeout, this, [this] {
    phase_ = (phase_ + 1) % 60;
    update();
  });
}

void KyFindDuplicationsAnimationViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_->start();
}

void KyFindDuplicationsAnimationViewController::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}

void KyFindDuplicationsAnimationViewController::paintEvent(QPaintEvent*) {
  // A magnifier sweeping over the scan picture.
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QImage image = KyImages::imageNamed("find_dups_scan").scaled(96, 96, Qt::KeepAspectRatio,
                                                                      Qt::SmoothTransformation);
  const QPoint centre(width() / 2, title_->y() - 70);
  p.drawImage(centre - QPoint(image.width() / 2, image.height() / 2), image);
  const double t = phase_ / 60.0 * 2 * 3.14159265358979;
  p.setPen(QPen(QColor(0, 124, 247, 160), 3));
  p.setBrush(Qt::NoBrush);
  const QPointF lens(centre.x() + 28 * std::cos(t), centre.y() + 16 * std::sin(t));
  p.drawEllipse(lens, 14, 14);
}

// ---- nothing found ----

KyFindDuplicationsResultAnimationViewController::KyFindDuplicationsResultAnimationViewController(QWidget* parent)
    : QWidget(parent) {
  setObjectName("KyFindDuplicationsResultAnimationViewController");
  auto* column = new QVBoxLayout(this);
  column->addStretch(3);
  column->addWidget(imageLabel("find_dups_empty", 96, this), 0, Qt::AlignHCenter);
  auto* text = new QLabel(QStringLiteral("没有重复的照片"), this);
  text->setStyleSheet("color: #888888;");
  column->addWidget(text, 0, Qt::AlignHCenter);
  column->addStretch(4);
}

// ---- completion ----

KyFindDuplicationsCompleteViewController::KyFindDuplicationsCompleteViewController(QWidget* parent)
    : QWidget(parent),
      icon_(imageLabel("find_dups_done", 44, this)),
      title_(new QLabel(this)),
      reScan_(new QPushButton(QStringLiteral("重新扫描"), this)) {
  setObjectName("KyFindDuplicationsCompleteViewController");
  title_->setFont(KyFont::fontWithName("PingFangSC-Medium", 16));
  reScan_->setObjectName("fdReScanButton");
  styleLink(reScan_);
  const QColor c = KyColor::colorWithRed(159, 159, 166, 1);
  reScan_->setStyleSheet(QString("QPushButton { color: %1; border: none; }").arg(c.name()));
  QObject::connect(reScan_, &QPushButton::clicked, this, [this] { reScanClicked(); });
}

void KyFindDuplicationsCompleteViewController::setTitleString(const std::string& text) {
  title_->setText(QString::fromStdString(text));
  title_->adjustSize();
}

void KyFindDuplicationsCompleteViewController::reScanClicked() {
  if (reScanButtonClickedBlock) reScanButtonClickedBlock();
  report(611);
}

void KyFindDuplicationsCompleteViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int h = height(), w = width();
  icon_->move(30, h / 2 - icon_->height() / 2);
  title_->adjustSize();
  title_->move(90, h / 2 - title_->height() / 2);
  reScan_->adjustSize();
  reScan_->move(w - 30 - reScan_->width(), h / 2 - reScan_->height() / 2);
}

// ---- column titles ----

KyDuplicationTitleViewController::KyDuplicationTitleViewController(QWidget* parent)
    : QWidget(parent),
      name_(new QLabel(QStringLiteral("文件夹"), this)),
      folder_(new QLabel(QStringLiteral("重复情况"), this)),
      size_(new QLabel(QStringLiteral("大小"), this)) {
  setObjectName("KyDuplicationTitleViewController");
  for (auto* l : {name_, folder_, size_}) {
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setStyleSheet("color: #999999;");
  }
}

void KyDuplicationTitleViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int h = height();
  name_->adjustSize();
  name_->move(80, h / 2 - name_->height() / 2);
  folder_->adjustSize();
  folder_->move(name_->geometry().right() + 1 + 158, h / 2 - folder_->height() / 2);
  size_->adjustSize();
  size_->move(folder_->geometry().right() + 1 + 225, h / 2 - size_->height() / 2);
}
