/*
 * Shows the files in the trash as a grid with the time each has left, and restores them or deletes
 * them for good. loadTrashModels turns the trash list into currentImages_, which the grid reads by
 * index; overdue files are sent off for deletion on the way and left out. It runs once from build
 * and again on each finish-loading notification. The trash list, trash times, clock, final
 * deletion and prompt go through services_, whose gaps the constructor fills. A confirmed deletion
 * passes through a global queue back to the main queue, where the list shrinks before the files
 * are removed.
 */
#include "Lumarch/UserInterface/RecentlyDeleted/KyDeviceTrashController.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <map>
#include <set>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyFileManagerService.h"
#include "Lumarch/UserInterface/RecentlyDeleted/KyTrashRules.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

using platform::IndexPath;

namespace {

// Notification names are matched as text: the page posts the first after a confirmed deletion and
// rebuilds its list on the second.
constexpr const char* kTrashFileChanged = "Ky_TrashFileChangedNotification";
constexpr const char* kTrashFinishLoading = "Ky_TrashFinishLoadingNotification";

// A file's grade and place go only once the file itself has gone: one that stayed in the trash keeps them.
void removeRecordsOfGone(const std::map<std::string, std::string>& keyOfPath, const std::vector<std::string>& stayed) {
  // With a and b in the map and b in `stayed`, only the record of a is removed. Both sides must
  // spell a path the same way, as they are compared as plain strings.
  const std::set<std::string> kept(stayed.begin(), stayed.end());
  for (const auto& [path, key] : keyOfPath)
    if (!kept.count(path)) KyDatabaseManager::sharedDB().removeObjectForKey(key);
}

// The layout is handed only a raw pointer to this object, so the page keeps it in answers_ for as
// long as the geometry may ask.
class TrashAnswers : public KyGridLayoutDelegate {
 public:
  std::optional<platform::EdgeInsets> insetForSection(int) const override {
    platform::EdgeInsets e;
    e.top = 15;
    e.left = 30;
    e.right = 30;
    return e;
  }
  std::optional<platform::LayoutSize> headerSize(int) const override { return platform::LayoutSize{0, 0}; }
};

// The prompt of deleting for ever: the text is looked up first and the count put in afterwards, so a translated
// text keeps its count; "不再提示" silences it (and the grids' trash prompt) from then on.
void defaultDeletePrompt(QWidget* view, long count, std::function<void()> confirmed) {
  // The confirmed work does file access, so it goes to a global queue on both ways through,
  // prompted or silenced. The block must return to the main queue itself before it touches views.
  auto run = [confirmed] { platform::DispatchQueue::global().async(confirmed); };
  if (platform::UserDefaults::standardUserDefaults().boolForKey(KyAlert::kDeleteNotPromptKey)) {
    run();
    return;
  }
  std::string message = KyAlert::localized("你要删除所选择的 %ld \b项文件吗？");
  if (auto at = message.find("%ld"); at != std::string::npos) message.replace(at, 3, std::to_string(count));
  KyAlert::alertWithWindow(view ? view->window() : nullptr, KyAlert::kWarning, message, KyAlert::localized("不再提示"),
                           {KyAlert::localized("删除"), KyAlert::localized("取消")},
                           [run](const KyAlertSheet& sheet, int response) {
                             // The suppression choice is stored only together with a yes: ticking
                             // the box and then cancelling changes nothing, and the prompt comes
                             // again.
                             if (response != KyAlert::kFirstButton) return;
                             if (sheet.suppressionButtonOn)
                               platform::UserDefaults::standardUserDefaults().setBool(true, KyAlert::kDeleteNotPromptKey);
                             run();
                           });
}

// Steps by 1000, not 1024: 999 gives "999 bytes", 25300 gives "25 KB", and 1500000 goes round the
// loop once (1500 to 1.5) and gives "1.5 MB". Kilobytes carry no decimal. The loop stops at the
// last unit, so anything larger is still counted in TB.
std::string byteCount(std::int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double v = double(bytes) / 1000;
  int u = 0;
  while (v >= 1000 && u < 3) {
    v /= 1000;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return buf;
}

}  // namespace

// ---- item

KyLocalTrashCollectionViewItem::KyLocalTrashCollectionViewItem(QWidget* parent) : KyImageCollectionViewItem(parent) {
  image_ = new KyAsyncImageView(this);
  image_->setCanSelected(true);
  image_->setIsNeedVideoInfo(true);
  image_->setBorderColor(KyColor::colorWithRed(0, 90, 217, 1));
  image_->setBorderWidth(3);
  timeLabel_ = new QLabel(this);
  timeLabel_->setAlignment(Qt::AlignCenter);
  timeLabel_->setFont(KyFont::systemFont(11));
}

void KyLocalTrashCollectionViewItem::resizeEvent(QResizeEvent*) {
  // The lower 26 pixels are kept for the time line: an item of 120 by 146 gets a 120 square and a
  // label from 124 to 142. A wider item centres the square.
  const int side = std::min(width(), height() - 26);
  image_->setGeometry((width() - side) / 2, 0, side, side);
  timeLabel_->setGeometry(0, side + 4, width(), 18);
}

void KyLocalTrashCollectionViewItem::setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model) {
  // The model is stored before the picture is asked for; the video subclass, the menu and
  // setSelected all read it back through itemModel().
  setItemModel(model);
  if (model && model->nodeType() == KyImageItemModel::kNodeTypeVideo)
    image_->setVideoCoverWithImageModel(model);
  else
    image_->setImageWithImageModel(model);
}

