#pragma once
// The merge sheet: the user chooses persons from a list and merges them into the target person, optionally giving
// it a name. Offered persons: the given list (all chosen), else every person of the client's result but the target.
//
// Threads: main thread only.
#include <QDialog>
#include <memory>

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

 private:
  void updateSelectedCountLabel();

  KyFigureItems offered_;
  std::shared_ptr<KyFigureItemModel> target_;
  QListWidget* list_ = nullptr;
  QLineEdit* name_ = nullptr;
  QPushButton* ok_ = nullptr;
  QLabel* count_ = nullptr;
};
