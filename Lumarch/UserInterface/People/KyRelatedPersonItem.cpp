/*
 * Stacks a round avatar over a name line and fills both in bind, which queues an operation to cut
 * the face; op_ keeps that operation so that a rebind or a reuse can cancel it.
 */
#include "Lumarch/UserInterface/People/KyRelatedPersonItem.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Lumarch/UserInterface/FaceCluster/KyFaceClusterAvatarOperations.h"
#include "platform/foundation/OperationQueue.h"

KyRelatedPersonItem::KyRelatedPersonItem() {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(2);
  avatar_ = new QLabel(this);
  avatar_->setAlignment(Qt::AlignCenter);
  avatar_->setScaledContents(true);
  name_ = new QLabel(this);
  name_->setAlignment(Qt::AlignCenter);
  name_->setStyleSheet("color: #606060; font-size: 11px;");
  l->addWidget(avatar_, 1);
  l->addWidget(name_);
}

void KyRelatedPersonItem::bind(const KyFaceLabelItem& person, platform::OperationQueue& queue, bool showName) {
  name_->setVisible(showName);
  name_->setText(QString::fromStdString(KyFaceClusterUtils::faceLabelDispalyNameForLabel(person.faceLabel).value_or("")));
  avatar_->clear();
  // The old operation was given this same avatar_ label, so it is cancelled before another is
  // queued; a late result could otherwise cover the new person's face.
  if (op_) op_->cancel();
  op_.reset();
  if (person.imageModel) {
    // The record may stand for another face of the photo (the page's own person): cut this person's face.
    op_ = std::make_shared<KyFaceClusterAvatarOperation>(person.imageModel, avatar_,
                                                         static_cast<std::int32_t>(person.faceLabel));
    queue.addOperation(op_);
  }
}

void KyRelatedPersonItem::prepareForReuse() {
  if (op_) op_->cancel();
  op_.reset();
  avatar_->clear();
}

// The radius is a fixed pixel number and has to be set again at each size: an avatar 80 wide gets
// 40px.
void KyRelatedPersonItem::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  // Round: corner radius half the width.
  avatar_->setStyleSheet(QString("border-radius: %1px;").arg(avatar_->width() / 2));
}