// Adds a length band and a video icon on top of the image view. Both let the mouse through, so
// clicks and drags still reach the picture below, and both start hidden until a model is set.
KyDeviceTrushVideoCollectionViewItem::KyDeviceTrushVideoCollectionViewItem(QWidget* parent)
    : KyLocalTrashCollectionViewItem(parent) {
  videoInfo_ = new QWidget(asyncImageView());
  videoInfo_->setObjectName("videoInfo");
  videoInfo_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The band darkens towards the bottom edge (transparent black to black at 0.3).
  videoInfo_->setStyleSheet(
      "#videoInfo { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(0,0,0,0), stop:1 rgba(0,0,0,77)); }");
  timeinfoNew_ = new QLabel(videoInfo_);
  timeinfoNew_->setFont(KyFont::systemFont(12));
  QPalette pal = timeinfoNew_->palette();
  pal.setColor(QPalette::WindowText, Qt::white);
  timeinfoNew_->setPalette(pal);
  timeinfoNew_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  videoIcon_ = new QLabel(asyncImageView());
  videoIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  videoIcon_->setScaledContents(true);
  videoInfo_->hide();
  videoIcon_->hide();
  // The image view reports when its wish for video information changes, which lets band and icon
  // follow without a new model being set.
  asyncImageView()->setNeedVideoInfoObserver([this](bool need) { needVideoInfoChanged(need); });
}

void KyDeviceTrushVideoCollectionViewItem::resizeEvent(QResizeEvent* event) {
  // The base class sizes the image view first; the band and icon are placed from its rectangle and
  // would otherwise use the old one.
  KyLocalTrashCollectionViewItem::resizeEvent(event);
  const QRect r = asyncImageView()->rect();
  videoInfo_->setGeometry(0, r.height() - 22, r.width(), 22);
  timeinfoNew_->setGeometry(6, 0, r.width() - 12, 22);
  videoIcon_->setGeometry(6, 6, 18, 14);
}

void KyDeviceTrushVideoCollectionViewItem::setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model) {
  // The base call has to come first, as the two helpers below take the model from itemModel(). A
  // null model leaves the band hidden.
  KyLocalTrashCollectionViewItem::setImageWithImageModel(model);
  updateVideoIcon();
  videoInfo_->hide();
  if (model) addVideoInfoView();
}

void KyDeviceTrushVideoCollectionViewItem::updateVideoIcon() {
  const auto model = itemModel();
  if (!model || model->nodeType() != KyImageItemModel::kNodeTypeVideo) return;
  // The icon size follows the stored grid density: 0, 2 and 3 have their own pictures, and 1 or
  // any other value takes the middle one.
  const auto kind = platform::UserDefaults::standardUserDefaults().integerForKey("KyRowItemCountKind");
  const char* name = kind == 0 ? "videoIcon_small" : kind == 2 ? "videoIcon_big" : kind == 3 ? "videoIcon_bigger"
                                                                                               : "videoIcon_middle";
  videoIcon_->setPixmap(QPixmap::fromImage(KyImages::imageNamed(name)));
  if (asyncImageView()->isNeedVideoInfo()) videoIcon_->show();
  else videoInfo_->hide();
}

