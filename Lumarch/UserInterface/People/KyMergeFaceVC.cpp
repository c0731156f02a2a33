#include "Lumarch/UserInterface/People/KyMergeFaceVC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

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
    : QDialog(parent), target_(std::move(target)), client_(client) {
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
  head_ = new QWidget(this);
  auto* head = new QHBoxLayout(head_);
  head->setContentsMargins(0, 0, 0, 0);
  head->addWidget(new QLabel(target_ ? "合并到：" + personTitle(*target_) : QString("合并到："), this), 1);
  name_ = new QLineEdit(this);
  name_->setPlaceholderText(target_ ? QString::fromStdString(target_->dispalyName().value_or("")) : QString());
  head->addWidget(name_);
  root->addWidget(head_);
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
  QObject::connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    const int row = list_->row(item);
    std::erase(chosenOrder_, row);
    if (item->checkState() == Qt::Checked) chosenOrder_.push_back(row);
    updateSelectedCountLabel();
  });
  QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  QObject::connect(ok_, &QPushButton::clicked, this, [this] {
    if (group_ ? onFinishGroup() : onMergeFace()) accept();
  });
  updateSelectedCountLabel();
}

void KyMergeFaceVC::updateSelectedCountLabel() {
  long n = 0;
  for (int i = 0; i < list_->count(); ++i) n += list_->item(i)->checkState() == Qt::Checked;
  count_->setText(QString::asprintf("已选择 %ld 人", n));
  ok_->setEnabled(n > 0 || group_);
}

void KyMergeFaceVC::configGroupModel(std::shared_ptr<KyFigureGroupModel> group) {
  group_ = std::move(group);
  setWindowTitle("添加成员");
  head_->hide();
  ok_->setText("完成");
  offered_.clear();
  if (auto r = client_.clusterImages())
    for (const auto& persons : *r) offered_.push_back(std::make_shared<KyFigureItemModel>(persons));
  // Members the result no longer holds stay offered (and chosen) rather than silently dropped.
  if (group_)
    for (const auto& m : group_->figureItems()) {
      const bool listed = std::any_of(offered_.begin(), offered_.end(),
                                      [&](const auto& p) { return m && p->isSamePerson(*m); });
      if (m && !listed) offered_.push_back(m);
    }
  const QSignalBlocker block(list_);
  list_->clear();
  chosenOrder_.clear();
  for (std::size_t i = 0; i < offered_.size(); ++i) {
    const auto& p = offered_[i];
    auto* item = new QListWidgetItem(personTitle(*p) + QString::asprintf("  %ld张", static_cast<long>(p->imageModelList().size())), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    const bool member = group_ && group_->containsFigureItem(*p);
    item->setCheckState(member ? Qt::Checked : Qt::Unchecked);
  }
  // The members are chosen first, in member order.
  if (group_)
    for (const auto& m : group_->figureItems())
      for (std::size_t i = 0; i < offered_.size(); ++i)
        if (m && offered_[i]->isSamePerson(*m) && std::find(chosenOrder_.begin(), chosenOrder_.end(), int(i)) == chosenOrder_.end())
          chosenOrder_.push_back(static_cast<int>(i));
  updateSelectedCountLabel();
}

bool KyMergeFaceVC::onFinishGroup() {
  if (!group_) return false;
  KyFigureItems chosen;
  for (int row : chosenOrder_)
    if (row >= 0 && row < static_cast<int>(offered_.size()) && list_->item(row)->checkState() == Qt::Checked)
      chosen.push_back(offered_[static_cast<std::size_t>(row)]);
  group_->updateFigureItems(chosen);
  KyFigureModelManager::figureModelManager().saveFigureGroupModelsToDB(false);
  return true;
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
