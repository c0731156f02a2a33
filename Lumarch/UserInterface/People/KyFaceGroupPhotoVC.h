#pragma once
// The group-photo page (sidebar type 117). In its list state it shows the saved group-photo queries, newest
// first, as wide cover tiles (`KyFaceGroupPhotoItem`), one a row, or, with none saved, an empty state whose
// "查找合照" opens the query state: a grid of person tiles (avatar and name; a click chooses or drops the person)
// and "查找合照", enabled from two chosen persons on, which runs the query and saves it. A
// clicked tile is asked again (its refreshed image list saved) and its result page opens. The list is always
// re-read from `KyFaceGroupManager`; a query saved elsewhere shows at once (its notification).
//
// Both states follow the light or dark appearance (a grey of 17 behind the page, its header and grids on dark).
//
// The result page is opened through `setOpenResult` (the program's registration opens a `KyFaceGroupQueryResultVC`
// over the page; tests record).
//
// Threads: main thread only.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Lumarch/Components/FaceCluster/KyFaceGroupManager.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"

class QLabel;
class KyFixedColumnLayout;
class KyMergeFaceItemVC;
class QPushButton;
class KyImageCollectionView;
class KyXPCConnectionFaceCluster;

class KyFaceGroupPhotoVC : public QWidget {
 public:
  // Opens the result page of the item; `queryShown()` tells whether it comes from a query just run (the result then
  // lies on the query state) rather than from a saved tile.
  using OpenResult = std::function<void(std::shared_ptr<KyFaceGroupItem> item)>;

  KyFaceGroupPhotoVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, QWidget* parent = nullptr);
  ~KyFaceGroupPhotoVC() override;
  void setOpenResult(OpenResult open) { openResult_ = std::move(open); }

  // The list state.
  KyImageCollectionView& collectionView() { return *grid_; }
  std::size_t savedCount() const { return faceGroupItems_.size(); }
  const KyFaceGroupItems& faceGroupItems() const { return faceGroupItems_; }
  QWidget& emptyItemsContainerView() { return *empty_; }
  QPushButton& firstSearchGroupButton() { return *firstSearch_; }
  // Re-reads the list from the manager (without dropping vanished files) and reloads.
  void updateGroupItems();
  std::shared_ptr<KyFaceGroupItem> getGroupItemWithIndex(int index) const;
  // Refreshes, saves and opens the saved query at `row`.
  std::shared_ptr<KyFaceGroupItem> openSaved(int row);
  // Removes every saved query.
  void onClearItems();

  // The query state.
  void enterQueryGroupModel();
  void onCancelQuery();
  bool queryShown() const;
  // The persons offered, one tile each, in the client's order.
  KyImageCollectionView& personGrid() { return *persons_; }
  int personCount() const { return static_cast<int>(offered_.size()); }
  // The tile of person `item` while it is shown; null otherwise.
  KyMergeFaceItemVC* personTileAt(int item) const;
  // Chooses person `item`, or drops it when chosen (what a click on its tile does).
  void togglePerson(int item);
  // The labels of the chosen persons, in the grid's order.
  std::vector<std::int64_t> selectedLabels() const;
  std::size_t chosenCount() const { return chosen_.size(); }
  // The instruction line above the persons.
  QLabel& descTextField() { return *desc_; }
  QPushButton& queryButton() { return *query_; }
  // Runs the query of the chosen persons (at least two), saves it and opens its result.
  std::shared_ptr<KyFaceGroupItem> runQuery();

  // The colours of the light (false) or dark (true) appearance; the page follows the desktop's changes itself.
  void themeChanged(bool dark);
  bool darkAppearance() const { return dark_; }

  // Told when the query state is cancelled (a page that lays the query over itself closes it then).
  std::function<void()> onQueryCancelled;

  // Told by the result pages.
  void onBackFromResultList();
  void onSearchAgainGroup();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Grid;
  class Persons;
  void reloadPersons();
  // The grid's selection, the instruction line and the query button follow `chosen_`.
  void updateChosen();
  void showEmptyState(bool empty);

  std::shared_ptr<KyXPCConnectionFaceCluster> client_;
  OpenResult openResult_;
  KyFaceGroupItems faceGroupItems_;
  KyFigureItems offered_;
  std::set<int> chosen_;  // indexes into offered_
  std::unique_ptr<Grid> gridImpl_;
  std::unique_ptr<Persons> personsImpl_;
  std::shared_ptr<KyFixedColumnLayout> personLayout_;
  QWidget* list_ = nullptr;
  QWidget* headerBox_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QPushButton* newQuery_ = nullptr;
  QLabel* emptyTitle_ = nullptr;
  QLabel* emptySubtitle_ = nullptr;
  bool dark_ = false;
  KyImageCollectionView* grid_ = nullptr;
  QWidget* empty_ = nullptr;
  QPushButton* firstSearch_ = nullptr;
  QWidget* queryPane_ = nullptr;
  KyImageCollectionView* persons_ = nullptr;
  QLabel* desc_ = nullptr;
  QPushButton* query_ = nullptr;
  platform::NotificationCenter::Token countToken_;
};

// Registers the group-photo page; without `open` a saved query's result page opens over the page. The thumbnail-size
// control is hidden over the saved queries and shown over a result, as on the people page.
void KyFaceGroupPhotoPageRegister(std::function<KyFaceGroupPhotoVC::OpenResult()> open = {});