void KyDeviceTrushVideoCollectionViewItem::addVideoInfoView() {
  const auto model = itemModel();
  if (!asyncImageView()->isNeedVideoInfo() || !model) {
    videoInfo_->hide();
    timeinfoNew_->clear();
    return;
  }
  // A length already stored on the model is preferred; only without one is the model asked to work
  // out the text.
  const auto stored = model->videoTime();
  const std::string text = stored ? *stored : model->videoTimeLengthString();
  // The text "----" marks a video without a usable length: canPlay_ turns false and the band stays
  // hidden instead of showing dashes.
  canPlay_ = text != "----";
  timeinfoNew_->setText(canPlay_ ? QString::fromStdString(text) : QString());
  videoInfo_->setVisible(canPlay_);
}

void KyDeviceTrushVideoCollectionViewItem::needVideoInfoChanged(bool need) {
  if (need) {
    addVideoInfoView();
    if (itemModel()) videoIcon_->show();
  } else {
    videoInfo_->hide();
    videoIcon_->hide();
    asyncImageView()->setIsNeedBolder(false);
  }
}

void KyDeviceTrushVideoCollectionViewItem::prepareForReuse() {
  KyLocalTrashCollectionViewItem::prepareForReuse();
  // Band, icon and canPlay_ belong to the previous video and are reset here, because
  // updateVideoIcon returns early without touching the icon when the next model is not a video.
  canPlay_ = false;
  timeinfoNew_->clear();
  videoInfo_->hide();
  videoIcon_->hide();
}

void KyLocalTrashCollectionViewItem::setTimeString(const std::string& text) {
  leftTimeString_ = text;
  timeLabel_->setText(QString::fromStdString(text));
  // The colour is set again with each text, to the light variant (black).
  themeChanged(false);
}

void KyLocalTrashCollectionViewItem::themeChanged(bool dark) {
  QPalette pal = timeLabel_->palette();
  pal.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
  timeLabel_->setPalette(pal);
}

void KyLocalTrashCollectionViewItem::setSelected(bool selected) {
  // A placeholder has no file behind it, so it takes no selection in either direction.
  if (itemModel() && itemModel()->nodeType() == KyImageItemModel::kNodeTypePlaceholder) return;
  // Compared before the base call overwrites the old state. willDisplayItem sets the selection
  // each time an item appears, and selectItem should run only on a real change.
  const bool changed = selected != isSelected();
  platform::CollectionViewItem::setSelected(selected);
  image_->setSelected(selected);
  if (changed) selectItem(selected);
}

void KyLocalTrashCollectionViewItem::prepareForReuse() {
  // Empties the image view and puts its flags back to the constructor's values, then drops the
  // model, so the next file starts without the last one's picture, border or selection setting.
  image_->setImageWithImageModel(nullptr);
  image_->setIsNeedVideoInfo(true);
  image_->reuseForBolder();
  image_->setCanSelected(true);
  setItemModel(nullptr);
}

QMenu* KyLocalTrashCollectionViewItem::menu() {
  // Built at the first request and kept as a child of the item. The actions read itemModel() when
  // triggered, so one menu serves each file the reused item shows later.
  if (!menu_) {
    menu_ = new QMenu(this);
    auto add = [this](const char* title, std::function<void()> act) {
      QAction* a = menu_->addAction(QString::fromUtf8(title));
      QObject::connect(a, &QAction::triggered, menu_, std::move(act));
      return a;
    };
    add("显示简介", [this] {
      if (page_) page_->showGetInfo(itemModel());
    });
    add("复制", [this] { copyPasteboard(); });
    add("彻底删除", [this] { deleteItem(); });
    menu_->addSeparator();
    add("放回原处", [this] { recoverItem(); })->setObjectName("recover");
    add("清空废纸篓", [this] { cleanAllItem(); });
  }
  // Worked out again at every opening, since the item may hold another file by now. Restoring is
  // offered only when the node knows the folder it came from; the action is found by its object
  // name.
  auto node = itemModel() ? KyDeviceTrashController::fileNodeOf(*itemModel()) : nullptr;
  for (QAction* a : menu_->actions())
    if (a->objectName() == "recover") a->setEnabled(node && node->trashFromFolder().has_value());
  return menu_;
}

// ---- page

std::shared_ptr<KyDeviceTrashController> KyDeviceTrashController::create(QWidget* parent, KyDeviceTrashDelegate* delegate,
                                                                         Services services) {
  // Construction and build are two steps because weakSelf relies on shared_from_this, which works
  // only once a shared_ptr owns the page.
  std::shared_ptr<KyDeviceTrashController> page(new KyDeviceTrashController(delegate, std::move(services)));
  page->build(parent);
  return page;
}

