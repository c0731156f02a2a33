/*
 * Drives the duplicates page with two numbers: the state picks the views of the scan phase, the
 * mode switches between the outline and the photo list. A click reaches a method here through a
 * block or delegate call, which passes the work to the task; the task answers through its delegate
 * methods, and those update the views. After a deletion the outline is emptied and allFolders is
 * asked for, so that the task's reports fill it again and bring the page back to state 2.
 * Callbacks that may come late hold a weak pointer and check both page and task before they act.
 */
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsViewController.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FindDuplicatedFiles/FindDuplicatedFileManager.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsLogic.h"
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsStepViews.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KyNotDeletedAlert.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// The header keeps this height at any window size and layout gives the remainder to the bottom
// area, so a page 600 high leaves 510.
constexpr int kHeaderHeight = 90;

// Already on the main queue the block runs before this returns, so the caller sees its effect at
// once; from another queue it is passed on and runs later.
void onMain(std::function<void()> block) {
  if (platform::DispatchQueue::isMainQueueCurrent())
    block();
  else
    platform::DispatchQueue::main().async(std::move(block));
}

// Lays the page out whenever its view changes size.
class ResizeWatch : public QObject {
 public:
  // The parent owns the filter. Given the watched view as parent, it is deleted with that view and
  // needs no removal of its own.
  ResizeWatch(QObject* parent, std::function<void()> f) : QObject(parent), f_(std::move(f)) {}
  // Show counts as well as Resize, because Qt may hold back the resize event of a hidden widget
  // until it is shown. Returning false lets the view handle the event itself.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show) f_();
    return false;
  }

 private:
  std::function<void()> f_;
};

}  // namespace

std::shared_ptr<KyFindDuplicationsViewController> KyFindDuplicationsViewController::initWithParentView(QWidget* parent,
                                                                                                       Hooks hooks) {
  // Construction and load are separate steps: load needs weak_from_this, which yields an empty
  // pointer until a shared_ptr owns the object.
  std::shared_ptr<KyFindDuplicationsViewController> page(
      new KyFindDuplicationsViewController(parent, std::nullopt, std::move(hooks)));
  page->load();
  return page;
}

// Passing a path, whatever its text, makes a folder page, since the code tests whether the
// optional holds a value and not what it contains.
std::shared_ptr<KyFindDuplicationsViewController> KyFindDuplicationsViewController::initWithParentView(
    QWidget* parent, std::string searchPath, Hooks hooks) {
  std::shared_ptr<KyFindDuplicationsViewController> page(
      new KyFindDuplicationsViewController(parent, std::move(searchPath), std::move(hooks)));
  page->load();
  return page;
}

