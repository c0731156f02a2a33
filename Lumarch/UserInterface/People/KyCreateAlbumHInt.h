#pragma once
// The sheet that makes a memory album in one step: a person's album (from a person tile's menu) or an album of
// chosen good images. It runs the work on a background queue while its progress bar moves, then shows what went in
// with buttons to the memories page and to close, or an error line with only the cancel button. Cancel closes at
// once, and the album of a cancelled sheet is never handed over or saved.
//
// Threads: main thread; the work runs on a global queue and is read through the task's atomics.
#include <QDialog>
#include <memory>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"

class KyCreateAlbumTask;
class KyFigureItemModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class KyCreateAlbumHInt : public QDialog {
 public:
  explicit KyCreateAlbumHInt(QWidget* parent);
  ~KyCreateAlbumHInt() override;

  // A person album: the person's images are read afresh from the face client.
  void setPersonModel(const std::shared_ptr<KyFigureItemModel>& person);
  // A good-images album of the chosen records.
  void setImageModels(KyPersonImages items);
  // Starts the progress and the work (also done when the sheet is first shown).
  void createAlbum();
  void updateProgress();
  void onCancelCreate();
  void onGotoAlbum();
  void onCloseSheet();

  const KyCreateAlbumTask& task() const { return *task_; }
  QLabel& hintLabel() { return *hint_; }
  QProgressBar& indicator() { return *indicator_; }
  QPushButton& goButton() { return *go_; }
  QPushButton& closeButton() { return *close_; }
  QPushButton& cancelButton() { return *cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void stopTimer();
  void showAlertView();
  void showErrorView();

  std::shared_ptr<KyCreateAlbumTask> task_;  // shared with the worker, which may outlive the sheet
  QLabel* hint_ = nullptr;
  QProgressBar* indicator_ = nullptr;
  QPushButton* go_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* timer_ = nullptr;
  bool started_ = false;
};
