#pragma once
// The sheet shown when one person's tile is dropped on another's: the dragged person on the left (name fixed), an
// arrow, the drop target on the right (name editable), and "合并" to merge the dragged person into the target. The
// names follow `KyFaceDragMerge`'s clean-up (a target without a name inherits the dragged person's).
//
// Threads: main thread only.
#include <QDialog>
#include <functional>

#include "Lumarch/Components/People/KyFaceDragMerge.h"

class QLabel;
class QLineEdit;
class QPushButton;

class KyFaceDragMergeVC : public QDialog {
 public:
  // `figureList`: [dragged person, target]; with any other count the sheet shows and merges nothing.
  KyFaceDragMergeVC(KyFigureItems figureList, std::function<void()> onMergedFace, QWidget* parent = nullptr);

  void updateDisplayName();
  // Merges when there are two persons (then tells `onMergedFace`), and closes in any case.
  void onOK();
  void onCancel() { reject(); }

  QLineEdit& leftName() { return *left_; }
  QLineEdit& rightName() { return *right_; }
  QLabel& leftImageView() { return *leftImage_; }
  QLabel& rightImageView() { return *rightImage_; }
  QPushButton& okButton() { return *ok_; }
  QPushButton& cancelButton() { return *cancel_; }

 private:
  void setUpImages();

  KyFaceDragMerge merge_;
  std::function<void()> onMergedFace_;
  QLabel* leftImage_ = nullptr;
  QLabel* rightImage_ = nullptr;
  QLineEdit* left_ = nullptr;
  QLineEdit* right_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