// Members are initialised in the order the class declares them. bg_, header_ and bottom_ take
// view_ as their parent, so view_ must stay declared ahead of them.
KyFindDuplicationsViewController::KyFindDuplicationsViewController(QWidget* parent,
                                                                   std::optional<std::string> searchPath, Hooks hooks)
    : hooks_(std::move(hooks)),
      searchPath_(std::move(searchPath)),
      view_(new QWidget(parent)),
      bg_(new QWidget(view_)),
      header_(new QWidget(view_)),
      bottom_(new QWidget(view_)),
      line_(nullptr),
      hud_(nullptr) {
  view_->setObjectName("KyFindDuplicationsViewController");
  if (parent) view_->setGeometry(parent->rect());
  // The hooks given a default here can be called without a test. setSizeControlHidden gets none,
  // so each use of it checks first.
  if (!hooks_.alert)
    hooks_.alert = [](QWidget* owner, const std::string& message, std::function<void(int)> answer) {
      // The delete label must stay first: the deletion flows take kFirstButton as consent and any
      // other response as a refusal.
      KyAlert::alertWithWindow(owner ? owner->window() : nullptr, message, {"删除", "取消"},
                               [answer](const KyAlertSheet&, int response) { answer(response); });
    };
  if (!hooks_.deletePrompt)
    hooks_.deletePrompt = [](QWidget* owner, long count, std::function<void()> confirmed) {
      KyAlert::showKyDeletePromptAlert(owner, count, std::move(confirmed));
    };
  if (!hooks_.toast)
    hooks_.toast = [](const std::string& text, QWidget* owner) {
      KyToastCustomView::kyToastView().showToastWithTitle(text, owner);
    };
  if (!hooks_.openViewer)
    hooks_.openViewer = [](const std::shared_ptr<KyFileSystemItem>& item, const FileList& items) {
      // Records are made off the main thread; the viewer opens on it.
      platform::DispatchQueue::global().async([item, items] {
        // Yields null for a null item or one that is no KyFSImageItem, so such files drop out of
        // the list handed to the viewer.
        auto modelOf = [](const std::shared_ptr<KyFileSystemItem>& f) -> std::shared_ptr<KyImageItemModel> {
          auto image = std::dynamic_pointer_cast<KyFSImageItem>(f);
          return image ? std::make_shared<KyImageItemModel>(image) : nullptr;
        };
        auto model = modelOf(item);
        KyWindowOpeners::Records models;
        for (const auto& f : items)
          if (auto m = modelOf(f)) models.push_back(m);
        // Without a record for the chosen item nothing opens, even if others in the list have one.
        if (!model) return;
        platform::DispatchQueue::main().async([model, models] {
          // The opener is looked up at the moment of opening, and when none is set the request
          // ends here.
          if (const auto& open = KyWindowOpeners::shared().openViewer) open(model, false, models);
        });
      });
    };
}

KyFindDuplicationsViewController::~KyFindDuplicationsViewController() {
  // The theme manager and the notification centre were given this object as their key, so both
  // must drop it before it goes.
  KyThemeManager::sharedInstance().removeDelegate(this);
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (hooks_.setSizeControlHidden) hooks_.setSizeControlHidden(false);
  if (task_ && task_->delegate().get() == this) task_->setDelegate({});
  // The two owned controllers go while the widgets they were built on still exist; deleting view_
  // then takes header_, bottom_ and its other children along. As view_ is itself a child of the
  // parent widget, the page has to be destroyed before that parent.
  photoList_.reset();
  result_.reset();
  delete view_;
}

