#include "Lumarch/UserInterface/People/KyFigureGroupItemVC.h"

#include <functional>

#include <QTimer>

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedLayout>
#include <QThread>
#include <QVBoxLayout>

#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/FaceCluster/KyFaceClusterAvatarOperations.h"
#include "Lumarch/ui/KyString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

namespace {

QFrame* avatarBox(int side, std::vector<KyAsyncImageView*>& views, QWidget* parent) {
  auto* box = new QFrame(parent);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setSpacing(3);
  for (int i = 0; i < side * side; ++i) {
    auto* v = new KyAsyncImageView(box);
    v->setMinimumSize(8, 8);
    grid->addWidget(v, i / side, i % side);
    views.push_back(v);
  }
  return box;
}

}  // namespace

platform::OperationQueue& KyFigureGroupItemVC::processQueue() {
  // Lives for the whole process: operations may still be running when the last tile goes.
  static auto* queue = [] {
    auto* q = new platform::OperationQueue("figureGroupProcessQueue");
    q->setQualityOfService(platform::QualityOfService::UserInteractive);
    q->setMaxConcurrentOperationCount(std::max(1, QThread::idealThreadCount()));
    return q;
  }();
  return *queue;
}

KyFigureGroupItemVC::KyFigureGroupItemVC() {
  setObjectName(kIdentifier);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 2);
  column->setSpacing(4);
  auto* holder = new QWidget(this);
  auto* stack = new QStackedLayout(holder);
  stack->setStackingMode(QStackedLayout::StackAll);
  fourBox_ = avatarBox(2, fourViews_, holder);
  nineBox_ = avatarBox(3, nineViews_, holder);
  for (auto* box : {fourBox_, nineBox_}) box->setStyleSheet("QFrame { background: rgba(0,0,0,10); border-radius: 8px; }");
  stack->addWidget(fourBox_);
  stack->addWidget(nineBox_);
  // The overlay over the last avatar of the nine-avatar box.
  moreBox_ = new QWidget(nineBox_);
  auto* ml = new QVBoxLayout(moreBox_);
  ml->setContentsMargins(0, 0, 0, 0);
  figureCountLabel_ = new QLabel(moreBox_);
  figureCountLabel_->setAlignment(Qt::AlignCenter);
  figureCountLabel_->setStyleSheet("color: white; font-size: 14px; background: transparent;");
  ml->addWidget(figureCountLabel_);
  moreBox_->setStyleSheet("background: rgba(0,0,0,77);");
  static_cast<QGridLayout*>(nineBox_->layout())->addWidget(moreBox_, 2, 2);
  moreBox_->hide();
  nineBox_->hide();
  column->addWidget(holder, 1);

  nameTextField_ = new KyTextField(this);
  nameTextField_->setAlignment(Qt::AlignCenter);
  nameTextField_->setFrame(false);
  nameTextField_->setPlaceholderText("添加名字");
  column->addWidget(nameTextField_);
  // Return ends editing (the field gives up focus); any end of editing renames the group, text as typed.
  QObject::connect(nameTextField_, &QLineEdit::returnPressed, nameTextField_, [this] { nameTextField_->clearFocus(); });
  QObject::connect(nameTextField_, &QLineEdit::editingFinished, this, [this] {
    platform::NotificationCenter::defaultCenter().post(kKyTextFieldDidResignFirstResponder);
    if (!groupModel_) return;
    groupModel_->setGroupName(nameTextField_->text().toStdString());
    KyFigureModelManager::figureModelManager().saveFigureGroupModelsToDB(false);
  });
  resetAvatarViews(fourViews_);
  resetAvatarViews(nineViews_);
  avatarViews_ = fourViews_;
}

KyFigureGroupItemVC::~KyFigureGroupItemVC() { cancelOperations(); }

void KyFigureGroupItemVC::cancelOperations() {
  for (auto& op : operations_) op->cancel();
  operations_.clear();
}

void KyFigureGroupItemVC::resetAvatarViews(const std::vector<KyAsyncImageView*>& views) {
  for (auto* v : views) v->setAvatarImage(CGImagePtr());
}

