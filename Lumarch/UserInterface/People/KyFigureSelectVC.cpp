#include "Lumarch/UserInterface/People/KyFigureSelectVC.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Components/People/KyFigureSelectMove.h"
#include "platform/foundation/NotificationCenter.h"

KyFigureSelectVC::KyFigureSelectVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, KyPersonImages images,
                                   std::function<void(const KyPersonImages&, std::size_t)> moved, QWidget* parent)
    : QDialog(parent), client_(std::move(client)), images_(std::move(images)), moved_(std::move(moved)) {
  setWindowTitle("移动到其他人物");
  if (client_) candidates_ = KyFigureSelectMove::candidates(*client_);
  auto* root = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    const auto& c = candidates_[i];
    QString title;
    if (!c->figureAvatarLabel()) title = "新人物";
    else if (auto n = c->dispalyName(); n && !n->empty()) title = QString::fromStdString(*n);
    else title = QString::asprintf("人物 %d", *c->figureAvatarLabel());
    list_->addItem(title);
  }
  root->addWidget(list_, 1);
  auto* foot = new QHBoxLayout;
  auto* cancel = new QPushButton("取消", this);
  ok_ = new QPushButton("确定", this);
  ok_->setEnabled(false);
  foot->addStretch(1);
  foot->addWidget(cancel);
  foot->addWidget(ok_);
  root->addLayout(foot);
  QObject::connect(list_, &QListWidget::itemSelectionChanged, this,
                   [this] { ok_->setEnabled(!list_->selectedItems().isEmpty()); });
  QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  QObject::connect(ok_, &QPushButton::clicked, this, [this] { onOK(); });
}

void KyFigureSelectVC::onOK() {
  const int row = list_->currentRow();
  if (row < 0 || !client_) return;
  const auto r = KyFigureSelectMove::move(*client_, images_, static_cast<std::size_t>(row));
  if (r.outcome != KyFigureSelectMove::Outcome::Moved) return;  // the sheet stays open
  if (moved_) moved_(images_, static_cast<std::size_t>(row));
  platform::NotificationCenter::defaultCenter().post("Ky_FSEventRefreshNotification");
  accept();
}