KyDeviceTrashController::KyDeviceTrashController(KyDeviceTrashDelegate* delegate, Services services)
    : delegate_(delegate), services_(std::move(services)) {
  // Only members left empty are filled, so a caller can replace any single service and keep the
  // others. All must be set before build, which calls them without checking.
  if (!services_.trashItems)
    services_.trashItems = [] {
      Items out;
      if (auto list = KyFSManager::sharedManager().trashMediaItems()) out.assign(list->begin(), list->end());
      return out;
    };
  if (!services_.trashTime)
    services_.trashTime = [](const KyFileSystemItem& item) { return KyFSManager::sharedManager().trashTimeOfItem(item); };
  if (!services_.now) services_.now = [] { return platform::Date::now().timeIntervalSince1970(); };
  if (!services_.deleteForever)
    services_.deleteForever = [](const std::vector<std::string>& paths, Services::DeleteDone done) {
      KyFSManager::sharedManager().deleteFiles(
          paths, false, false, [done](const auto&, const std::optional<platform::Error>& error) {
            // The manager names each path that stayed in its error ("path0", "path1", ...).
            std::vector<std::string> stayed;
            // The numbering must be without gaps, as the loop ends at the first missing key: path0
            // and path1 give two entries, and no error gives none.
            if (error)
              for (std::size_t i = 0;; ++i) {
                const auto it = error->userInfo.find("path" + std::to_string(i));
                if (it == error->userInfo.end()) break;
                stayed.push_back(it->second);
              }
            if (done) done(stayed);
          });
    };
  if (!services_.rereadTrash) services_.rereadTrash = [] { KyFSManager::sharedManager().updateTrashImage(); };
  if (!services_.deletePrompt) services_.deletePrompt = defaultDeletePrompt;
}

KyDeviceTrashController::~KyDeviceTrashController() {
  // The notification blocks and the grid hold raw pointers to this page. They are cut off before
  // the views are destroyed, so that nothing calls back into a page that is half gone.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (grid_) {
    grid_->setDataSource(nullptr);
    grid_->setDelegate(nullptr);
  }
  // Takes the top box, the labels and the grid with it, as they are its children.
  delete view_;
}

std::weak_ptr<KyDeviceTrashController> KyDeviceTrashController::weakSelf() {
  return std::static_pointer_cast<KyDeviceTrashController>(platform::ViewController::shared_from_this());
}

