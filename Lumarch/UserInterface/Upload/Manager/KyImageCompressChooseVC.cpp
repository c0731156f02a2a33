#include "Lumarch/UserInterface/Upload/Manager/KyImageCompressChooseVC.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Windows.h"

namespace {

constexpr const char* kTitle = "以下照片超过上传大小，将压缩后上传";
constexpr const char* kSubtitle = "取消勾选的照片将不会上传";

// The sheet's window: fixed in size (never resizable), closing it any other way answers as cancel.
class SheetWindow : public QDialog {
 public:
  explicit SheetWindow(std::function<void()> onReject) : onReject_(std::move(onReject)) {
    setObjectName("KyImageCompressChooseSheet");
    setSizeGripEnabled(false);
  }
  void reject() override {
    if (onReject_) onReject_();
  }

 private:
  std::function<void()> onReject_;
};

}  // namespace

std::shared_ptr<KyImageCompressChooseVC> KyImageCompressChooseVC::chooseViewControllerWithTaskSetsList(Sets list) {
  return std::make_shared<KyImageCompressChooseVC>(std::move(list));
}

KyImageCompressChooseVC::KyImageCompressChooseVC(Sets list) : list_(std::move(list)) {
  for (int s = 0; s < static_cast<int>(list_.size()); ++s)
    for (int i = 0; i < static_cast<int>(list_[s].tasks.size()); ++i) selected_.insert({s, i});
}

KyImageCompressChooseVC::~KyImageCompressChooseVC() {
  if (collectionView_) {
    collectionView_->setDataSource(nullptr);
    collectionView_->setDelegate(nullptr);
  }
  if (sheet_) sheet_->deleteLater();
}

void KyImageCompressChooseVC::loadView() {
  auto* view = new QWidget;
  view->setObjectName("KyImageCompressChooseVC");
  view->resize(kSheetWidth, kSheetHeight);
  setView(view);
}

void KyImageCompressChooseVC::viewDidLoad() {
  QWidget* v = view();
  QPalette pal = v->palette();
  pal.setColor(QPalette::Window, KyColor::namedColor("WindowBGColor"));
  pal.setColor(QPalette::WindowText, KyColor::namedColor("text_primary_color"));
  v->setPalette(pal);
  v->setAutoFillBackground(true);

  auto* root = new QVBoxLayout(v);
  root->setContentsMargins(0, 16, 0, 16);
  auto* title = new QLabel(QString::fromUtf8(kTitle), v);
  QFont bold = KyFont::systemFont(14);
  bold.setBold(true);
  title->setFont(bold);
  title->setContentsMargins(20, 0, 20, 0);
  auto* subtitle = new QLabel(QString::fromUtf8(kSubtitle), v);
  subtitle->setFont(KyFont::systemFont(12));
  subtitle->setContentsMargins(20, 0, 20, 0);
  root->addWidget(title);
  root->addWidget(subtitle);

  collectionView_ = new platform::CollectionView(v);
  collectionView_->setObjectName("collectionView");
  collectionView_->setFrameShape(QFrame::NoFrame);
  auto layout = std::make_unique<platform::CollectionViewLeftAlignedLayout>();
  layout->setDelegate(this);
  layout->sectionInset = {0, 20, 10, 20};
  layout->minimumInteritemSpacing = 10;
  layout->minimumLineSpacing = 10;
  collectionView_->setCollectionViewLayout(std::move(layout));
  // The items decide the selection themselves (a click toggles), not the view.
  collectionView_->setSelectable(false);
  collectionView_->registerItem(KyImageCompressCVItem::kIdentifier, [] { return new KyImageCompressCVItem; });
  collectionView_->registerSupplementaryView(platform::kCollectionElementKindSectionHeader,
                                             KyImageCompressCVHeader::kIdentifier,
                                             [] { return new KyImageCompressCVHeader; });
  collectionView_->setDataSource(this);
  collectionView_->setDelegate(this);
  root->addWidget(collectionView_, 1);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(20, 0, 20, 0);
  cancel_ = new QPushButton("取消", v);
  cancel_->setObjectName("cancelButton");
  confirm_ = new QPushButton("确定", v);
  confirm_->setObjectName("confirmButton");
  confirm_->setDefault(true);
  row->addStretch();
  row->addWidget(cancel_);
  row->addWidget(confirm_);
  root->addLayout(row);
  QObject::connect(confirm_, &QPushButton::clicked, v, [this] { onConfirmButtonClicked(); });
  QObject::connect(cancel_, &QPushButton::clicked, v, [this] { onCancelButtonClicked(); });
  collectionView_->reloadData();
}

void KyImageCompressChooseVC::beginSheetModalForViewController(QWidget* presentingView, Handler handler) {
  handler_ = std::move(handler);
  if (sheet_) return;  // already up: only the handler changes
  self_ = std::static_pointer_cast<KyImageCompressChooseVC>(shared_from_this());
  auto* sheet = new SheetWindow([this] { onCancelButtonClicked(); });
  sheet_ = sheet;
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view());
  sheet->setFixedSize(kSheetWidth, kSheetHeight);
  QWidget* parent = presentingView ? presentingView->window() : nullptr;
  QPointer<QWidget> guard(sheet);
  platform::Windows::beginSheet(parent, sheet, [this, guard](int) {
    // Closed by other means than the two buttons: the handler hears a cancel.
    if (guard && guard == sheet_ && handler_) onCancelButtonClicked();
  });
}

