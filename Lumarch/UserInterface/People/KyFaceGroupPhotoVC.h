#pragma once
// The group-photo page (sidebar type 117): the saved group-photo queries, newest first, and the query that makes a
// new one from two or more chosen persons. Opening a saved query asks the client again and saves the refreshed
// image list before it is shown. The result page is opened through a callback (`openResult`).
//
// Threads: main thread only.
#include <QWidget>
#include <functional>
#include <memory>

#include "Lumarch/Components/FaceCluster/KyFaceGroupManager.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"

class QListWidget;
class QPushButton;
class KyXPCConnectionFaceCluster;

class KyFaceGroupPhotoVC : public QWidget {
 public:
  using OpenResult = std::function<void(std::shared_ptr<KyFaceGroupItem>)>;

  KyFaceGroupPhotoVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, QWidget* parent = nullptr);
  void setOpenResult(OpenResult open) { openResult_ = std::move(open); }

  QListWidget& savedList() { return *saved_; }
  QListWidget& personList() { return *persons_; }
  QPushButton& queryButton() { return *query_; }
  void reload();
  // Runs the query of the chosen persons (at least two), saves it and opens its result.
  std::shared_ptr<KyFaceGroupItem> runQuery();
  // Refreshes, saves and opens the saved query at `row`.
  std::shared_ptr<KyFaceGroupItem> openSaved(int row);

 private:
  std::shared_ptr<KyXPCConnectionFaceCluster> client_;
  OpenResult openResult_;
  KyFigureItems offered_;
  QListWidget* saved_ = nullptr;
  QListWidget* persons_ = nullptr;
  QPushButton* query_ = nullptr;
};

void KyFaceGroupPhotoPageRegister(std::function<KyFaceGroupPhotoVC::OpenResult()> open = {});