void KyDeviceTrashController::build(QWidget* parent) {
  view_ = new QWidget(parent);
  view_->setObjectName("KyDeviceTrashController");
  setView(view_);
  auto* column = new QVBoxLayout(view_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  topBox_ = new QWidget(view_);
  topBox_->setFixedHeight(44);
  auto* row = new QHBoxLayout(topBox_);
  row->setContentsMargins(30, 0, 30, 0);
  auto* title = new QLabel(QStringLiteral("最近删除的项目会在 30 天后彻底删除"), topBox_);
  trashCount_ = new QLabel(topBox_);
  deviceSize_ = new QLabel(topBox_);
  deleteAll_ = new QPushButton(QStringLiteral("清空全部"), topBox_);
  deleteAll_->setFlat(true);
  deleteAll_->setFont(KyFont::systemFont(14));
  deleteAll_->setStyleSheet("color: rgb(0,124,247); border: none;");
  // The index paths are collected at the click, so the button covers what the list holds then, not
  // what it held when built.
  QObject::connect(deleteAll_, &QPushButton::clicked, view_, [this] { deleteItems(cleanAllIndexPaths()); });
  row->addWidget(title);
  row->addSpacing(16);
  row->addWidget(trashCount_);
  row->addSpacing(8);
  row->addWidget(deviceSize_);
  row->addStretch(1);
  row->addWidget(deleteAll_);
  column->addWidget(topBox_);
  grid_ = new KyImageCollectionView(view_);
  setCollectionView(grid_);
  grid_->setAllowsMultipleSelection(true);
  grid_->setBackgroundColor(Qt::white);
  grid_->setPlaceholderText("没有最近删除的项目");
  column->addWidget(grid_, 1);
  grid_->registerItem("KyDeviceTrushImageCollectionViewItem", [] { return new KyDeviceTrushImageCollectionViewItem; });
  grid_->registerItem("KyDeviceTrushVideoCollectionViewItem", [] { return new KyDeviceTrushVideoCollectionViewItem; });
  auto geometry = std::make_shared<KyFixedColumnLayout>();
  answers_ = std::make_unique<TrashAnswers>();
  geometry->setDelegate(answers_.get());
  geometry->setHWScale(1.0);
  geometry->setHWdiff(25);
  geometry->setColumn(KySetting::sharedInstance().imageRowCount());
  // A plain pointer for later column changes; the grid receives the shared one below and is relied
  // on to keep the layout alive.
  geometry_ = geometry.get();
  grid_->setDataSource(this);
  grid_->setDelegate(this);
  grid_->setGridGeometry(geometry);
  grid_->setDraggingSourceOperationMask(1, true);
  grid_->setDraggingSourceOperationMask(1, false);
  // Each selection change updates the toolbar through the delegate and then posts the selection's
  // count and size.
  grid_->addSelectionObserver([this](const std::set<IndexPath>& selection) {
    if (delegate_) delegate_->updateToolbarState(!selection.empty());
    updateSelectedInfo();
  });
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(this, "Ky_UpdateRowItemCountNotification", nullptr, [this](const platform::Notification&) {
    // A hidden page skips the change of column count, so nothing is laid out or scrolled out of
    // sight.
    if (view_->isVisible()) updateItemSize(true);
  });
  center.addTargetObserver(this, kTrashFinishLoading, nullptr,
                           [this](const platform::Notification&) { loadTrashModels(); });
  config();
}

// Runs last in build, because loadTrashModels already needs the grid, the top box and the
// services.
void KyDeviceTrashController::config() {
  services_.rereadTrash();
  loadTrashModels();
}

// Anything that is not an image is answered with its video node, which may be null; callers check
// the result before using it.
std::shared_ptr<KyFileSystemItem> KyDeviceTrashController::fileNodeOf(const KyImageItemModel& model) {
  if (model.nodeType() == KyImageItemModel::kNodeTypeImage) return model.fileNode();
  return model.videoNode();
}

// Rebuilds the whole list from the trash. Each file takes one of three ways: overdue ones are
// collected for deletion, ones no longer on disk lose their stored record, and the rest become
// models for the grid.
void KyDeviceTrashController::loadTrashModels() {
  // Hidden while the list is being built, so the empty text does not show early; setCurrentImages
  // decides at the end.
  grid_->setPlaceholderHidden(true);
  const double now = services_.now();
  std::vector<std::string> purge;
  std::map<std::string, std::string> purgedKeys;  // path -> its stored record's key
  Models models;
  for (const auto& item : services_.trashItems()) {
    if (!item) continue;
    const double trashed = services_.trashTime(*item);
    const std::string key = item->iNodeIdentifier();
    if (KyTrashRules::shouldPurge(trashed, now)) {
      purge.push_back(item->fullPathText());
      // The key is noted now, because the record may be removed only when the deletion reports
      // back which files stayed.
      purgedKeys[item->fullPathText()] = key;
      continue;
    }
    std::error_code ec;
    // The file has vanished by some other way than this page, so its record is dropped at once.
    // The error_code form keeps a failing lookup from throwing.
    if (!std::filesystem::exists(item->fullPath(), ec)) {
      KyDatabaseManager::sharedDB().removeObjectForKey(key);
      continue;
    }
    std::shared_ptr<KyImageItemModel> model = KyImageItemModel::recordForNode(item);
    if (!model) continue;
    model->setDelegate({});
    models.push_back(model);
  }
  if (!purge.empty()) {
    KyLogInfo("purging %zu trashed files", purge.size());
    // The service is copied out so that the callback needs neither `this` nor a living page: the
    // purge may finish after the page has closed.
    auto reread = services_.rereadTrash;
    services_.deleteForever(purge, [purgedKeys, reread](const std::vector<std::string>& stayed) {
      removeRecordsOfGone(purgedKeys, stayed);
      if (reread) reread();
    });
  }
  setCurrentImages(models);
  grid_->reloadData();
  updateBoxSubViews();
}

// The one place that replaces the list, which keeps the placeholder in step: it shows exactly when
// the list is empty. Callers reload the grid themselves, since its index paths point into this
// list.
void KyDeviceTrashController::setCurrentImages(const Models& models) {
  currentImages_ = models;
  grid_->setPlaceholderHidden(!models.empty());
}

std::string KyDeviceTrashController::calculateLeftTimeStringWithModel(const std::shared_ptr<KyImageItemModel>& model) const {
  if (!model) return {};
  auto node = fileNodeOf(*model);
  // The time comes from the service at each call; a model without a node passes 0 as its trash
  // time.
  const double trashed = node ? services_.trashTime(*node) : 0;
  return KyTrashRules::leftTimeString(trashed, services_.now());
}

std::string KyDeviceTrashController::getSizeString() const {
  std::int64_t total = 0;
  // The size already held by the model is used where there is one, and fileSize() is asked only
  // for the others.
  for (const auto& m : currentImages_) total += m->size().value_or(m->fileSize());
  return KyTrashRules::sizeString(total);
}

void KyDeviceTrashController::updateBoxSubViews() {
  // With nothing in the list the whole bar disappears, including the button that empties the
  // trash.
  if (currentImages_.empty()) {
    topBox_->hide();
    return;
  }
  topBox_->show();
  trashCount_->setText(QString::fromStdString(KyTrashRules::countString(std::int64_t(currentImages_.size()))));
  deviceSize_->setText(QString::fromStdString(getSizeString()));
}

// Posts what is selected for other parts of the window. An empty selection is posted too, with
// count 0 and "0 bytes", so that listeners can clear what they show.
void KyDeviceTrashController::updateSelectedInfo() {
  Models selected;
  std::int64_t total = 0;
  for (const auto& p : grid_->selectionIndexPaths())
    if (auto m = getItemModel(p)) {
      selected.push_back(m);
      total += m->size().value_or(m->fileSize());
    }
  platform::NotificationCenter::UserInfo info;
  info["selected_images_count"] = std::int64_t(grid_->selectionIndexPaths().size());
  info["images_memory"] = byteCount(total);
  info["selected_type"] = std::string("image");
  info["seleced_itemArray"] = selected;
  // One model is named only when exactly one item is selected; with several, listeners get just
  // the array and the totals.
  if (grid_->selectionIndexPaths().size() == 1 && !selected.empty()) {
    selected.front()->setDelegate({});  // a trashed file is not renamed from the bar
    info["selected_image_model"] = selected.front();
  }
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, std::move(info));
}