void KyImageCompressChooseVC::finish(bool confirmed) {
  auto handler = std::move(handler_);
  handler_ = nullptr;
  if (handler) handler(confirmed, confirmed ? checkUserSelectTask() : Sets{});
  QWidget* sheet = sheet_;
  if (!sheet) return;
  sheet_ = nullptr;
  if (platform::Windows::isSheet(sheet))
    platform::Windows::endSheet(sheet, confirmed ? 1 : 0);
  else
    sheet->hide();
  sheet->deleteLater();
  // The last reference may be this one: let go on the next turn, after the button's signal has returned.
  auto self = std::move(self_);
  if (self) platform::DispatchQueue::main().async([self] {});
}

void KyImageCompressChooseVC::onConfirmButtonClicked() { finish(true); }
void KyImageCompressChooseVC::onCancelButtonClicked() { finish(false); }

KyImageCompressChooseVC::Sets KyImageCompressChooseVC::checkUserSelectTask() const {
  Sets out;
  out.reserve(list_.size());
  for (int s = 0; s < static_cast<int>(list_.size()); ++s) {
    const auto& set = list_[s];
    KyFileUploadTasks chosen;
    for (int i = 0; i < static_cast<int>(set.tasks.size()); ++i)
      if (selected_.count({s, i})) chosen.push_back(set.tasks[i]);
    out.push_back(KyImageCompressChooseSet::setWithTitle(set.title, set.date, set.littleThingID, std::move(chosen)));
  }
  return out;
}

void KyImageCompressChooseVC::collectionViewItemMouseLeftClickedAtIndexPath(KyImageCompressCVItem& item,
                                                                            platform::IndexPath indexPath) {
  if (indexPath.section < 0 || indexPath.section >= static_cast<int>(list_.size()) || indexPath.item < 0 ||
      indexPath.item >= static_cast<int>(list_[indexPath.section].tasks.size()))
    return;
  const bool on = !selected_.count(indexPath);
  if (on)
    selected_.insert(indexPath);
  else
    selected_.erase(indexPath);
  item.setSelected(on);
}

int KyImageCompressChooseVC::numberOfItemsInSection(platform::CollectionView&, int section) {
  if (section < 0 || section >= static_cast<int>(list_.size())) return 0;
  return static_cast<int>(list_[section].tasks.size());
}

platform::CollectionViewItem* KyImageCompressChooseVC::itemForIndexPath(platform::CollectionView& view,
                                                                        platform::IndexPath path) {
  auto* item = static_cast<KyImageCompressCVItem*>(view.makeItem(KyImageCompressCVItem::kIdentifier, path));
  if (item) item->setDelegate(this);
  return item;
}

platform::CollectionReusableView* KyImageCompressChooseVC::supplementaryView(platform::CollectionView& view,
                                                                            const std::string& kind,
                                                                            platform::IndexPath path) {
  if (kind != platform::kCollectionElementKindSectionHeader) return nullptr;
  return view.makeSupplementaryView(kind, KyImageCompressCVHeader::kIdentifier, path);
}

void KyImageCompressChooseVC::willDisplayItem(platform::CollectionView&, platform::CollectionViewItem& item,
                                              platform::IndexPath path) {
  auto* cell = dynamic_cast<KyImageCompressCVItem*>(&item);
  if (!cell || path.section >= static_cast<int>(list_.size())) return;
  const auto& tasks = list_[path.section].tasks;
  if (path.item < 0 || path.item >= static_cast<int>(tasks.size())) return;
  const auto& task = tasks[path.item];
  cell->setImageModel(task ? KyImageItemModel::withFilePath(task->filePath()) : nullptr);
  cell->setIndexPath(path);
  cell->setSelected(selected_.count(path) > 0);
}

void KyImageCompressChooseVC::willDisplaySupplementaryView(platform::CollectionView&,
                                                           platform::CollectionReusableView& view,
                                                           const std::string& kind, platform::IndexPath path) {
  auto* header = dynamic_cast<KyImageCompressCVHeader*>(&view);
  if (!header || kind != platform::kCollectionElementKindSectionHeader) return;
  if (path.section < 0 || path.section >= static_cast<int>(list_.size())) return;
  header->setTitle(list_[path.section].title, list_[path.section].date);
}

std::optional<platform::LayoutSize> KyImageCompressChooseVC::itemSize(platform::IndexPath) const {
  return platform::LayoutSize{kItemWidth, kItemHeight};
}

std::optional<platform::LayoutSize> KyImageCompressChooseVC::headerSize(int) const {
  const double width = collectionView_ ? collectionView_->viewport()->width() : kSheetWidth;
  return platform::LayoutSize{width, kHeaderHeight};
}
