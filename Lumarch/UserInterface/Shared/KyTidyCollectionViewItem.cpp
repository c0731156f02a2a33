/*
 * Implements a shared grid cell and its image, video and "more" variants. Binding a record fills
 * the thumbnail and what surrounds it, and layoutPieces places the parts; the variants change
 * these steps through virtual overrides. The bound record, itemModel_, is what the menu actions,
 * tags and selection work on, and prepareForReuse drops it before the cell serves another. The
 * context menu is built on first use and refreshed on later requests. The video cell reads its
 * duration on a background queue and returns to the main queue, where the result is matched
 * against the record then bound.
 */
#include "Lumarch/UserInterface/Shared/KyTidyCollectionViewItem.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QWidgetAction>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Components/FileSystem/KyDesktopOpenEnvironment.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Launch/KyNewVersionCheck.h"
#include "Lumarch/Components/Organising/KyTidyListModel.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyDurationBadge.h"
#include "Lumarch/UserInterface/Shared/KyGradeTagButtons.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyFileManagerService.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySharingMenu.h"
#include "platform/data/UserDefaults.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {
constexpr const char* kPindleBundleIdentifier = "com.orvane.PindleMac";
constexpr int kSizeLabelHeight = 25;
}  // namespace

// --- base ---

KyTidyCollectionViewItem::KyTidyCollectionViewItem(QWidget* parent) : platform::CollectionViewItem(parent) {
  itemView_ = new KyImageItemView(this);
  itemView_->setDelegate(this);
  imageView_ = new KyAsyncImageView(itemView_);
  imageView_->setContentMode(0);
  imageView_->setCanSelected(true);
  imageView_->setIsNeedVideoInfo(true);
  imageView_->setBorderWidth(3);
  imageView_->setBorderColor(KyColor::colorWithRed(0, 90, 217, 1));
  sizeLabel_ = new QLabel(itemView_);
  sizeLabel_->setAlignment(Qt::AlignCenter);
  sizeLabel_->setFont(KyFont::systemFont(11));
  sizeLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  tags_ = std::make_unique<KyGradeTagButtons>(
      imageView_, this, [this] { onTagButtonClicked(); }, [this] { onTagBadButtonClicked(); });
  // This goes through the virtual updateTagButton, so a video cell also picks its icon again on
  // this notification.
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, "Ky_UpdateRowItemCountNotification", nullptr, [this](const platform::Notification&) { updateTagButton(); });
  // During construction a virtual call stays in this class, so a subclass with its own
  // themeChanged has to call it again from its own constructor, as the "more" cell does. The
  // registration below covers later theme changes.
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(static_cast<const void*>(this), [this](bool dark) { themeChanged(dark); });
}

KyTidyCollectionViewItem::~KyTidyCollectionViewItem() {
  // Both registrations capture this and are keyed by it, so they end here, with the same pointer
  // they were made with. The item view is a Qt child and is deleted later, in QWidget's
  // destructor; clearing its delegate keeps it from calling into a cell whose own part is already
  // gone.
  KyThemeManager::sharedInstance().removeDelegate(static_cast<const void*>(this));
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  itemView_->setDelegate(nullptr);
}

// Without a record the grade is 0, the same value onGradeFromMenu writes to clear a grade.
std::int64_t KyTidyCollectionViewItem::grade() const { return itemModel_ ? itemModel_->grade() : 0; }

void KyTidyCollectionViewItem::setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model) {
  // The flag and the record are set before updateTagButton because it reads both. No record leaves
  // the size line empty, while a record without a known size is written as size 0.
  needShowTagButton_ = true;
  itemModel_ = model;
  imageView_->setImageWithImageModel(model);
  updateTagButton();
  sizeLabel_->setText(model ? QString::fromStdString(KyTidyListModel::sizeText(model->size().value_or(0))) : QString());
  layoutPieces();
}

void KyTidyCollectionViewItem::updateTagButton() { tags_->update(grade(), KyGradeTagButtons::allowed(needShowTagButton_)); }

void KyTidyCollectionViewItem::updateTagButtonState() {
  tags_->updateState(grade(), KyGradeTagButtons::allowed(needShowTagButton_));
}

