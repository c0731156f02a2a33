#include "Lumarch/UserInterface/People/KyFigureSelectVC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/Components/People/KyFigureSelectMove.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "platform/foundation/NotificationCenter.h"

// The grid's insets: top 0, left 30, bottom 0, right 30.
class KyFigureSelectInsets : public KyGridLayoutDelegate {
 public:
  std::optional<platform::EdgeInsets> insetForSection(int) const override {
    return platform::EdgeInsets{0, 30, 0, 30};
  }
};

namespace {
// Room under each square avatar for the name line.
constexpr double kNameRoom = KyMergeFaceItemVC::kNameHeight + KyMergeFaceItemVC::kMargin;

QString buttonStyle(const char* background, const char* hover, const char* text) {
  return QString(
             "QPushButton { background: %1; color: %3; border: 1px solid #C8C8C8; border-radius: 4px;"
             " padding: 5px 18px; min-width: 64px; }"
             "QPushButton:hover { background: %2; }"
             "QPushButton:disabled { background: #A5C9FF; color: white; border-color: #A5C9FF; }")
      .arg(background, hover, text);
}
}  // namespace

KyFigureSelectVC::KyFigureSelectVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, KyPersonImages images,
                                   std::function<void(const KyPersonImages&, std::size_t)> moved, QWidget* parent)
    : QDialog(parent), client_(std::move(client)), images_(std::move(images)), moved_(std::move(moved)) {
  setObjectName("KyFigureSelectVC");
  setWindowTitle("移动到其他人物");
  resize(760, 520);
  if (client_) candidates_ = KyFigureSelectMove::candidates(*client_);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 16, 0, 16);
  auto* title = new QLabel("将选中的照片移动到：", this);
  title->setContentsMargins(30, 0, 30, 4);
  title->setStyleSheet("font-size: 14px;");
  root->addWidget(title);

  collectionView_ = new KyImageCollectionView(this);
  collectionView_->setFrameShape(QFrame::NoFrame);
  collectionView_->registerItem(KyMergeFaceItemVC::kIdentifier, [] { return new KyMergeFaceItemVC; });
  insets_ = std::make_unique<KyFigureSelectInsets>();
  layout_ = std::make_shared<KyFixedColumnLayout>();
  layout_->setDelegate(insets_.get());
  layout_->setHWScale(1.0);
  layout_->setHWdiff(kNameRoom);
  layout_->setXMargin(10);
  layout_->setYMargin(8);
  collectionView_->setGridGeometry(layout_);
  collectionView_->setAllowsMultipleSelection(false);
  collectionView_->setDataSource(this);
  collectionView_->setDelegate(this);
  root->addWidget(collectionView_, 1);

  auto* foot = new QHBoxLayout;
  foot->setContentsMargins(30, 8, 30, 0);
  cancel_ = new QPushButton("取消", this);
  ok_ = new QPushButton("确定", this);
  cancel_->setObjectName("cancel_button");
  ok_->setObjectName("ok_button");
  cancel_->setStyleSheet(buttonStyle("white", "#F0F0F0", "#333333"));
  ok_->setStyleSheet(buttonStyle("#005CFF", "#3D85FF", "white"));
  ok_->setEnabled(false);
  ok_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  foot->addStretch(1);
  foot->addWidget(cancel_);
  foot->addWidget(ok_);
  root->addLayout(foot);
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { onCancel(); });
  QObject::connect(ok_, &QPushButton::clicked, this, [this] { onOK(); });
  // Selecting enables OK; deselecting leaves it enabled only while something is still selected.
  collectionView_->addSelectionObserver(
      [this](const std::set<platform::IndexPath>& selection) { ok_->setEnabled(!selection.empty()); });
  rowCountObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      Ky_UpdateRowItemCountNotification, nullptr, [this](const platform::Notification&) {
        if (isVisible()) updateItemSize(true);
      });
  updateItemSize(false);
  collectionView_->reloadData();
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(static_cast<const void*>(this), [this](bool dark) { themeChanged(dark); });
}

KyFigureSelectVC::~KyFigureSelectVC() {
  KyThemeManager::sharedInstance().removeDelegate(static_cast<const void*>(this));
  platform::NotificationCenter::defaultCenter().removeObserver(rowCountObserver_);
  collectionView_->setDelegate(nullptr);
  collectionView_->setDataSource(nullptr);
}

void KyFigureSelectVC::themeChanged(bool dark) {
  const QColor sheet = dark ? QColor(40, 40, 40) : QColor(Qt::white);
  const QColor grid = dark ? QColor(28, 28, 28) : QColor(Qt::white);
  QPalette p = palette();
  p.setColor(QPalette::Window, sheet);
  p.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
  setPalette(p);
  setAutoFillBackground(true);
  collectionView_->setBackgroundColor(grid);
}

void KyFigureSelectVC::updateItemSize(bool scroll) {
  layout_->setColumn(KySetting::sharedInstance().imageRowCount());
  if (!scroll) return;
  const auto& selection = collectionView_->selectionIndexPaths();
  const auto visible = collectionView_->indexPathsForVisibleItems();
  if (selection.empty() && visible.empty()) return;
  const platform::IndexPath p = !selection.empty() ? *selection.begin() : *visible.begin();
  collectionView_->scrollToPoint(layout_->scrollViewPositionForIndexPath(p, layout_->column()));
}

int KyFigureSelectVC::numberOfItemsInSection(platform::CollectionView&, int section) {
  return section == 0 ? static_cast<int>(candidates_.size()) : 0;
}

platform::CollectionViewItem* KyFigureSelectVC::itemForIndexPath(platform::CollectionView& view,
                                                                  platform::IndexPath p) {
  auto* tile = static_cast<KyMergeFaceItemVC*>(view.makeItem(KyMergeFaceItemVC::kIdentifier, p));
  if (!tile || p.item < 0 || p.item >= static_cast<int>(candidates_.size())) return tile;
  // The tile's own click report is not used: the grid's selection decides.
  tile->setDelegate(this);
  tile->setIndexPath(p);
  tile->resetItemType(KyMergeFaceItemVC::kPersonTile);
  tile->setFigureItemModel(candidates_[static_cast<std::size_t>(p.item)]);
  return tile;
}

KyMergeFaceItemVC* KyFigureSelectVC::tileAt(int item) const {
  return dynamic_cast<KyMergeFaceItemVC*>(collectionView_->itemAtIndexPath({0, item}));
}

void KyFigureSelectVC::onOK() {
  const auto& selection = collectionView_->selectionIndexPaths();
  if (selection.empty() || !client_) return;
  const auto chosen = static_cast<std::size_t>(selection.begin()->item);
  const auto r = KyFigureSelectMove::move(*client_, images_, chosen);
  if (r.outcome != KyFigureSelectMove::Outcome::Moved) return;  // the sheet stays open
  if (moved_) moved_(images_, chosen);
  platform::NotificationCenter::defaultCenter().post("Ky_FSEventRefreshNotification");
  accept();
}
