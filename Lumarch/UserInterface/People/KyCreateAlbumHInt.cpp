/*
 * Runs one album task from start to result. A setter fills the task, createAlbum() marks it
 * started and sends it to a global queue, and a 100 ms timer on the main thread reads its progress
 * until it ends in a summary or an error line. The sheet and the worker share just the task
 * object, so closing the sheet means cancelling the task, not waiting for it. The images must be
 * set before the sheet is shown, since showing it starts the work.
 */
#include "Lumarch/UserInterface/People/KyCreateAlbumHInt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/People/KyCreateAlbumTask.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

KyCreateAlbumHInt::KyCreateAlbumHInt(QWidget* parent) : QDialog(parent), task_(std::make_shared<KyCreateAlbumTask>()) {
  setObjectName("KyCreateAlbumHInt");
  setWindowModality(Qt::WindowModal);
  auto* column = new QVBoxLayout(this);
  hint_ = new QLabel("正在创建精选集…", this);
  indicator_ = new QProgressBar(this);
  indicator_->setRange(0, 100);
  indicator_->setTextVisible(false);
  indicator_->setMaximumHeight(4);
  column->addWidget(hint_);
  column->addWidget(indicator_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  cancel_ = new QPushButton("取消", this);
  close_ = new QPushButton("关闭", this);
  go_ = new QPushButton("前往查看", this);
  row->addWidget(cancel_);
  row->addWidget(close_);
  row->addWidget(go_);
  column->addLayout(row);
  // Hidden from the start: only showAlertView() shows these two, which is why the error view needs
  // no button changes.
  go_->hide();
  close_->hide();
  timer_ = new QTimer(this);
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, [this] { updateProgress(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { onCancelCreate(); });
  connect(go_, &QPushButton::clicked, this, [this] { onGotoAlbum(); });
  connect(close_, &QPushButton::clicked, this, [this] { onCloseSheet(); });
}

KyCreateAlbumHInt::~KyCreateAlbumHInt() {
  // A worker still running finds the task cancelled and hands nothing over.
  if (task_->status() == KyCreateAlbumTask::kCreating) task_->cancel();
}

void KyCreateAlbumHInt::setPersonModel(const std::shared_ptr<KyFigureItemModel>& person) {
  KyCreateAlbumTask::Person p;
  if (person) {
    person->clearImageModelList();  // read afresh from the face client
    p.images = person->imageModelList();
    p.displayName = person->dispalyName();
    if (auto avatar = person->avatarModel()) p.label = KyImageItemModelFace::personLabel(*avatar);
  }
  if (auto client = KyXPCConnectionFaceCluster::sharedConnection()) p.resultVersion = client->version();
  task_->setPerson(std::move(p));
}

void KyCreateAlbumHInt::setImageModels(KyPersonImages items) { task_->setImageModels(std::move(items)); }

void KyCreateAlbumHInt::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // createAlbum() may have been called before the sheet appears, and a sheet can be shown more
  // than once; the work is started a single time.
  if (!started_) createAlbum();
}

void KyCreateAlbumHInt::createAlbum() {
  // With type 0 started_ stays false, so a later call can still start the work.
  if (started_ || task_->littlethingType() == 0) return;
  started_ = true;
  indicator_->setValue(0);
  timer_->start();
  // Marked before the worker is queued, so the updateProgress() below and a sheet destroyed early
  // both find the task in the creating state.
  task_->markCreating();
  auto task = task_;
  platform::DispatchQueue::global().async([task] { task->run(); });
  updateProgress();
}

void KyCreateAlbumHInt::updateProgress() {
  indicator_->setValue(static_cast<int>(task_->progress()));
  // Full progress alone is not the end: at 100 with the status still creating, the next tick looks
  // again, so the texts are read after the outcome is settled.
  if (task_->progress() < 100 || task_->status() == KyCreateAlbumTask::kCreating ||
      task_->status() == KyCreateAlbumTask::kNotStarted)
    return;
  stopTimer();
  if (task_->status() == KyCreateAlbumTask::kCreated) showAlertView();
  else showErrorView();
}

void KyCreateAlbumHInt::stopTimer() { timer_->stop(); }

void KyCreateAlbumHInt::showAlertView() {
  const std::string text = task_->summaryText();
  if (text.empty()) return;
  hint_->setText(QString::fromStdString(text));
  go_->show();
  close_->show();
  cancel_->hide();
}

void KyCreateAlbumHInt::showErrorView() {
  hint_->setText(QString::fromStdString(task_->errorText()));
  // updateProgress() has just set the bar to 100; an error empties it again.
  indicator_->setValue(0);
}

void KyCreateAlbumHInt::onCancelCreate() {
  stopTimer();
  task_->cancel();  // the user asked for no album: a running worker hands nothing over
  reject();
}

void KyCreateAlbumHInt::onGotoAlbum() {
  // The sheet closes first, then the page switch is requested.
  accept();
  platform::NotificationCenter::UserInfo info;
  info["type"] = KyTreeNodeTypes::kPicks;  // the memories page
  platform::NotificationCenter::defaultCenter().post(Ky_GotoTreeNodeNotification, nullptr, std::move(info));
}

void KyCreateAlbumHInt::onCloseSheet() {
  accept();
  platform::NotificationCenter::defaultCenter().post("Ky_OnPickedAlbumCountChangeNotification");
}
