#pragma once
// The sheet that confirms removing a whole figure group. Made once by the people page and reused: every use hands
// it the group first. "删除" drops the group from the people model (saved), runs the page's block and closes;
// "取消" only closes. The persons of the group stay persons.
//
// Threads: main thread only.
#include <QDialog>
#include <functional>
#include <memory>

class KyFigureGroupModel;
class QPushButton;

class KyRemoveFigureGroupVC : public QDialog {
 public:
  KyRemoveFigureGroupVC(std::function<void()> okBlock, QWidget* parent);

  void updateGroupModel(std::shared_ptr<KyFigureGroupModel> group) { groupModel_ = std::move(group); }
  const std::shared_ptr<KyFigureGroupModel>& groupModel() const { return groupModel_; }
  void onCancel();
  void onRemove();
  // The page's wish to dismiss the sheet (its delegate's onCloseRemoveFigureGroupVC).
  std::function<void()> onClose;

  QPushButton& removeButton() { return *remove_; }
  QPushButton& cancelButton() { return *cancel_; }

 private:
  std::shared_ptr<KyFigureGroupModel> groupModel_;
  std::function<void()> removedBlock_;
  QPushButton* remove_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
