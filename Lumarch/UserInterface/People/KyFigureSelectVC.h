#pragma once
// The person selection sheet: moves the chosen images of one person to another person or to a new person
// (the last candidate). OK is enabled while a candidate is chosen; choosing the images' own person leaves
// everything as it is and keeps the sheet open.
//
// Threads: main thread only.
#include <QDialog>
#include <functional>
#include <memory>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"

class QListWidget;
class QPushButton;
class KyXPCConnectionFaceCluster;

class KyFigureSelectVC : public QDialog {
 public:
  // `moved` runs after a move with the images and the chosen candidate's index.
  KyFigureSelectVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, KyPersonImages images,
                   std::function<void(const KyPersonImages&, std::size_t)> moved, QWidget* parent = nullptr);

  QListWidget& list() { return *list_; }
  QPushButton& okButton() { return *ok_; }
  void onOK();

 private:
  std::shared_ptr<KyXPCConnectionFaceCluster> client_;
  KyPersonImages images_;
  KyFigureItems candidates_;
  std::function<void(const KyPersonImages&, std::size_t)> moved_;
  QListWidget* list_ = nullptr;
  QPushButton* ok_ = nullptr;
};
