/*
 * Builds the merge dialog and keeps its two name fields in step with `merge_`, which holds the
 * pair of persons. The constructor creates and wires the widgets, then loads the avatars and runs
 * updateDisplayName() to fill in the first names. After an edit that function hands both texts to
 * `merge_` and writes back the answer; onOK() runs it once more before merging under the
 * right-hand name.
 */
#include "Lumarch/UserInterface/People/KyFaceDragMergeVC.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/ui/KyString.h"
#include "platform/foundation/NotificationCenter.h"

namespace {
constexpr int kAvatarSide = 96;

QLabel* avatarLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setFixedSize(kAvatarSide, kAvatarSide);
  l->setScaledContents(true);
  l->setStyleSheet("border-radius: 6px; background: rgba(0,0,0,25);");
  return l;
}

// The cached face of the person's avatar image; nothing is cut here.
void showCachedAvatar(QLabel* view, const std::shared_ptr<KyFigureItemModel>& person) {
  auto model = person ? person->avatarModel() : nullptr;
  if (!model) return;
  const auto image = KyImageItemModelFace::existsAvatarImage(*model);
  const auto* b = image.get();
  if (!b || b->isNull()) return;
  // This QImage only borrows the bitmap's memory, which may go with `image` on return, so copy()
  // gives the pixmap pixels of its own.
  view->setPixmap(QPixmap::fromImage(QImage(b->pixels.data(), b->width, b->height,
                                            static_cast<qsizetype>(b->bytesPerRow()), QImage::Format_RGBA8888)
                                         .copy()));
}
}  // namespace

KyFaceDragMergeVC::KyFaceDragMergeVC(KyFigureItems figureList, std::function<void()> onMergedFace, QWidget* parent)
    : QDialog(parent), merge_(std::move(figureList)), onMergedFace_(std::move(onMergedFace)) {
  setObjectName("KyFaceDragMergeVC");
  setWindowTitle("合并人物");
  auto* root = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  leftImage_ = avatarLabel(this);
  rightImage_ = avatarLabel(this);
  auto* arrow = new QLabel("→", this);
  arrow->setAlignment(Qt::AlignCenter);
  arrow->setStyleSheet("font-size: 28px; color: #808080;");
  left_ = new QLineEdit(this);
  right_ = new QLineEdit(this);
  for (auto* f : {left_, right_}) {
    f->setAlignment(Qt::AlignCenter);
    f->setPlaceholderText("添加昵称");
  }
  left_->setReadOnly(true);
  top->addWidget(leftImage_, 0, 0, Qt::AlignCenter);
  top->addWidget(arrow, 0, 1);
  top->addWidget(rightImage_, 0, 2, Qt::AlignCenter);
  top->addWidget(left_, 1, 0);
  top->addWidget(right_, 1, 2);
  root->addLayout(top);
  auto* text = new QLabel("合并后，这两个人物的照片将归为同一个人物。", this);
  text->setAlignment(Qt::AlignCenter);
  root->addWidget(text);
  auto* foot = new QHBoxLayout;
  cancel_ = new QPushButton("取消", this);
  ok_ = new QPushButton("合并", this);
  ok_->setDefault(true);
  foot->addStretch();
  foot->addWidget(cancel_);
  foot->addWidget(ok_);
  root->addLayout(foot);
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { onCancel(); });
  QObject::connect(ok_, &QPushButton::clicked, this, [this] { onOK(); });
  // editingFinished comes on Return and on loss of focus, but not from setText(), so writing the
  // names back does not start this again.
  QObject::connect(right_, &QLineEdit::editingFinished, this, [this] {
    updateDisplayName();
    platform::NotificationCenter::defaultCenter().post(kKyTextFieldDidResignFirstResponder);
  });
  setUpImages();
  updateDisplayName();
}

void KyFaceDragMergeVC::setUpImages() {
  // Elements 0 and 1 are sure to exist only for a pair.
  if (!merge_.isPair()) return;
  showCachedAvatar(leftImage_, merge_.figureList()[0]);
  showCachedAvatar(rightImage_, merge_.figureList()[1]);
}

void KyFaceDragMergeVC::updateDisplayName() {
  const auto names = merge_.updateDisplayName(left_->text().toStdString(), right_->text().toStdString());
  // setText() moves the cursor to the end and drops the undo history, so a field is written only
  // when its name changed.
  if (left_->text().toStdString() != names.left) left_->setText(QString::fromStdString(names.left));
  if (right_->text().toStdString() != names.right) right_->setText(QString::fromStdString(names.right));
  right_->clearFocus();
}

void KyFaceDragMergeVC::onOK() {
  // A click() made from code moves no focus, so the right-hand text may not have been cleaned up
  // yet.
  updateDisplayName();
  // The callback runs only after a successful merge. accept() follows either way, so the dialog's
  // result code does not tell whether anyone was merged.
  if (merge_.merge(KyFaceDragMerge::trimSpacesAndTabs(right_->text().toStdString())) && onMergedFace_) onMergedFace_();
  accept();
}
