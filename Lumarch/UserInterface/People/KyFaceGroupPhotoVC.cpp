#include "Lumarch/UserInterface/People/KyFaceGroupPhotoVC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/UserInterface/MainWindow/KyPageSwitch.h"

KyFaceGroupPhotoVC::KyFaceGroupPhotoVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, QWidget* parent)
    : QWidget(parent), client_(std::move(client)) {
  setObjectName("KyFaceGroupPhotoVC");
  auto* root = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("合照", this));
  saved_ = new QListWidget(this);
  left->addWidget(saved_, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel("选择两个或更多人物，查找他们的合照", this));
  persons_ = new QListWidget(this);
  right->addWidget(persons_, 1);
  query_ = new QPushButton("查找合照", this);
  query_->setEnabled(false);
  right->addWidget(query_);
  root->addLayout(left, 1);
  root->addLayout(right, 1);
  QObject::connect(persons_, &QListWidget::itemChanged, this, [this] {
    int n = 0;
    for (int i = 0; i < persons_->count(); ++i) n += persons_->item(i)->checkState() == Qt::Checked;
    query_->setEnabled(n >= 2);
  });
  QObject::connect(query_, &QPushButton::clicked, this, [this] { runQuery(); });
  QObject::connect(saved_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { openSaved(saved_->row(item)); });
  reload();
}

void KyFaceGroupPhotoVC::reload() {
  saved_->clear();
  for (const auto& item : KyFaceGroupManager::faceGroupManager().provideDataSource())
    saved_->addItem(QString::fromStdString(item->title()) +
                    QString::asprintf("  %lu张", static_cast<unsigned long>(item->imageList().size())));
  persons_->clear();
  offered_.clear();
  if (auto r = client_ ? client_->clusterImages() : nullptr)
    for (const auto& group : *r) {
      auto p = std::make_shared<KyFigureItemModel>(group);
      if (!p->figureAvatarLabel()) continue;
      auto* row = new QListWidgetItem(
          p->dispalyName() && !p->dispalyName()->empty() ? QString::fromStdString(*p->dispalyName())
                                                         : QString::asprintf("人物 %d", *p->figureAvatarLabel()),
          persons_);
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(Qt::Unchecked);
      offered_.push_back(std::move(p));
    }
  query_->setEnabled(false);
}

std::shared_ptr<KyFaceGroupItem> KyFaceGroupPhotoVC::runQuery() {
  std::vector<std::int64_t> labels;
  for (int i = 0; i < persons_->count() && i < static_cast<int>(offered_.size()); ++i)
    if (persons_->item(i)->checkState() == Qt::Checked) labels.push_back(*offered_[i]->figureAvatarLabel());
  if (labels.size() < 2 || !client_) return nullptr;
  const auto images = client_->queryGroupPhotoWithLabelArray(labels);
  auto item = KyFaceGroupManager::faceGroupManager().saveGroupPhotoLabels(labels, images);
  reload();
  if (item && openResult_) openResult_(item);
  return item;
}

std::shared_ptr<KyFaceGroupItem> KyFaceGroupPhotoVC::openSaved(int row) {
  auto& manager = KyFaceGroupManager::faceGroupManager();
  const auto& items = manager.provideDataSource();
  if (row < 0 || row >= static_cast<int>(items.size()) || !client_) return nullptr;
  auto item = items[static_cast<std::size_t>(row)];
  // The persons may have changed since the query was saved: the refreshed list is what is saved and shown.
  const auto labels = item->labels();
  // A query whose persons no longer appear together keeps its tile with an empty list.
  item->updateImageList(client_->queryGroupPhotoWithLabelArray(labels));
  manager.saveFaceGroupPhotoItemsToDB(false);
  reload();
  if (openResult_) openResult_(item);
  return item;
}

namespace {
class GroupPhotoPage : public KyPageSwitch::Page {
 public:
  GroupPhotoPage(QWidget* parent, KyFaceGroupPhotoVC::OpenResult open)
      : vc_(new KyFaceGroupPhotoVC(KyXPCConnectionFaceCluster::sharedConnection(), parent)) {
    vc_->setOpenResult(std::move(open));
  }
  QWidget* view() override { return vc_; }

 private:
  KyFaceGroupPhotoVC* vc_;
};
}  // namespace

void KyFaceGroupPhotoPageRegister(std::function<KyFaceGroupPhotoVC::OpenResult()> open) {
  KyPageSwitch::registerPage(117, [open](int, const KyPageSwitch::PageContext& ctx) {
    return std::make_unique<GroupPhotoPage>(ctx.parent, open ? open() : KyFaceGroupPhotoVC::OpenResult{});
  });
}