void KyTidyCollectionViewItem::themeChanged(bool dark) {
  QPalette p = sizeLabel_->palette();
  p.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
  sizeLabel_->setPalette(p);
}

// A cell outside a collection view reports 0, so validateMenuItem refuses the show-info entry
// there.
int KyTidyCollectionViewItem::selectedCount() const {
  auto* view = KyCollectionViewOfCell(this);
  return view ? static_cast<int>(view->selectionIndexPaths().size()) : 0;
}

bool KyTidyCollectionViewItem::validateMenuItem(int tag) const {
  return tag != KyTidyMenuTag::kShowInfo || selectedCount() == 1;
}

QAction* KyTidyCollectionViewItem::addMenuEntry(QMenu& menu, const char* title, int tag, std::function<void()> action) {
  QAction* a = menu.addAction(QString::fromUtf8(title));
  a->setData(tag);
  // The check runs when the entry is triggered, not when the menu is built, because the menu is
  // kept while the selection changes.
  QObject::connect(a, &QAction::triggered, this, [this, tag, action = std::move(action)] {
    if (validateMenuItem(tag)) action();
  });
  return a;
}

void KyTidyCollectionViewItem::addShareEntry(QMenu& menu) {
  QMenu* share = KySharingMenu::menuForSharingImages(
      [this](const std::shared_ptr<KySharingService>& service) {
        // The chosen service is passed on by name; sharingImage looks it up again among the
        // services offered for the actual files.
        if (service) sharingImage(service->name());
      },
      {KySharingService::kComposeEmail}, &menu);
  if (!share) return;
  QAction* a = menu.addMenu(share);
  a->setText(QStringLiteral("分享"));
  a->setData(KyTidyMenuTag::kShare);
}

void KyTidyCollectionViewItem::buildMenu(QMenu& menu) {
  addMenuEntry(menu, "打开", 0, [this] { openImage(); });
  addMenuEntry(menu, "在文件管理器中显示", 0, [this] { openImageInFinder(); });
  menu.addSeparator();
  // The grade row is a widget inside the menu. The action belongs to the menu and takes ownership
  // of its default widget, so labelMenuView_ lives as long as itemMenu_.
  auto* row = new QWidgetAction(&menu);
  labelMenuView_ = new KyLabelMenuView;
  labelMenuView_->setDelegate(this);
  labelMenuView_->setAcceptsKeys(false);
  row->setDefaultWidget(labelMenuView_);
  row->setData(KyTidyMenuTag::kGrade);
  menu.addAction(row);
  menu.addSeparator();
  addMenuEntry(menu, "移到废纸篓", 0, [this] { moveImageToTrash(); });
  addMenuEntry(menu, "复制", KyTidyMenuTag::kCopy, [this] { copyImage(); });
  addMenuEntry(menu, "压缩", KyTidyMenuTag::kCompress, [this] { onCompressImage(); });
}

QAction* KyTidyCollectionViewItem::menuAction(int tag) const {
  if (!itemMenu_) return nullptr;
  // Tag 0 is shared by several entries, and separators, which carry no data, read as 0 too. It
  // cannot identify an entry, so asking for it gives null.
  for (QAction* a : itemMenu_->actions())
    if (a->data().toInt() == tag && tag != 0) return a;
  return nullptr;
}

QMenu* KyTidyCollectionViewItem::contextMenu() {
  if (!itemModel_ || itemModel_->nodeType() == KyImageItemModel::kNodeTypePlaceholder) return nullptr;
  // The menu is made on the first request and not in the constructor, so that the virtual
  // buildMenu reaches the subclass. It is then kept across records, which is why the grade row,
  // the count titles and the enabled state are set anew below.
  if (!itemMenu_) {
    itemMenu_ = new QMenu(this);
    buildMenu(*itemMenu_);
  }
  if (labelMenuView_) labelMenuView_->setItemModel(itemModel_);
  const long n = selectedCount();
  if (QAction* a = menuAction(KyTidyMenuTag::kCopy)) a->setText(QString::fromStdString(KyCopyCountTitle(n)));
  if (QAction* a = menuAction(KyTidyMenuTag::kCompress)) a->setText(QString::fromStdString(KyCompressCountTitle(n)));
  if (QAction* a = menuAction(KyTidyMenuTag::kShowInfo)) a->setEnabled(validateMenuItem(KyTidyMenuTag::kShowInfo));
  return itemMenu_;
}

