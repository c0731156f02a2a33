/*
 * Builds the question with its two buttons and carries out the answer: a yes removes the held
 * group, runs the page's block and then closes the sheet, in that order.
 */
#include "Lumarch/UserInterface/People/KyRemoveFigureGroupVC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"

KyRemoveFigureGroupVC::KyRemoveFigureGroupVC(std::function<void()> okBlock, QWidget* parent)
    : QDialog(parent), removedBlock_(std::move(okBlock)) {
  setObjectName("KyRemoveFigureGroupVC");
  setWindowModality(Qt::WindowModal);
  auto* column = new QVBoxLayout(this);
  auto* title = new QLabel("确定要删除这个人物分组吗？", this);
  title->setStyleSheet("font-size: 15px; font-weight: bold;");
  auto* note = new QLabel("分组里的人物和照片不会被删除。", this);
  note->setStyleSheet("color: #808080;");
  column->addWidget(title);
  column->addWidget(note);
  auto* row = new QHBoxLayout;
  row->addStretch();
  cancel_ = new QPushButton("取消", this);
  remove_ = new QPushButton("删除", this);
  row->addWidget(cancel_);
  row->addWidget(remove_);
  column->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, [this] { onCancel(); });
  connect(remove_, &QPushButton::clicked, this, [this] { onRemove(); });
}

void KyRemoveFigureGroupVC::onCancel() {
  // With onClose set, dismissing is left to the page and no dialog result is set here; without it
  // the dialog closes itself.
  if (onClose) onClose();
  else reject();
}

void KyRemoveFigureGroupVC::onRemove() {
  if (groupModel_) KyFigureModelManager::figureModelManager().removeGroupModel(groupModel_);
  // The sheet is reused, so the group is let go at once: another click without a new
  // updateGroupModel then removes nothing.
  groupModel_.reset();
  if (removedBlock_) removedBlock_();
  if (onClose) onClose();
  else accept();
}
