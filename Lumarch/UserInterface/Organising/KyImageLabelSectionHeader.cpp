#include "Lumarch/UserInterface/Organising/KyImageLabelSectionHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Lumarch/Components/FileSystem/KyDailyImageSet.h"
#include "Lumarch/Components/Organising/KyGradePageModel.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/ui/KyColor.h"

KyImageLabelSectionHeader::KyImageLabelSectionHeader(QWidget* parent) : platform::CollectionReusableView(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(25, 8, 25, 4);
  row->setSpacing(10);
  title_ = new QLabel(this);
  title_->setFont(KyFont::systemFont(15));
  location_ = new QLabel(this);
  count_ = new QLabel(this);
  for (QLabel* l : {location_, count_}) {
    l->setFont(KyFont::systemFont(12));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0x99, 0x99, 0x99));
    l->setPalette(p);
  }
  button_ = new QPushButton(QStringLiteral("选择"), this);
  button_->setFlat(true);
  button_->setCursor(Qt::PointingHandCursor);
  button_->setStyleSheet("QPushButton { color: rgb(0,124,247); border: none; background: transparent; }");
  button_->hide();
  QObject::connect(button_, &QPushButton::clicked, this, [this] { onSelect(); });
  row->addWidget(title_);
  row->addWidget(location_);
  row->addWidget(count_);
  row->addStretch(1);
  row->addWidget(button_);
}

void KyImageLabelSectionHeader::setLabelType(std::int64_t type) {
  labelType_ = type;
  button_->setVisible(type == KyTreeNodeTypes::kGood);
}

void KyImageLabelSectionHeader::setSelectedAll(bool selected) {
  selectedAll_ = selected;
  button_->setText(selected ? QStringLiteral("取消") : QStringLiteral("选择"));
}

void KyImageLabelSectionHeader::setCurrentImageSet(std::shared_ptr<KyImageSet> day) {
  day_ = std::move(day);
  updateHeader();
}

void KyImageLabelSectionHeader::updateHeader() {
  if (!day_) return;
  auto* daily = dynamic_cast<KyDailyImageSet*>(day_.get());
  const auto city = daily ? daily->city() : std::nullopt;
  const auto t = KyGradePageModel::headerTexts(*day_, labelType_, city);
  updateHeaderTitle(t.title, t.location, t.count);
  if (labelType_ != KyTreeNodeTypes::kGood || !daily || daily->locations()) return;
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<KyImageSet> asked = day_;
  daily->updateImageSetLocation([this, alive, asked] {
    // A late answer for a day this header no longer shows changes nothing.
    if (alive.expired() || asked.lock() != day_ || !day_) return;
    auto* d = dynamic_cast<KyDailyImageSet*>(day_.get());
    const auto t = KyGradePageModel::headerTexts(*day_, labelType_, d ? d->city() : std::nullopt);
    updateHeaderTitle(t.title, t.location, t.count);
  });
}

void KyImageLabelSectionHeader::updateHeaderTitle(const std::string& title, const std::string& location,
                                                  const std::string& count) {
  title_->setText(QString::fromStdString(title));
  location_->setText(QString::fromStdString(location));
  count_->setText(QString::fromStdString(count));
}

void KyImageLabelSectionHeader::onSelect() {
  setSelectedAll(!selectedAll_);
  if (delegate_) delegate_->imageLabelSectionHeaderDidSelectChanged(*this, selectedAll_);
}

void KyImageLabelSectionHeader::prepareForReuse() {
  section_ = -1;
  setSelectedAll(false);
  day_.reset();
  updateHeaderTitle({}, {}, {});
}

void KyImageLabelSectionHeader::resizeEvent(QResizeEvent* event) { platform::CollectionReusableView::resizeEvent(event); }