void KyTidyCollectionViewItem::openImage() {
  // The selection is changed before the record is opened, and also when no record is bound.
  onClearOtherSelectedState();
  if (itemModel_) itemModel_->showImage();
}

void KyTidyCollectionViewItem::openImageInFinder() {
  if (itemModel_ && !itemModel_->filePath().empty()) KyFileManagerService::revealFiles({itemModel_->filePath()});
}

void KyTidyCollectionViewItem::moveImageToTrash() {
  if (!itemModel_) return;
  itemModel_->deleteImage();
  platform::NotificationCenter::defaultCenter().post(Ky_ImageSelectInfoChanged);
}

void KyTidyCollectionViewItem::copyImage() {
  if (itemModel_) itemModel_->copyImage();
}

void KyTidyCollectionViewItem::onCompressImage() {
  if (itemModel_) itemModel_->compressImage();
}

// Choosing the grade the record already has clears it: at 1000, choosing 1000 gives 0 and choosing
// 2000 gives 2000. The menu is closed by hand because a click inside the widget of a QWidgetAction
// does not close it.
void KyTidyCollectionViewItem::onGradeFromMenu(std::int64_t chosen) {
  if (itemModel_) {
    // The page applies the record's new grade to its whole selection.
    itemModel_->updateGrade(itemModel_->grade() == chosen ? 0 : chosen);
    updateTagButton();
  }
  if (itemMenu_) itemMenu_->close();
}

void KyTidyCollectionViewItem::onTagButtonClicked() { KyApplyGradeTagClick(itemModel_, *tags_, KyGradeTagButtons::kGood); }

void KyTidyCollectionViewItem::onTagBadButtonClicked() {
  KyApplyGradeTagClick(itemModel_, *tags_, KyGradeTagButtons::kPoor);
}

void KyTidyCollectionViewItem::onClearOtherSelectedState() { KySelectOnlyCell(this); }

void KyTidyCollectionViewItem::sharingImage(const std::string& serviceName) {
  std::vector<std::filesystem::path> items;
  // The files named by the page come first. The cell's own file serves when there is no delegate,
  // no answer or an empty list; with no file at all nothing is shared.
  if (delegate_)
    if (auto files = delegate_->getCollectionViewSelectedItemModels())
      for (const auto& f : *files) items.emplace_back(f);
  if (items.empty() && itemModel_ && !itemModel_->filePath().empty()) items.push_back(itemModel_->filePath());
  if (items.empty()) return;
  // The first service with the wanted name gets the files and ends the search. If none matches,
  // the call has no effect.
  for (const auto& service : KySharingService::sharingServicesForItems(items))
    if (service && service->name() == serviceName) {
      service->performWithItems(items);
      return;
    }
}

void KyTidyCollectionViewItem::setSelected(bool selected) {
  // A placeholder returns before the base class hears of the change, so its state stays as it was.
  // For other cells the base item, the image view and the record are set together to keep the
  // three in step.
  if (itemModel_ && itemModel_->nodeType() == KyImageItemModel::kNodeTypePlaceholder) return;
  platform::CollectionViewItem::setSelected(selected);
  imageView_->setSelected(selected);
  if (itemModel_) itemModel_->setSelected(selected);
}

void KyTidyCollectionViewItem::setHighlightState(int state) {
  // State 1 draws the image as selected while it lasts; other values fall back to the real
  // selection. The record and the base item are not touched, so a highlight that ends without a
  // selection leaves nothing behind.
  highlighted_ = state == 1;
  imageView_->setSelected(highlighted_ ? true : isSelected());
}

