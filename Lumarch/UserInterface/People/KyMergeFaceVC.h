#pragma once
// The merge sheet: the user chooses persons from a list and merges them into the target person, optionally giving
// it a name. Offered persons: the given list (all chosen), else every person of the client's result but the target.
//
// Threads: main thread only.
#include <QDialog>
#include <memory>
#include <vector>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class KyXPCConnectionFaceCluster;

class KyMergeFaceVC : public QDialog {
 public:
  KyMergeFaceVC(const KyXPCConnectionFaceCluster& client, KyFigureItems offered,
                std::shared_ptr<KyFigureItemModel> target, QWidget* parent = nullptr);

  QListWidget& list() { return *list_; }
  QLineEdit& nameField() { return *name_; }
  QPushButton& okButton() { return *ok_; }
  QLabel& countLabel() { return *count_; }
  // Runs the merge of the chosen persons into the target; false when nothing was merged (refused or none chosen).
  bool onMergeFace();
  // Turns the sheet into the add-member sheet of `group`: every person of the result is offered, the members
  // chosen already; "完成" makes the chosen persons, in the order they were chosen, the group's members (saved).
  void configGroupModel(std::shared_ptr<KyFigureGroupModel> group);
  bool onFinishGroup();

 private:
  void updateSelectedCountLabel();

  KyFigureItems offered_;
  std::shared_ptr<KyFigureItemModel> target_;
  std::shared_ptr<KyFigureGroupModel> group_;
  const KyXPCConnectionFaceCluster& client_;
  std::vector<int> chosenOrder_;  // rows in the order they were chosen (group mode)
  QWidget* head_ = nullptr;
  QListWidget* list_ = nullptr;
  QLineEdit* name_ = nullptr;
  QPushButton* ok_ = nullptr;
  QLabel* count_ = nullptr;
};