void KyFigureGroupItemVC::prepareForReuse() {
  groupModel_.reset();
  nineBox_->hide();
  fourBox_->show();
  resetAvatarViews(fourViews_);
  resetAvatarViews(nineViews_);
  avatarViews_ = fourViews_;
  cancelOperations();
}

bool KyFigureGroupItemVC::nineBoxShown() const { return !nineBox_->isHidden(); }

void KyFigureGroupItemVC::updateFigureGroupModel(const std::shared_ptr<KyFigureGroupModel>& group,
                                                 platform::IndexPath indexPath) {
  cancelOperations();
  groupModel_ = group;
  const std::size_t n = group ? group->figureItems().size() : 0;
  const auto tile = KyFigureGroupTile::compute(n);
  fourBox_->setVisible(!tile.nineBox);
  nineBox_->setVisible(tile.nineBox);
  avatarViews_ = tile.nineBox ? nineViews_ : fourViews_;
  moreBox_->setVisible(tile.overlayShown);
  figureCountLabel_->setVisible(tile.overlayShown);
  figureCountLabel_->setText(QString::fromStdString(tile.overlayText));
  update();
  for (std::size_t i = 0; i < avatarViews_.size(); ++i) {
    KyAsyncImageView* view = avatarViews_[i];
    view->clearAvatarImge();
    auto person = group ? group->itemModelAtIndex(static_cast<std::int64_t>(i)) : nullptr;
    if (!person) continue;
    auto avatar = person->avatarModel();
    if (!avatar) continue;
    if (auto image = KyImageItemModelFace::existsAvatarImage(*avatar)) {
      view->setAvatarImage(image);
    } else {
      operations_.push_back(std::make_shared<KyFigureAvatarOperation>(avatar, view, nullptr));
    }
  }
  if (!operations_.empty()) processQueue().addOperations(operations_, false);
  nameTextField_->setText(QString::fromStdString(group ? group->groupName().value_or("") : std::string()));
  checkNeedShowSmartCircleBubble(indexPath);
}

void KyFigureGroupItemVC::checkNeedShowSmartCircleBubble(platform::IndexPath indexPath) {
  if (!delegate_ || !groupModel_) return;
  if (!KyFigureGroupTile::needsSmartCircleHint(KyFigureModelManager::figureModelManager().hasSmartCircle(),
                                               indexPath.item))
    return;
  KyFigureGroupTile::markSmartCircleHintShown();
  // The grid places a tile only after it was handed out: its frame is read once it stands where it shows.
  auto group = groupModel_;
  QTimer::singleShot(0, this, [this, group] {
    if (delegate_ && groupModel_ == group) delegate_->onShowSmartCircleBubble(group, itemFrameInGrid());
  });
}

QRect KyFigureGroupItemVC::itemFrameInGrid() const {
  // The grid is the scroll area whose viewport holds the tile.
  QWidget* viewport = parentWidget();
  const QRect box(nineBox_->mapTo(const_cast<KyFigureGroupItemVC*>(this), QPoint(0, 0)), nineBox_->size());
  if (!viewport) return box;
  return QRect(mapTo(viewport, box.topLeft()), box.size());
}

QMenu* KyFigureGroupItemVC::menu() {
  menu_ = std::make_unique<QMenu>();
  auto group = groupModel_;
  using Command = std::function<void(KyFigureGroupItemVCDelegate*, const std::shared_ptr<KyFigureGroupModel>&)>;
  auto add = [&](const char* title, Command command) {
    auto* a = menu_->addAction(title, menu_.get(), [this, group, command = std::move(command)] {
      if (delegate_ && group) command(delegate_, group);
    });
    a->setEnabled(!(delegate_ && delegate_->invalidMenuItem()));
  };
  add("查看分组", &KyFigureGroupItemVCDelegate::onOpenGroupModel);
  add("添加人物", &KyFigureGroupItemVCDelegate::onNeedAddFigureItem);
  add("删除分组", &KyFigureGroupItemVCDelegate::onRemoveGroupModel);
  return menu_.get();
}