void KyTidyCollectionViewItem::prepareForReuse() {
  imageView_->setImageWithImageModel(nullptr);
  imageView_->setIsNeedVideoInfo(true);
  imageView_->reuseForBolder();
  imageView_->setCanSelected(true);
  sizeLabel_->clear();
  needShowTagButton_ = false;
  // Dropping the record also cancels a video duration still being read: when it arrives,
  // durationArrived compares its record with this pointer and discards it.
  itemModel_.reset();
  tags_->good();
  tags_->hideBoth();
  platform::CollectionViewItem::prepareForReuse();
}

bool KyTidyCollectionViewItem::onDoubleClick(KyImageItemView&) {
  openImage();
  return true;
}

void KyTidyCollectionViewItem::onMouseHover(bool inside) {
  const bool allowed = KyGradeTagButtons::allowed(needShowTagButton_);
  // Hovering affects ungraded records; on a graded one the tags stay as they are.
  if (allowed && grade() == 0) tags_->hover(grade(), inside, allowed);
}

void KyTidyCollectionViewItem::onShowRightMenu() {
  if (!itemModel_ || itemModel_->nodeType() == KyImageItemModel::kNodeTypePlaceholder) return;
  auto* view = KyCollectionViewOfCell(this);
  // The selection is settled before the menu is prepared, because contextMenu writes the selection
  // count into its titles. A right click inside a selection of five keeps all five; one outside it
  // goes through onClearOtherSelectedState first.
  if (view && !view->selectionIndexPaths().count(indexPath())) onClearOtherSelectedState();
  // Called for its preparation alone; the returned menu is not shown from here.
  contextMenu();
}

void KyTidyCollectionViewItem::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  layoutPieces();
}

void KyTidyCollectionViewItem::layoutPieces() {
  itemView_->setGeometry(rect());
  const int imageHeight = std::max(0, height() - kSizeLabelHeight);
  imageView_->setGeometry(0, 0, width(), imageHeight);
  sizeLabel_->setGeometry(0, imageHeight, width(), kSizeLabelHeight);
  tags_->place();
}

// --- image ---

KyImageTidyCollectionViewItem::KyImageTidyCollectionViewItem(QWidget* parent) : KyTidyCollectionViewItem(parent) {}

void KyImageTidyCollectionViewItem::setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model) {
  KyTidyCollectionViewItem::setImageWithImageModel(model);
  sizeLabel_->show();
}

void KyImageTidyCollectionViewItem::buildMenu(QMenu& menu) {
  KyTidyCollectionViewItem::buildMenu(menu);
  menu.addSeparator();
  addMenuEntry(menu, "打印", 0, [this] { onPrintImage(); });
  QAction* viewer = addMenuEntry(menu, "用默认应用打开", 0, [this] { onOpenInDefaultApplication(); });
  viewer->setObjectName("openInDefault");
  addMenuEntry(menu, "在 Pindle 中打开", 0, [this] { onOpenInPindle(); });
  addMenuEntry(menu, "显示简介", KyTidyMenuTag::kShowInfo, [this] { onShowMetadata(); });
  menu.addSeparator();
  addShareEntry(menu);
  // The named viewer: the desktop's default application for the file, hidden when there is none or it is us.
  QObject::connect(&menu, &QMenu::aboutToShow, viewer, [this, viewer] {
    // Looked up again at each showing, because the menu outlives the record it was built for.
    // Without a record the entry is hidden as well.
    const auto app = itemModel_ ? KyItemMenu::defaultApplicationName(itemModel_->filePath()) : std::nullopt;
    viewer->setVisible(app.has_value());
    if (app) viewer->setText(QStringLiteral("在“%1”中打开").arg(QString::fromStdString(*app)));
  });
}

void KyImageTidyCollectionViewItem::onPrintImage() {
  if (itemModel_) KyImageUtilUI::printImageWithFile(itemModel_->filePath());
}

void KyImageTidyCollectionViewItem::onOpenInDefaultApplication() {
  // The lookup is repeated here because the association may have changed since the menu was shown.
  if (!itemModel_ || !KyItemMenu::defaultApplicationName(itemModel_->filePath())) return;
  KyDesktopOpenEnvironment desktop;
  desktop.openFile(itemModel_->filePath(), {});
}