// The order matters: child views first, then the blocks and delegates that reach them, then the
// first state, and a folder page's scan last, because start uses progress_ and result_.
void KyFindDuplicationsViewController::load() {
  bg_->setObjectName("fdBackground");
  bg_->setAttribute(Qt::WA_StyledBackground);
  bg_->lower();
  header_->setObjectName("HeaderContentView");
  bottom_->setObjectName("BottomContentView");
  // The blocks below are stored in the page's own children and in shared centres. A strong pointer
  // in them would keep the page alive, and its destructor would not run.
  std::weak_ptr<KyFindDuplicationsViewController> weak = weakSelf();
  // result_ is still null here, so this first call colours the background alone.
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(this, [weak](bool dark) {
    if (auto self = weak.lock()) self->themeChanged(dark);
  });

  line_ = new QWidget(header_);
  line_->setAttribute(Qt::WA_StyledBackground);
  line_->setStyleSheet("background: rgba(0,0,0,77);");

  start_ = new KyFindDuplicationsStartViewController(view_);
  photoList_ = std::make_unique<KyFDPhotoListViewController>(view_);
  complete_ = new KyFindDuplicationsCompleteViewController(header_);
  progress_ = new KyFindDuplicationsProgressViewController(header_);
  // Later siblings stack above earlier ones, and complete_ and progress_ fill the whole header, so
  // without this they could cover the line.
  line_->raise();
  animation_ = new KyFindDuplicationsAnimationViewController(bottom_);
  clear_ = new KyFindDuplicationsResultAnimationViewController(bottom_);
  titleRow_ = new KyDuplicationTitleViewController(bottom_);
  result_ = std::make_unique<KyFindDuplicationsResultViewController>(bottom_);

  // Its parent is view_ and not one of the two areas, so it can still appear while the photo list
  // is open and both areas are hidden.
  hud_ = new QLabel(QStringLiteral("删除中"), view_);
  hud_->setObjectName("fdHud");
  hud_->setAlignment(Qt::AlignCenter);
  hud_->setFixedSize(120, 80);
  hud_->setStyleSheet("background: rgba(0,0,0,170); color: white; border-radius: 10px;");
  hud_->hide();

  photoList_->view()->hide();
  photoList_->setDelegate(this);
  result_->setDelegate(this);

  start_->startButtonClickedBlock = [weak] {
    if (auto self = weak.lock()) self->start();
  };
  complete_->reScanButtonClickedBlock = [weak] {
    if (auto self = weak.lock()) self->start();
  };
  progress_->cancelButtonClickedBlock = [weak](QPushButton* button) {
    // Disabled at once so that a second click cannot ask again while the task winds down; setTask
    // enables it for the next scan.
    if (button) button->setEnabled(false);
    auto self = weak.lock();
    if (self && self->task_) self->task_->cancel([] {});
  };
  view_->installEventFilter(new ResizeWatch(view_, [weak] {
    if (auto self = weak.lock()) self->layout();
  }));

  // A folder page scans on its own; the library page shows the library task in whatever phase it is.
  if (!searchPath_) {
    // The ended phases are tested before the started one, since a task that has ended may still
    // count as started. No task at all shows the start step, like a task not yet begun.
    task_ = FindDuplicatedFileManager::sharedInstance().task();
    if (task_ && (task_->completed() || task_->canceled()))
      setState(2);
    else if (task_ && task_->started())
      setState(1);
    else
      setState(0);
    // A task has one delegate, so from here its reports come to this page in place of an earlier
    // one.
    if (task_) task_->setDelegate(weak);
  } else {
    setState(0);
  }
  // Written directly, because setMode would also set the visibility of header and bottom and could
  // undo what setState has just chosen.
  mode_ = 0;
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, Ky_NOTIF_DELETE_FILES_FROM_PREVIEW_WINDOWS_TOOLBAR, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->reloadPhotoList();
      });
  layout();
  if (searchPath_) {
    // A folder page has a back button from the beginning; in mode 0 it leads out through
    // backBlock_.
    updateToolbarTitle(true);
    start();
  }
}

// Needs the child views to exist, which holds because load installs the resize filter after making
// them. At 900 by 600 the bottom area is 900 by 510, the title row 840 by 30, and the outline
// starts 40 down with a height of 470. The lower limit of 0 keeps a very small window from
// producing negative sizes.
void KyFindDuplicationsViewController::layout() {
  const QRect all = view_->rect();
  bg_->setGeometry(all);
  start_->setGeometry(all);
  photoList_->view()->setGeometry(all);
  header_->setGeometry(0, 0, all.width(), kHeaderHeight);
  bottom_->setGeometry(0, kHeaderHeight, all.width(), std::max(0, all.height() - kHeaderHeight));
  progress_->setGeometry(header_->rect());
  complete_->setGeometry(header_->rect());
  line_->setGeometry(30, header_->height() - 1, std::max(0, header_->width() - 60), 1);
  animation_->setGeometry(bottom_->rect());
  clear_->setGeometry(bottom_->rect());
  titleRow_->setGeometry(30, 0, std::max(0, bottom_->width() - 60), 30);
  result_->view()->setGeometry(0, 40, bottom_->width(), std::max(0, bottom_->height() - 40));
  // Centres the fixed 120 by 80 label: at 900 by 600 its corner lands at 390, 260. The raise keeps
  // it above siblings that were raised since.
  hud_->move(all.width() / 2 - hud_->width() / 2, all.height() / 2 - hud_->height() / 2);
  hud_->raise();
}