void KyDeviceTrashController::updateItemSize(bool keepInView) {
  const auto columns = KySetting::sharedInstance().imageRowCount();
  geometry_->setColumn(columns);
  if (!keepInView) return;
  // Keeps the user's place when the columns change: the grid scrolls to the first selected item
  // or, with no selection, the first visible one. The set is ordered, so begin() is the lowest
  // index path.
  auto paths = grid_->selectionIndexPaths();
  if (paths.empty()) paths = grid_->indexPathsForVisibleItems();
  if (!paths.empty()) grid_->scrollToPoint(geometry_->scrollViewPositionForIndexPath(*paths.begin(), columns));
}

std::shared_ptr<KyImageItemModel> KyDeviceTrashController::getItemModel(IndexPath p) const {
  // The grid has one section. Paths outside the present list give null, which matters because a
  // path can outlive the list it was taken from.
  if (p.section != 0 || p.item < 0 || p.item >= int(currentImages_.size())) return nullptr;
  return currentImages_[p.item];
}

// Moves each file back on its own, so one failure does not stop the rest. The list is not edited
// here: restored files drop out when loadTrashModels next runs.
void KyDeviceTrashController::recoverItems(const std::set<IndexPath>& paths) {
  std::vector<std::string> stayed;  // where each file that stayed in the trash belongs (its name when unknown)
  for (const auto& p : paths) {
    auto m = getItemModel(p);
    auto node = m ? fileNodeOf(*m) : nullptr;
    if (!node) continue;
    const auto from = node->trashFromFolder();
    // A taken place (or a failed move) leaves the file in the trash, never over another file.
    if (!node->recover(KyFileSystemItem::kRecoverIntoFreePlace)) stayed.push_back(from ? *from : m->fileName());
  }
  services_.rereadTrash();
  updateBoxSubViews();
  grid_->reloadData();
  if (!stayed.empty()) showRecoverFailures(stayed);
}

// Names at most ten files and counts the rest: for 13 the text lists ten and its last line speaks
// of 3 more. The numbers are put in after translation, and a translation without %ld is left as it
// is.
std::string KyDeviceTrashController::recoverFailureMessage(const std::vector<std::string>& stayed) {
  constexpr std::size_t kListed = 10;
  std::string message = KyAlert::localized("%ld 项未能放回原处（原位置已有同名文件或无法写入），它们仍在废纸篓中：");
  if (auto at = message.find("%ld"); at != std::string::npos) message.replace(at, 3, std::to_string(stayed.size()));
  for (std::size_t i = 0; i < stayed.size() && i < kListed; ++i) message += "\n" + stayed[i];
  if (stayed.size() > kListed) {
    std::string more = KyAlert::localized("……以及另外 %ld 项");
    if (auto at = more.find("%ld"); at != std::string::npos)
      more.replace(at, 3, std::to_string(stayed.size() - kListed));
    message += "\n" + more;
  }
  return message;
}