void KyImageTidyCollectionViewItem::onOpenInPindle() {
  if (!itemModel_) return;
  // An empty desktop id means that no matching application was found; the product's web page is
  // opened in its place.
  if (!KyDesktopOpenEnvironment::desktopIdForBundleIdentifier(kPindleBundleIdentifier).empty()) {
    KyDesktopOpenEnvironment desktop;
    (void)desktop.openFile(itemModel_->filePath(), kPindleBundleIdentifier);
    return;
  }
  QDesktopServices::openUrl(QUrl(QString::fromStdString(KyNewVersionCheck::productWebSite() + "/pindle")));
}

void KyImageTidyCollectionViewItem::onShowMetadata() {
  // Without a record nothing happens, and likewise while no opener is registered.
  if (!itemModel_) return;
  // The metadata window belongs to another page: reached through its registered opener.
  if (const auto& show = KyWindowOpeners::shared().showMetadata) show(window(), itemModel_->filePath().string());
}

// --- video ---

namespace {
// The strip at the bottom of a cover: clear at the top, black at 30 % at the bottom.
class DurationStrip : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0, 0, 0, 0));
    // 0.3 * 255 is 76.5, which the cast cuts to an alpha of 76.
    g.setColorAt(1, QColor(0, 0, 0, static_cast<int>(0.3 * 255)));
    p.fillRect(rect(), g);
  }
};
}  // namespace

KyVideoTidyCollectionViewItem::KyVideoTidyCollectionViewItem(QWidget* parent) : KyTidyCollectionViewItem(parent) {
  videoInfo_ = new DurationStrip(imageView_);
  videoInfo_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // On its own dark badge: white text over the strip's faint gradient is unreadable on a bright frame.
  timeinfo_ = new KyDurationBadge(videoInfo_);
  timeinfo_->setObjectName(QStringLiteral("timeinfo"));
  timeinfo_->setFont(KyFont::systemFont(12));
  videoIcon_ = new QLabel(imageView_);
  videoIcon_->setScaledContents(true);
  videoIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  videoInfo_->hide();
  videoIcon_->hide();
  // The image view reports here whether the video details are wanted. The icon is shown at once,
  // but the strip waits for addVideoInfoView, which works in a queued step and may still hide it.
  imageView_->setNeedVideoInfoObserver([this](bool need) {
    if (need) {
      addVideoInfoView();
      videoIcon_->show();
    } else {
      videoInfo_->hide();
      videoIcon_->hide();
      imageView_->setIsNeedBolder(false);
    }
  });
}

KyVideoTidyCollectionViewItem::~KyVideoTidyCollectionViewItem() {
  *alive_ = false;
  // The image view is a Qt child and outlives this destructor, while the observer captures this,
  // so it has to be removed. Blocks already queued are stopped by alive_, which expires once the
  // members are destroyed.
  imageView_->setNeedVideoInfoObserver(nullptr);
}

std::string KyVideoTidyCollectionViewItem::videoIconNameForKind(std::int64_t kind) {
  switch (kind) {
    case 0: return "videoIcon_small";
    case 2: return "videoIcon_big";
    case 3: return "videoIcon_bigger";
    // Kind 1 and values outside the known ones end up here.
    default: return "videoIcon_middle";
  }
}

void KyVideoTidyCollectionViewItem::setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model) {
  // The base version is not called: a video loads its cover through a different call and takes its
  // size from the video node, then from the record, and 0 without a record. The old duration is
  // hidden first so that it does not stand on the new cover.
  timeinfo_->clear();
  timeinfo_->hide();
  sizeLabel_->clear();
  needShowTagButton_ = true;
  itemModel_ = model;
  imageView_->setVideoCoverWithImageModel(model);
  const auto node = model ? model->videoNode() : nullptr;
  // The desktop's own byte count, as the file manager writes the video's size.
  sizeLabel_->setText(
      QString::fromStdString(platform::formatByteCount(node ? node->fileSize() : model ? model->fileSize() : 0)));
  sizeLabel_->show();
  updateTagButton();
  if (imageView_->isNeedVideoInfo()) {
    addVideoInfoView();
    updateVideoIcon();
  } else {
    videoInfo_->hide();
  }
  layoutPieces();
}