void KyFindDuplicationsViewController::themeChanged(bool dark) {
  bg_->setStyleSheet(dark ? "background: rgb(17,17,17);" : "background: white;");
  // The guard is needed for the call load makes before the result controller exists.
  if (result_) result_->themeChanged(dark);
}

void KyFindDuplicationsViewController::viewDidAppear() {
  if (hooks_.setSizeControlHidden) hooks_.setSizeControlHidden(true);
}

void KyFindDuplicationsViewController::postCount(const std::string& count) {
  // Node 114 counts the library's duplicates: a folder's scan leaves it alone.
  if (searchPath_) return;
  // The count travels as text, so an observer has to read the "count" entry as a std::string.
  platform::NotificationCenter::defaultCenter().post(Ky_OnFindDupsCountChangeNotification, nullptr,
                                                     {{"count", count}});
}

// ---- scan ----

void KyFindDuplicationsViewController::start() {
  // Resets the published count at once; the new figure follows from dupsCountChanged or finish.
  postCount("0");
  // A folder page leaves the library task alone; each page forgets the task it drops.
  if (task_) {
    // Detaching comes before cancelling. Otherwise the old task's closing report could reach
    // finish and put the page in state 2 while the new scan runs.
    if (task_->delegate().get() == this) task_->setDelegate({});
    task_->cancel();
  }
  setState(1);
  result_->cleanDataSource();
  result_->reloadData();
  std::shared_ptr<FindDuplicatedTask> task;
  if (searchPath_)
    task = FindDuplicatedTask::initWithSearchPath(*searchPath_, hooks_.taskEnvironment);
  else
    task = FindDuplicatedFileManager::sharedInstance().startTask({}, hooks_.taskEnvironment);
  // The task is stored and told its delegate before it is resumed, so its first report finds both
  // in place.
  setTask(task);
  task->setDelegate(weakSelf());
  task->resume();
}

void KyFindDuplicationsViewController::setTask(std::shared_ptr<FindDuplicatedTask> task) {
  task_ = std::move(task);
  // Makes up for the cancel click that disabled the button during an earlier scan.
  progress_->cancelButton()->setEnabled(true);
}

// State 0 is the start step, 1 a task at work, 2 the result, and 3 a deletion after which the
// outline has yet to be computed again. A view whose entry in the table is empty keeps its present
// visibility.
void KyFindDuplicationsViewController::setState(std::int64_t state) {
  state_ = state;
  const auto v = KyFDLogic::viewsForState(state);
  auto apply = [](QWidget* w, const std::optional<bool>& shown) {
    if (w && shown) w->setVisible(*shown);
  };
  // The areas are parents of most step views: a child set visible inside a hidden area appears on
  // screen once the area is shown.
  if (v.areas) hideHeaderAndBottomView(!*v.areas);
  apply(start_, v.start);
  apply(progress_, v.progress);
  apply(animation_, v.scanAnimation);
  apply(complete_, v.completion);
  apply(titleRow_, v.titleRow);
  apply(result_->view(), v.outline);
  apply(clear_, v.emptyAnimation);
}

// Mode 0 is the outline, mode 1 the photo list. The number is stored before the lookup, so a mode
// the table has no entry for is kept while the views stay as they are.
void KyFindDuplicationsViewController::setMode(std::int64_t mode) {
  mode_ = mode;
  const auto v = KyFDLogic::viewsForMode(mode, searchPath_.has_value());
  if (!v) return;
  hideHeaderAndBottomView(!v->areas);
  photoList_->view()->setVisible(v->photoList);
  // The list shares view_ with the other page views and must be brought above them.
  if (v->photoList) photoList_->view()->raise();
  if (hooks_.setSizeControlHidden) hooks_.setSizeControlHidden(!v->sizeControl);
  updateToolbarTitle(v->backButton);
}

