#pragma once
// The content of the upload manager window: one card per album upload of the account (KyUploadManagerCVItemNew),
// fed by the upload manager's batch list, or a placeholder when there is none; a clean-all button; a QR symbol that
// shows the album home page's code while the pointer rests on it. The cards' buttons come back here and act on the
// batches (pause, resume, cancel, remove after a question); clean-all asks, then removes every finished and
// cancelled batch. The list follows the manager's changes (queued to the main thread).
// Main thread only.
#include <memory>
#include <vector>

#include <QImage>
#include <QPointer>

#include "Lumarch/UserInterface/Upload/Manager/KyRemoveUploadHistoryAlert.h"
#include "Lumarch/UserInterface/Upload/Manager/KyUploadManagerCVItemNew.h"
#include "Lumarch/ui/KyTrackingView.h"
#include "platform/ui/CollectionLayout.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

class KyFileBatchUploadTask;
class KyImageUploadManager;
class KyMainQRCodeMenu;
class QLabel;
class QPushButton;
class QScrollArea;

class KyUploadManagerVC : public platform::ViewController,
                          public platform::CollectionViewDataSource,
                          public platform::CollectionViewDelegate,
                          public platform::CollectionFlowLayoutDelegate,
                          public KyUploadManagerCVItemDelegateNew,
                          public NSViewTrackingAreaDelegate {
 public:
  using Batches = std::vector<std::shared_ptr<KyFileBatchUploadTask>>;
  static constexpr double kItemWidth = 280, kItemHeight = 195;
  static constexpr double kSpacing = 20, kSideInset = 30;
  static constexpr const char* kPlaceholderText = "暂无上传记录";

  // The list of `manager` (null: the shared upload manager); it must outlive this controller.
  explicit KyUploadManagerVC(KyImageUploadManager* manager = nullptr);
  ~KyUploadManagerVC() override;

  // The batches shown, in display order.
  const Batches& tasks() const { return tasks_; }
  // Reads the upload manager's list again and shows it.
  void reload();

  // --- KyUploadManagerCVItemDelegateNew ---
  void resumeButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) override;
  void suspendButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) override;
  void stopButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew&) override {}
  void cancelButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) override;
  void removeButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) override;
  void showButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew&) override {}
  // Asks (the clean-all question), then removes every finished and cancelled batch.
  void onCleanAllButtonClicked();

  // --- the QR symbol's hover ---
  void onMouseHover(QWidget* view, bool entered) override;

  // --- collection view ---
  int numberOfItemsInSection(platform::CollectionView&, int) override { return static_cast<int>(tasks_.size()); }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath path) override;
  void willDisplayItem(platform::CollectionView&, platform::CollectionViewItem& item, platform::IndexPath) override;
  std::optional<platform::LayoutSize> itemSize(platform::IndexPath) const override;
  std::optional<platform::EdgeInsets> insetForSection(int) const override;
  std::optional<double> minimumLineSpacing(int) const override { return kSpacing; }
  std::optional<double> minimumInteritemSpacing(int) const override { return kSpacing; }

  // --- views, for the window and tests ---
  platform::CollectionView* collectionView() const { return collectionView_; }
  QPushButton* cleanAllButton() const { return cleanAllButton_; }
  QLabel* placeholderImageView() const { return placeholderImageView_; }
  QLabel* placeholderLabel() const { return placeholderLabel_; }
  KyTrackingImageView* qrcodeImageView() const { return qrcodeImageView_; }
  KyMainQRCodeMenu* QRCodePopoverMenu() const { return popover_.get(); }
  // The question on screen (removal of one batch, or clean-all), else null.
  KyRemoveUploadHistoryAlert* activeAlert() const { return alert_; }

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayout() override;

 private:
  void showAlert(bool cleanAll, std::function<void(unsigned)> answer);
  // Colours and pictures of the light or dark appearance now, for the window and its cards.
  void applyTheme();
  // The window's image of the album home page: the first batch with an album, else the "qr" picture.
  QImage popoverImage() const;

  KyImageUploadManager& manager_;
  Batches tasks_;
  int taskListObserver_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // dropped first: queued reloads check it
  std::unique_ptr<KyMainQRCodeMenu> popover_;
  QPointer<QWidget> content_;  // the list and its header; hidden with the placeholder
  QPointer<KyRemoveUploadHistoryAlert> alert_;
  QPointer<platform::CollectionView> collectionView_;  // children of the view, owned by Qt
  QPushButton* cleanAllButton_ = nullptr;
  QWidget* scroller_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLabel* placeholderImageView_ = nullptr;
  QLabel* placeholderLabel_ = nullptr;
  KyTrackingImageView* qrcodeImageView_ = nullptr;
};