void KyVideoTidyCollectionViewItem::buildMenu(QMenu& menu) {
  KyTidyCollectionViewItem::buildMenu(menu);
  menu.addSeparator();
  addShareEntry(menu);
}

void KyVideoTidyCollectionViewItem::updateTagButton() {
  KyTidyCollectionViewItem::updateTagButton();
  if (imageView_->isNeedVideoInfo())
    updateVideoIcon();
  else
    videoInfo_->hide();
}

void KyVideoTidyCollectionViewItem::updateVideoIcon() {
  // A record of another type leaves the icon and the strip untouched.
  if (!itemModel_ || itemModel_->nodeType() != KyImageItemModel::kNodeTypeVideo) return;
  videoIconName_ = videoIconNameForKind(platform::UserDefaults::standardUserDefaults().integerForKey("KyRowItemCountKind"));
  videoIcon_->setPixmap(QPixmap::fromImage(KyImages::imageNamed(videoIconName_)));
  if (imageView_->isNeedVideoInfo()) videoIcon_->show();
  else videoInfo_->hide();
}

void KyVideoTidyCollectionViewItem::addVideoInfoView() {
  // The queued blocks hold a weak reference, which expires with the cell. It is checked on the
  // main queue before this is used, and the cell is main-thread-only, so it cannot go away between
  // check and use. The background block merely passes this along.
  std::weak_ptr<bool> alive = alive_;
  platform::DispatchQueue::main().async([this, alive] {
    if (alive.expired()) return;
    // The state is read when the block runs, not when it was queued: the cell may have been
    // rebound or emptied in between.
    if (!imageView_->isNeedVideoInfo()) {
      videoInfo_->hide();
      timeinfo_->clear();
      return;
    }
    timeinfo_->clear();
    videoInfo_->show();
    // The copy keeps the record alive during the background read and lets durationArrived tell
    // which request a result belongs to.
    auto record = itemModel_;
    if (!record) {
      videoInfo_->hide();
      return;
    }
    platform::DispatchQueue::global().async([this, alive, record] {
      const auto node = record->videoNode();
      // The play time held by the video node is preferred; without a node or a play time the
      // record supplies the text.
      std::string text = node && node->playTime() ? *node->playTime() : record->videoTimeLengthString();
      platform::DispatchQueue::main().async([this, alive, record, text] {
        if (!alive.expired()) durationArrived(record, text);
      });
    });
  });
}

void KyVideoTidyCollectionViewItem::durationArrived(const std::shared_ptr<KyImageItemModel>& record,
                                                    const std::string& text) {
  // A lookup for a record the cell no longer holds (it was rebound meanwhile) changes nothing.
  if (record != itemModel_) return;
  timeinfo_->clear();
  timeinfo_->show();
  // The text "----" counts as no duration: the strip is hidden, taking the badge inside it along,
  // and canPlay() answers false.
  if (text == "----" || !itemModel_) {
    canPlay_ = false;
    videoInfo_->hide();
    return;
  }
  canPlay_ = true;
  timeinfo_->setText(QString::fromStdString(text));
  // The badge's size follows its text, so layoutPieces has to run afterwards to centre it in the
  // strip again.
  timeinfo_->adjustSize();
  layoutPieces();
}

void KyVideoTidyCollectionViewItem::prepareForReuse() {
  // The base unbinds the record first; the rest hides what this cell adds, so a reused cell shows
  // no old size or duration until the next binding.
  KyTidyCollectionViewItem::prepareForReuse();
  sizeLabel_->hide();
  videoInfo_->hide();
  timeinfo_->clear();
  timeinfo_->hide();
  canPlay_ = false;
}

void KyVideoTidyCollectionViewItem::layoutPieces() {
  KyTidyCollectionViewItem::layoutPieces();
  const int stripHeight = 22;
  // The strip lies along the bottom edge of the cover: at a cover height of 175 it starts at y =
  // 153. A cover lower than 22 keeps it at 0.
  videoInfo_->setGeometry(0, std::max(0, imageView_->height() - stripHeight), imageView_->width(), stripHeight);
  timeinfo_->move(6, (stripHeight - timeinfo_->height()) / 2);
  const int badge = 18;
  // Integer arithmetic gives 18 * 2 / 3 + 2 = 14, so the icon is 18 by 14. It is raised because it
  // shares the image view with other children.
  videoIcon_->setGeometry(6, 6, badge, badge * 2 / 3 + 2);
  videoIcon_->raise();
}