void KyDeviceTrashController::showRecoverFailures(const std::vector<std::string>& stayed) {
  KyLogInfo("%zu item(s) stayed in the trash: their former place is taken or cannot be written", stayed.size());
  KyAlert::alertWithWindow(view_ ? view_->window() : nullptr, KyAlert::kInformational, recoverFailureMessage(stayed),
                           {}, {KyAlert::localized("我知道了")}, nullptr);
}

std::set<IndexPath> KyDeviceTrashController::cleanAllIndexPaths() const {
  std::set<IndexPath> all;
  for (int i = 0; i < int(currentImages_.size()); ++i) all.insert({0, i});
  return all;
}

void KyDeviceTrashController::deleteItems(const std::set<IndexPath>& paths) {
  if (paths.empty()) return;
  // The models are kept instead of the index paths, because the list may change while the prompt
  // is open and a path could then mean another file.
  Models chosen;
  for (const auto& p : paths)
    if (auto m = getItemModel(p)) chosen.push_back(m);
  // The prompt may stay open longer than the page lives, so the block holds the page weakly.
  std::weak_ptr<KyDeviceTrashController> weak = weakSelf();
  services_.deletePrompt(view_, long(paths.size()), [weak, chosen] {
    // On a global queue: the file work and the store; the page's list and views on the main queue.
    std::vector<std::string> paths;
    std::map<std::string, std::string> keys;  // path -> its stored record's key, removed once the file has gone
    Models gone;
    for (const auto& m : chosen) {
      auto image = m->fileNode();
      if (image && image->isPhotoLibraryFile()) continue;  // never deleted from here
      // This exact string is both what is sent for deletion and the key in `keys`; the paths
      // reported as stayed are matched against it.
      paths.push_back(m->filePath().string());
      if (auto id = m->getIdentifier()) keys[paths.back()] = *id;
      gone.push_back(m);
    }
    // Nothing is left when the whole choice came from the photo library; the list then stays as it
    // was.
    if (paths.empty()) return;
    platform::DispatchQueue::main().async([weak, gone, paths, keys] {
      // If the page has closed by now, the block ends here and no file is deleted.
      auto self = weak.lock();
      if (!self) return;
      Models kept;
      // Models are compared by pointer, not by path. Photo library files are not in `gone`, so
      // they remain in the grid.
      for (const auto& m : self->currentImages_)
        if (std::find(gone.begin(), gone.end(), m) == gone.end()) kept.push_back(m);
      // List, top bar, grid and selection info are brought up to date before the deletion starts,
      // so the user does not wait for the disk. A file that could not be deleted comes back with
      // the next load.
      self->setCurrentImages(kept);
      self->updateBoxSubViews();
      self->grid_->reloadData();
      self->updateSelectedInfo();
      self->services_.deleteForever(paths, [keys](const std::vector<std::string>& stayed) {
        // The callback holds only the keys, so the records are tidied up even if the page is gone
        // by then.
        removeRecordsOfGone(keys, stayed);
        platform::DispatchQueue::main().async(
            [] { platform::NotificationCenter::defaultCenter().post(kTrashFileChanged); });
      });
    });
  });
}

void KyDeviceTrashController::copyItems(const std::set<IndexPath>& paths) {
  std::vector<std::filesystem::path> urls;
  // Paths that no longer resolve and models without a file path are skipped without a message.
  for (const auto& p : paths)
    if (auto m = getItemModel(p); m && !m->filePath().empty()) urls.push_back(m->filePath());
  // The copy itself happens inside the argument of this log call; taking the line out would also
  // take out the copying.
  KyLogDebug("%s", KyImageUtilUI::copyImagesWithURLS(urls) ? "paste was successful" : "paste was error");
}

void KyDeviceTrashController::copySelectionIndexPathsItems() { copyItems(grid_->selectionIndexPaths()); }

void KyDeviceTrashController::displayItem(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return;
  // The whole list goes along with the opened file, as its neighbours in the grid.
  model->openFileWithModels(currentImages_);
  updateSelectedInfo();
}

