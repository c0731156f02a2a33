#pragma once
// The duplicates page: finds byte-identical images and shows what was found. The library page (no search path)
// works on the duplicate finder manager's whole-library task, which outlives the page; a folder page (the sidebar's
// find-duplicates command) scans the images below its folder with a task of its own, as soon as it is made, and
// neither attaches to nor cancels the library task.
//
// It shows the phases of a scan through its step views, the folders with duplicates in the result outline and the
// photos of a chosen row in the photo list; it confirms deletions, lets its task move the files (the library page
// into the application's trash, a folder page to the desktop Trash) and refreshes from the task. A move that left
// files in place is told with an alert.
//
// Main thread only. The task's reports arrive on the main thread; blocks handed out hold the page weakly.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/Components/FindDuplicatedFiles/Task/FindDuplicatedTask.h"
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFDPhotoListViewController.h"
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsResultViewController.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"

class KyDuplicationTitleViewController;
class KyFindDuplicationsAnimationViewController;
class KyFindDuplicationsCompleteViewController;
class KyFindDuplicationsProgressViewController;
class KyFindDuplicationsResultAnimationViewController;
class KyFindDuplicationsStartViewController;
class QLabel;

inline constexpr const char* Ky_NOTIF_DELETE_FILES_FROM_PREVIEW_WINDOWS_TOOLBAR =
    "Ky_NOTIF_DELETE_FILES_FROM_PREVIEW_WINDOWS_TOOLBAR";

class KyFindDuplicationsViewController : public FindDuplicatedTaskDelegate,
                                         public KyFDResultDelegate,
                                         public KyFDPhotoVCDelegate,
                                         public KyToolbarTitleDelegate,
                                         public std::enable_shared_from_this<KyFindDuplicationsViewController> {
 public:
  using FileList = FDFolderModel::FileList;
  using FolderList = FDFolderModel::FolderList;
  // What the page asks of the program; empty members use the program's own (tests replace them).
  struct Hooks {
    FindDuplicatedTask::Environment taskEnvironment;  // for the tasks the page makes
    // The two-button alert over the page's window: `answer` gets 1000 for the first button, 1001 for the second.
    std::function<void(QWidget* owner, const std::string& message, std::function<void(int)> answer)> alert;
    // The counted delete prompt (it may run `confirmed` at once when the user asked not to be asked again).
    std::function<void(QWidget* owner, long count, std::function<void()> confirmed)> deletePrompt;
    std::function<void(const std::string& text, QWidget* owner)> toast;
    std::function<void(bool hidden)> setSizeControlHidden;
    std::function<void(const std::shared_ptr<KyFileSystemItem>&, const FileList&)> openViewer;
  };

  static std::shared_ptr<KyFindDuplicationsViewController> initWithParentView(QWidget* parent, Hooks hooks = {});
  static std::shared_ptr<KyFindDuplicationsViewController> initWithParentView(QWidget* parent, std::string searchPath,
                                                                              Hooks hooks = {});
  ~KyFindDuplicationsViewController() override;

  QWidget* view() const { return view_; }
  const std::optional<std::string>& searchPath() const { return searchPath_; }
  const std::shared_ptr<FindDuplicatedTask>& task() const { return task_; }
  std::int64_t state() const { return state_; }
  std::int64_t mode() const { return mode_; }
  KyFindDuplicationsResultViewController& resultViewController() { return *result_; }
  KyFDPhotoListViewController& photoListViewController() { return *photoList_; }
  KyFindDuplicationsStartViewController* startViewController() const { return start_; }
  KyFindDuplicationsProgressViewController* progressViewController() const { return progress_; }
  KyFindDuplicationsCompleteViewController* completeViewController() const { return complete_; }
  KyFindDuplicationsAnimationViewController* animationViewController() const { return animation_; }
  KyFindDuplicationsResultAnimationViewController* clearAnimationViewController() const { return clear_; }
  KyDuplicationTitleViewController* titleViewController() const { return titleRow_; }
  QWidget* headerContentView() const { return header_; }
  QWidget* bottomContentView() const { return bottom_; }
  QLabel* hud() const { return hud_; }
  void setBackBlock(std::function<void()> block) { backBlock_ = std::move(block); }

  void start();
  void setState(std::int64_t state);
  void setMode(std::int64_t mode);
  void hideHeaderAndBottomView(bool hidden);
  void resetTitles();
  void setTask(std::shared_ptr<FindDuplicatedTask> task);
  void updateToolbarTitle(bool hasBackButton);
  void themeChanged(bool dark);
  void viewDidAppear();

  // Commands of the main window.
  void deleteSelectedImages();
  void selectAllImages();
  void showQuickLookView();
  void reloadPhotoList();

  // KyToolbarTitleDelegate
  bool onGoBack() override;
  // FindDuplicatedTaskDelegate
  void progress(const FDProgress& progress, const std::string& msg) override;
  void complete(const FolderList& folders) override;
  void finish(const std::optional<FolderList>& folders, bool cancel) override;
  void reload(const FolderList& folders) override;
  void photoDeleted(const FileList& items) override;
  void dupsCountChanged(std::int64_t count) override;
  // KyFDResultDelegate
  void didselectRowWithFolderRelate(const FDRelateModel& relate) override;
  void deleteFolderWithFolderRelate(const FDRelateModel& relate) override;
  void leftSpaceChangedWithSize(double) override {}
  // KyFDPhotoVCDelegate
  void pVCBackButtonClicked() override;
  void pvCDeleteAllWithModel(const FDRelateModel& relate) override;
  void pvcPreviewPhotoModelWithModel(const std::shared_ptr<KyFileSystemItem>& item, const FileList& models) override;
  void pvCDeleteItemsWithModel(const FDRelateModel& relate, const FileList& items) override;

 private:
  KyFindDuplicationsViewController(QWidget* parent, std::optional<std::string> searchPath, Hooks hooks);
  void load();
  void layout();
  void refuse();
  void showHud(bool shown);
  // After a move: an alert naming how many files stayed where they were.
  void tellNotMoved(const FileList& notMoved);
  void postCount(const std::string& count);
  std::weak_ptr<KyFindDuplicationsViewController> weakSelf() { return weak_from_this(); }

  Hooks hooks_;
  std::optional<std::string> searchPath_;
  QWidget* view_;
  QWidget* bg_;
  QWidget* header_;
  QWidget* bottom_;
  QWidget* line_;
  QLabel* hud_;
  KyFindDuplicationsStartViewController* start_ = nullptr;
  KyFindDuplicationsProgressViewController* progress_ = nullptr;
  KyFindDuplicationsAnimationViewController* animation_ = nullptr;
  KyFindDuplicationsCompleteViewController* complete_ = nullptr;
  KyFindDuplicationsResultAnimationViewController* clear_ = nullptr;
  KyDuplicationTitleViewController* titleRow_ = nullptr;
  std::unique_ptr<KyFindDuplicationsResultViewController> result_;
  std::unique_ptr<KyFDPhotoListViewController> photoList_;
  std::function<void()> backBlock_;
  std::int64_t state_ = 0;
  std::int64_t mode_ = 0;
  std::shared_ptr<FindDuplicatedTask> task_;
};