// --- more ---

KyDotMoreTidyCollectionViewItem::KyDotMoreTidyCollectionViewItem(QWidget* parent) : KyTidyCollectionViewItem(parent) {
  dotMoreInfo_ = new QLabel(this);
  dotMoreInfo_->setAlignment(Qt::AlignCenter);
  dotMoreInfo_->setAttribute(Qt::WA_TransparentForMouseEvents);
  moreButton_ = new QPushButton(this);
  moreButton_->setFlat(true);
  moreButton_->setStyleSheet("QPushButton { background: transparent; border: none; }");
  QObject::connect(moreButton_, &QPushButton::clicked, this, [this] { onMoreButtonClicked(); });
  sizeLabel_->hide();
  // Without this Qt would not fill the tile with the Window colour that themeChanged sets.
  setAutoFillBackground(true);
  themeChanged(KyUtils::isDarkMode());
}

void KyDotMoreTidyCollectionViewItem::setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model) {
  itemModel_ = model;
  sizeLabel_->hide();
  imageView_->setImageWithImageModel(model);
  // The base prepareForReuse turns selecting on again, so it is switched off at each binding. The
  // base binding is not called, which leaves the tag flag and the size text alone.
  imageView_->setCanSelected(false);
  dotMoreInfo_->show();
  moreButton_->show();
  themeChanged(KyUtils::isDarkMode());
}

// The division is by whole numbers, so the size grows by one point per 10 pixels: 109 still gives
// 12, 150 gives 17 and 200 gives 22.
int KyDotMoreTidyCollectionViewItem::fontSizeForWidth(int width) { return width <= 100 ? 12 : 12 + (width - 100) / 10; }

void KyDotMoreTidyCollectionViewItem::setDotMoreText(const std::string& text, int width) {
  dotMoreInfo_->setText(QString::fromStdString(text));
  updateDotMoreTextSize(width);
  themeChanged(KyUtils::isDarkMode());
}

void KyDotMoreTidyCollectionViewItem::updateDotMoreTextSize(int width) {
  fontPointSize_ = fontSizeForWidth(width);
  dotMoreInfo_->setFont(KyFont::systemFont(fontPointSize_));
  dotMoreInfo_->update();
}

void KyDotMoreTidyCollectionViewItem::onMoreButtonClicked() {
  // A click needs both the page and the tile's position, so it does nothing until setDelegate and
  // setIndexPathOfItem have supplied them.
  if (!delegate_ || !indexPath_) return;
  // The tile's own position decides the flag: at item 29 the page gets true, at item 30 false.
  delegate_->showSectionImages(indexPath_->section, indexPath_->item < 30);
}

// Replaces the base handling, so a right click on this tile neither changes the selection nor
// prepares a menu.
void KyDotMoreTidyCollectionViewItem::onShowRightMenu() {}

// The base version is not called, as it colours the size label, which is hidden here. In the light
// theme the fill is black with an alpha of 13 out of 255, about 5 %.
void KyDotMoreTidyCollectionViewItem::themeChanged(bool dark) {
  QPalette p = palette();
  p.setColor(QPalette::Window, dark ? QColor("#444444") : QColor(0, 0, 0, 13));
  setPalette(p);
}

void KyDotMoreTidyCollectionViewItem::layoutPieces() {
  KyTidyCollectionViewItem::layoutPieces();
  dotMoreInfo_->setGeometry(rect());
  moreButton_->setGeometry(rect());
  // The font size depends on the width, so a resize computes it again; an empty label is left
  // until setDotMoreText gives it a text.
  if (dotMoreInfo_ && !dotMoreInfo_->text().isEmpty()) updateDotMoreTextSize(width());
  // The button covers the whole tile and must lie above the item view to receive the clicks.
  moreButton_->raise();
}