void KyDeviceTrashController::showGetInfo(const std::shared_ptr<KyImageItemModel>& model) {
  if (model) KyFileManagerService::showProperties({model->filePath()});
}

void KyDeviceTrashController::selectAllImages() { grid_->selectAll(); }
void KyDeviceTrashController::deleteSelectedImages() {
  deleteItems(grid_->selectionIndexPaths());
  // Posts the state as it is now. A confirmed deletion finishes later on the main queue and posts
  // the selection again.
  updateSelectedInfo();
}
void KyDeviceTrashController::showQuickLookView() { grid_->showQuickLook(); }

platform::CollectionViewItem* KyDeviceTrashController::itemForIndexPath(platform::CollectionView& view, IndexPath p) {
  auto m = getItemModel(p);
  // Only a video gets the video item; an image, or a path without a model, gets the plain one.
  // Both identifiers must match those registered in build.
  const bool video = m && m->nodeType() == KyImageItemModel::kNodeTypeVideo;
  auto* item = view.makeItem(video ? "KyDeviceTrushVideoCollectionViewItem" : "KyDeviceTrushImageCollectionViewItem", p);
  if (auto* trash = dynamic_cast<KyLocalTrashCollectionViewItem*>(item)) {
    // Page, delegate and collection view are set before the picture, and on every request, as a
    // reused item is treated just like a new one.
    trash->setPage(this);
    trash->setDelegate(this);
    trash->setCollectionView(&view);
    if (m) m->setDelegate({});
    trash->setImageWithImageModel(m);
    trash->setTimeString(calculateLeftTimeStringWithModel(m));
  }
  return item;
}

void KyDeviceTrashController::willDisplayItem(platform::CollectionView& view, platform::CollectionViewItem& item,
                                              IndexPath p) {
  // A reused item still carries the selection of its former file, so the state is taken from the
  // grid each time it appears.
  item.setSelected(view.selectionIndexPaths().count(p) > 0);
}

void KyDeviceTrashController::didEndDisplayingItem(platform::CollectionView&, platform::CollectionViewItem& item,
                                                   IndexPath) {
  // Lets go of the model and picture as soon as the item scrolls out, without waiting for its
  // reuse.
  if (auto* trash = dynamic_cast<KyLocalTrashCollectionViewItem*>(&item)) trash->setImageWithImageModel(nullptr);
}

void KyDeviceTrashController::didSelectItems(platform::CollectionView&, const std::set<IndexPath>&) {
  updateSelectedInfo();
}

void KyDeviceTrashController::didDeselectItems(platform::CollectionView& view, const std::set<IndexPath>&) {
  updateSelectedInfo();
  // Posted only when the last selected item has been given up, not at every deselection.
  if (view.selectionIndexPaths().empty())
    platform::NotificationCenter::defaultCenter().post("Ky_MaskTreeViewFirstResponderNotification");
}

void KyDeviceTrashController::didDoubleClickItem(platform::CollectionView& view, IndexPath p) {
  // The selection is reduced to this item first, so the info posted by displayItem names just the
  // file being opened.
  view.setSelectionIndexPaths({p});
  displayItem(getItemModel(p));
}

std::optional<platform::PasteboardItem> KyDeviceTrashController::pasteboardItem(platform::CollectionView&, IndexPath p) {
  // A dragged item travels as a file URL; without a path it offers nothing to drag.
  auto path = itemFilePathForIndexPath(p);
  if (!path) return std::nullopt;
  return platform::PasteboardItem::fileUrl(*path);
}

QMenu* KyDeviceTrashController::menuForItem(platform::CollectionView&, IndexPath p) {
  // The menu belongs to the item on screen, so a path with no item of this kind behind it gets
  // none.
  auto* item = dynamic_cast<KyLocalTrashCollectionViewItem*>(grid_->itemAtIndexPath(p));
  return item ? item->menu() : nullptr;
}

std::optional<std::string> KyDeviceTrashController::itemFilePathForIndexPath(IndexPath p) {
  auto m = getItemModel(p);
  if (!m || m->filePath().empty()) return std::nullopt;
  return m->filePath().string();
}

std::optional<KyCollectionItemInfo> KyDeviceTrashController::itemModelForIndexPath(IndexPath p) {
  auto m = getItemModel(p);
  if (!m) return std::nullopt;
  return KyCollectionItemInfo{int(m->nodeType()), m->filePath().string()};
}
