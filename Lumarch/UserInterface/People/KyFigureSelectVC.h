#pragma once
// The person selection sheet: moves the chosen images of one person to another person or to a new person. The
// candidates are person tiles (`KyMergeFaceItemVC`) in a grid of the page's items-per-row columns: one per person
// of the client's result, in its order, then an empty person standing for a new person. The grid's selection is
// the choice (one candidate); OK is enabled while a candidate is chosen. Choosing the images' own person leaves
// everything as it is and keeps the sheet open.
//
// Threads: main thread only.
#include <QDialog>
#include <functional>
#include <memory>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/UserInterface/People/KyMergeFaceItemVC.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/CollectionView.h"

class QPushButton;
class KyFigureSelectInsets;
class KyFixedColumnLayout;
class KyImageCollectionView;
class KyXPCConnectionFaceCluster;

class KyFigureSelectVC : public QDialog,
                         private platform::CollectionViewDataSource,
                         private platform::CollectionViewDelegate,
                         private KyMergeFaceItemVCDelegate {
 public:
  // `moved` runs after a move with the images and the chosen candidate's index.
  KyFigureSelectVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, KyPersonImages images,
                   std::function<void(const KyPersonImages&, std::size_t)> moved, QWidget* parent = nullptr);
  ~KyFigureSelectVC() override;

  const KyFigureItems& figureList() const { return candidates_; }
  KyImageCollectionView& collectionView() { return *collectionView_; }
  KyMergeFaceItemVC* tileAt(int item) const;  // visible tiles only
  QPushButton& okButton() { return *ok_; }
  QPushButton& cancelButton() { return *cancel_; }
  // Moves the images to the chosen candidate; nothing happens (and the sheet stays) without a move.
  void onOK();
  void onCancel() { reject(); }
  // The columns follow the items-per-row setting; with `scroll`, a chosen (else a visible) candidate stays in view.
  void updateItemSize(bool scroll);
  // Dark: the sheet grey 40/255, the grid 28/255; light: both white.
  void themeChanged(bool dark);

 private:
  int numberOfItemsInSection(platform::CollectionView&, int section) override;
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override;

  std::shared_ptr<KyXPCConnectionFaceCluster> client_;
  KyPersonImages images_;
  KyFigureItems candidates_;
  std::function<void(const KyPersonImages&, std::size_t)> moved_;
  std::shared_ptr<KyFixedColumnLayout> layout_;
  std::unique_ptr<KyFigureSelectInsets> insets_;
  KyImageCollectionView* collectionView_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  platform::NotificationCenter::Token rowCountObserver_;
};