void KyFindDuplicationsViewController::hideHeaderAndBottomView(bool hidden) {
  header_->setVisible(!hidden);
  bottom_->setVisible(!hidden);
}

// Called when a scan ends, so that the next one does not open with the last figures.
void KyFindDuplicationsViewController::resetTitles() {
  progress_->progressView()->setProgress(0);
  progress_->progressLabel()->setText(QStringLiteral("正在扫描图库照片第 0-0张"));
}

void KyFindDuplicationsViewController::updateToolbarTitle(bool hasBackButton) {
  std::weak_ptr<KyFindDuplicationsViewController> weak = weakSelf();
  onMain([weak, hasBackButton] {
    auto self = weak.lock();
    if (!self) return;
    auto title = std::make_shared<KyToolbarTitle>();
    title->hasBackButton = hasBackButton;
    title->delegate = std::static_pointer_cast<KyToolbarTitleDelegate>(self);
    // The title is passed on as a void pointer; a receiver must cast it back to KyToolbarTitle.
    platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification,
                                                       std::static_pointer_cast<void>(title));
  });
}

// In the photo list, back goes through the list's own handler, which empties it and reports to
// pVCBackButtonClicked. Otherwise backBlock_ runs, if set. The answer is true in either case.
bool KyFindDuplicationsViewController::onGoBack() {
  if (mode_ == 1) {
    photoList_->backClicked();
    return true;
  }
  if (backBlock_) onMain(backBlock_);
  return true;
}

void KyFindDuplicationsViewController::progress(const FDProgress& p, const std::string& msg) {
  progress_->progressView()->setProgress(KyFDLogic::progressPercent(p));
  progress_->progressLabel()->setText(QString::fromStdString(msg));
  progress_->titleLabel()->setText(QString::fromStdString(KyFDLogic::progressTitle(p)));
  // Setting the text does not resize a label that no layout manages, so a longer title needs this
  // to fit.
  progress_->titleLabel()->adjustSize();
}

// The folders passed in decide whether the outline is shown; its rows come from the result
// controller's own data source.
void KyFindDuplicationsViewController::reload(const FolderList& folders) {
  if (!folders.empty()) {
    setState(1);
    // Has to follow setState, which sets the animation's visibility for state 1.
    animation_->hide();
    result_->view()->show();
  }
  result_->reloadData();
}

void KyFindDuplicationsViewController::complete(const FolderList& folders) {
  animation_->hide();
  result_->view()->show();
  titleRow_->show();
  // Read before the batch is added: the first batch expands the first row, a later one expands
  // nothing.
  const bool wasEmpty = result_->dataSource().empty();
  result_->addArrayWithArray(folders);
  result_->reloadData();
  if (wasEmpty) result_->expandFirstItem();
}

void KyFindDuplicationsViewController::finish(const std::optional<FolderList>& folders, bool cancel) {
  // No list and an empty list are treated alike, as a scan without findings.
  const FolderList list = folders.value_or(FolderList{});
  // Rows the task collected again (after a deletion elsewhere) replace the shown ones.
  if (result_->dataSource() != list) {
    result_->resetArrayWithArray(list);
    std::weak_ptr<KyFindDuplicationsViewController> weak = weakSelf();
    // The redraw waits for a later turn of the main queue, after the final state is set. Code that
    // sees state 2 may therefore still find the old rows.
    platform::DispatchQueue::main().async([weak] {
      if (auto self = weak.lock()) {
        self->result_->reloadData();
        self->result_->expandFirstItem();
      }
    });
  }
  resetTitles();
  const std::int64_t findings = KyFDLogic::findingsCount(list);
  setState(2);
  const std::int64_t dups = task_ ? task_->dupsCount() : 0, size = task_ ? task_->dupsSize() : 0;
  complete_->setTitleString(KyFDLogic::completionTitle(findings, dups, size, task_ ? task_->spareSize() : 0, cancel));
  if (findings > 0) {
    postCount(std::to_string(dups));
  } else {
    // Comes after setState(2) and overrides it: with no findings the empty animation takes the
    // outline's place.
    clear_->show();
    result_->view()->hide();
  }
}

