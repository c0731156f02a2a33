#pragma once
// The upload chooser sheet: lists, per memory album, the files of an upload that must be compressed first, all
// ticked, and lets the user untick the ones that should stay out. Confirm hands back one set per album (in the
// caller's order) holding only its ticked tasks, an album with none ticked as a set with no tasks; cancel hands back
// nothing. The handler runs at most once, and is released before the sheet goes.
//
// The controller keeps itself alive while its sheet is up; the caller may drop its reference after presenting.
// Main thread only.
#include <functional>
#include <QPointer>
#include <memory>
#include <set>
#include <vector>

#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"
#include "Lumarch/UserInterface/Upload/Manager/KyImageCompressCVItem.h"
#include "platform/ui/CollectionLayout.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

class QPushButton;

class KyImageCompressChooseVC : public platform::ViewController,
                                public platform::CollectionViewDataSource,
                                public platform::CollectionViewDelegate,
                                public platform::CollectionFlowLayoutDelegate,
                                public KyImageCompressCVItemDelegate {
 public:
  using Sets = std::vector<KyImageCompressChooseSet>;
  // `confirmed` false comes with no sets.
  using Handler = std::function<void(bool confirmed, const Sets& sets)>;

  static constexpr double kItemWidth = 80, kItemHeight = 100, kHeaderHeight = 40;
  static constexpr int kSheetWidth = 560, kSheetHeight = 420;

  // Keeps the list and ticks every task of every set.
  static std::shared_ptr<KyImageCompressChooseVC> chooseViewControllerWithTaskSetsList(Sets list);
  explicit KyImageCompressChooseVC(Sets list);
  ~KyImageCompressChooseVC() override;

  const Sets& list() const { return list_; }
  const std::set<platform::IndexPath>& selectedIndexPaths() const { return selected_; }

  // Keeps the handler and shows the sheet over the window of `presentingView` (any view of it; null: a window of
  // its own, for tests).
  void beginSheetModalForViewController(QWidget* presentingView, Handler handler);
  // The sheet's window while it is up, else null.
  QWidget* sheetWindow() const { return sheet_; }

  void onConfirmButtonClicked();
  void onCancelButtonClicked();
  // One set per section in section order, each with its ticked tasks in their list order.
  Sets checkUserSelectTask() const;

  // --- KyImageCompressCVItemDelegate ---
  // Toggles the path's tick and the item's look.
  void collectionViewItemMouseLeftClickedAtIndexPath(KyImageCompressCVItem& item,
                                                     platform::IndexPath indexPath) override;

  // --- collection view ---
  int numberOfSections(platform::CollectionView&) override { return static_cast<int>(list_.size()); }
  int numberOfItemsInSection(platform::CollectionView&, int section) override;
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath path) override;
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      platform::IndexPath path) override;
  void willDisplayItem(platform::CollectionView&, platform::CollectionViewItem& item, platform::IndexPath) override;
  void willDisplaySupplementaryView(platform::CollectionView&, platform::CollectionReusableView& view,
                                    const std::string& kind, platform::IndexPath path) override;
  std::optional<platform::LayoutSize> itemSize(platform::IndexPath) const override;
  std::optional<platform::LayoutSize> headerSize(int) const override;

  platform::CollectionView* collectionView() const { return collectionView_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  void finish(bool confirmed);

  Sets list_;
  std::set<platform::IndexPath> selected_;
  Handler handler_;
  std::shared_ptr<KyImageCompressChooseVC> self_;  // set while the sheet is up
  QPointer<QWidget> sheet_;
  QPointer<platform::CollectionView> collectionView_;  // children of the view, owned by Qt
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
