#include "Lumarch/UserInterface/People/KyMergeFaceVC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"

namespace {
QString personTitle(const KyFigureItemModel& p) {
  if (auto n = p.dispalyName(); n && !n->empty()) return QString::fromStdString(*n);
  return QString::asprintf("人物 %d", p.figureAvatarLabel().value_or(-1));
}
}  // namespace

KyMergeFaceVC::KyMergeFaceVC(const KyXPCConnectionFaceCluster& client, KyFigureItems offered,
                             std::shared_ptr<KyFigureItemModel> target, QWidget* parent)
    : QDialog(parent), target_(std::move(target)) {
  setWindowTitle("合并人物");
  const bool given = !offered.empty();
  if (given) {
    offered_ = std::move(offered);
  } else if (auto r = client.clusterImages()) {
    for (const auto& group : *r) {
      auto p = std::make_shared<KyFigureItemModel>(group);
      if (target_ && p->isSamePerson(*target_)) continue;
      offered_.push_back(std::move(p));
    }
  }
  auto* root = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel(target_ ? "合并到：" + personTitle(*target_) : QString("合并到："), this), 1);
  name_ = new QLineEdit(this);
  name_->setPlaceholderText(target_ ? QString::fromStdString(target_->dispalyName().value_or("")) : QString());
  head->addWidget(name_);
  root->addLayout(head);
  list_ = new QListWidget(this);
  for (const auto& p : offered_) {
    auto* item = new QListWidgetItem(personTitle(*p) + QString::asprintf("  %ld张", static_cast<long>(p->imageModelList().size())), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(given ? Qt::Checked : Qt::Unchecked);
  }
  root->addWidget(list_, 1);
  auto* foot = new QHBoxLayout;
  count_ = new QLabel(this);
  auto* cancel = new QPushButton("取消", this);
  ok_ = new QPushButton("确定合并", this);
  foot->addWidget(count_, 1);
  foot->addWidget(cancel);
  foot->addWidget(ok_);
  root->addLayout(foot);
  QObject::connect(list_, &QListWidget::itemChanged, this, [this] { updateSelectedCountLabel(); });
  QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  QObject::connect(ok_, &QPushButton::clicked, this, [this] {
    if (onMergeFace()) accept();
  });
  updateSelectedCountLabel();
}

void KyMergeFaceVC::updateSelectedCountLabel() {
  long n = 0;
  for (int i = 0; i < list_->count(); ++i) n += list_->item(i)->checkState() == Qt::Checked;
  count_->setText(QString::asprintf("已选择 %ld 人", n));
  ok_->setEnabled(n > 0);
}

bool KyMergeFaceVC::onMergeFace() {
  if (!target_ || !target_->figureAvatarLabel()) return false;
  const std::int64_t t = *target_->figureAvatarLabel();
  std::vector<std::int64_t> labels;
  for (int i = 0; i < list_->count() && i < static_cast<int>(offered_.size()); ++i)
    if (list_->item(i)->checkState() == Qt::Checked && offered_[i]->figureAvatarLabel())
      labels.push_back(*offered_[i]->figureAvatarLabel());
  if (labels.empty()) return false;
  labels.push_back(t);
  if (!KyFaceClusterUtils::mergePersonLabels(labels, t)) return false;
  const QString name = name_->text().trimmed();
  if (!name.isEmpty()) KyFaceClusterUtils::setFaceLabelDisplayName(name.toStdString(), static_cast<std::int32_t>(t));
  return true;
}