void KyFindDuplicationsViewController::dupsCountChanged(std::int64_t count) { postCount(std::to_string(count)); }

void KyFindDuplicationsViewController::photoDeleted(const FileList&) {
  // State 3 makes the way back from the photo list compute the outline again.
  if (mode_ == 1) setState(3);
}

// ---- flows ----

void KyFindDuplicationsViewController::refuse() { hooks_.toast("计算过程中无法操作", view_); }

void KyFindDuplicationsViewController::showHud(bool shown) {
  hud_->setVisible(shown);
  if (shown) hud_->raise();
}

void KyFindDuplicationsViewController::tellNotMoved(const FileList& notMoved) {
  // Lets callers pass the list on without testing it: when everything was moved, no alert appears.
  if (notMoved.empty()) return;
  // The number counts null entries too, though they give no name, so it can exceed the number of
  // names listed.
  const std::string message = std::to_string(notMoved.size()) +
                              " 张照片没有删除：文件在扫描后有改动、它的副本已不在，或文件无法移动。请重新扫描后再试。";
  std::vector<std::string> names;
  for (const auto& file : notMoved)
    if (file) names.push_back(file->fullPath().filename().string());
  KyNotDeletedAlert::show(view_->window(), message, names);
}

void KyFindDuplicationsViewController::didselectRowWithFolderRelate(const FDRelateModel& relate) {
  if (KyFDLogic::refusesRowClick(state_)) {
    refuse();
    return;
  }
  // The list opens at once and is filled when the task answers.
  setMode(1);
  std::weak_ptr<KyFindDuplicationsViewController> weak = weakSelf();
  if (!task_) return;
  task_->relateFiles(relate, [weak](std::shared_ptr<FDFolderModel> result) {
    auto self = weak.lock();
    if (!self) return;
    self->photoList_->setDataSource(result);
    self->photoList_->reloadDatas();
  });
}

void KyFindDuplicationsViewController::pVCBackButtonClicked() {
  setMode(0);
  // State 3 means files were deleted, so the outline is out of date. Moving to state 1 also makes
  // a repeated back report harmless: the second finds 1 and asks for nothing.
  if (state_ == 3) {
    setState(1);
    result_->cleanDataSource();
    // The block is empty because the page takes the folders from the task's delegate reports.
    if (task_) task_->allFolders([](const FolderList&) {});
  }
}

void KyFindDuplicationsViewController::pvcPreviewPhotoModelWithModel(const std::shared_ptr<KyFileSystemItem>& item,
                                                                     const FileList& models) {
  if (item) hooks_.openViewer(item, models);
}

void KyFindDuplicationsViewController::pvCDeleteAllWithModel(const FDRelateModel& relate) {
  if (KyFDLogic::refusesPhotoListDeletion(state_)) {
    refuse();
    return;
  }
  std::weak_ptr<KyFindDuplicationsViewController> weak = weakSelf();
  // The answer may come much later, so page and task are looked up again instead of being
  // captured.
  hooks_.alert(view_, KyFDLogic::deleteAllMessage(relate, searchPath_.has_value()), [weak, relate](int response) {
    auto self = weak.lock();
    if (!self || response != KyAlert::kFirstButton || !self->task_) return;
    self->setState(3);
    self->showHud(true);
    self->task_->deleteRelateFolder(relate, [weak](const FileList& notMoved) {
      auto self = weak.lock();
      if (!self) return;
      self->showHud(false);
      // The mode goes first, as it shows the areas again, and the state then picks the step views
      // inside them.
      self->setMode(0);
      self->setState(1);
      self->result_->cleanDataSource();
      if (self->task_) self->task_->allFolders([](const FolderList&) {});
      self->tellNotMoved(notMoved);
    });
  });
}

// Like the photo list's delete-all, but it starts from the outline, so there is no mode to leave,
// and it follows a refusal rule of its own.
void KyFindDuplicationsViewController::deleteFolderWithFolderRelate(const FDRelateModel& relate) {
  if (KyFDLogic::refusesFolderDeletion(state_)) {
    refuse();
    return;
  }
  std::weak_ptr<KyFindDuplicationsViewController> weak = weakSelf();
  hooks_.alert(view_, KyFDLogic::deleteFolderMessage(relate, searchPath_.has_value()), [weak, relate](int response) {
    auto self = weak.lock();
    if (!self || response != KyAlert::kFirstButton || !self->task_) return;
    self->showHud(true);
    self->setState(3);
    self->task_->deleteRelateFolder(relate, [weak](const FileList& notMoved) {
      auto self = weak.lock();
      if (!self) return;
      self->showHud(false);
      self->setState(1);
      self->result_->cleanDataSource();
      if (self->task_) self->task_->allFolders([](const FolderList&) {});
      self->tellNotMoved(notMoved);
    });
  });
}

void KyFindDuplicationsViewController::pvCDeleteItemsWithModel(const FDRelateModel& relate, const FileList& items) {
  if (KyFDLogic::refusesPhotoListDeletion(state_)) {
    refuse();
    return;
  }
  std::weak_ptr<KyFindDuplicationsViewController> weak = weakSelf();
  hooks_.deletePrompt(view_, static_cast<long>(items.size()), [weak, relate, items] {
    // The prompt may confirm at once or later; the deletion is brought to the main thread either
    // way.
    onMain([weak, relate, items] {
      auto self = weak.lock();
      if (!self || !self->task_) return;
      self->setState(3);
      self->showHud(true);
      self->task_->deleteRelateFiles(relate, items, [weak, relate](const FileList& notMoved) {
        auto self = weak.lock();
        if (!self || !self->task_) return;
        // Asks for the same relation again so that the list shows what remains. The page stays in
        // state 3, which leaves the outline's update until the user goes back.
        self->task_->relateFiles(relate, [weak, notMoved](std::shared_ptr<FDFolderModel> result) {
          auto self = weak.lock();
          if (!self) return;
          self->showHud(false);
          self->photoList_->setDataSource(result);
          self->photoList_->reloadDatas();
          // Must follow the reload, because the earlier selection may refer to photos that are
          // gone.
          self->photoList_->updateSelectedInfo();
          self->tellNotMoved(notMoved);
        });
      });
    });
  });
}

// Recovers the relation from the model on display. With no list loaded, no task or no relation to
// be found, nothing happens.
void KyFindDuplicationsViewController::reloadPhotoList() {
  auto source = photoList_->dataSource();
  if (!source || !task_) return;
  auto relate = KyFDLogic::relationOf(source.get());
  if (!relate) return;
  std::weak_ptr<KyFindDuplicationsViewController> weak = weakSelf();
  task_->relateFiles(*relate, [weak](std::shared_ptr<FDFolderModel> result) {
    auto self = weak.lock();
    if (!self) return;
    self->photoList_->setDataSource(result);
    self->photoList_->reloadDatas();
  });
}

void KyFindDuplicationsViewController::deleteSelectedImages() {
  if (KyFDLogic::refusesPhotoListDeletion(state_)) {
    refuse();
    return;
  }
  // The list gathers the selected photos and calls back pvCDeleteItemsWithModel, which tests the
  // state once more and then asks the user.
  photoList_->deleteSelectItems();
}

// Cells are selected, not photos: a folded group brings its shown photos and its more cell.
void KyFindDuplicationsViewController::selectAllImages() { photoList_->collectionView()->selectAll(); }

void KyFindDuplicationsViewController::showQuickLookView() { photoList_->showQuickLook(); }
