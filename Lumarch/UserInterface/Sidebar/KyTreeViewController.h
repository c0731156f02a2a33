#pragma once
// The sidebar of the main window: an outline view over the tree manager's rows, built inside a container view.
// It keeps the rows in step with the models through notifications, turns every selection of a page row into
// Ky_TreeSelectedChangedNotification (its one output on the main road: the main grid and the window's page switch
// listen), shows the rows' context menu and runs its folder commands, takes drops onto folder rows (moves from our
// grids, copies otherwise, with the progress sheet) and shows the link footer. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;
class QPoint;
class QPushButton;
class QWidget;
class KyTreeController;
class KyTreeManager;
class KyTreeNodeAdapter;
class KyTreeOutlineView;
class KyFileOperationSession;
class KyFileOperationCopyTask;
class KyFileOperationMoveTask;
class KyFileOperationIndicatorSheetVC;
namespace platform {
struct DropInfo;
struct Error;
class TrackingArea;
}  // namespace platform

class KyTreeViewController {
 public:
  // Builds the views in `container` (they fill it and follow its size), registers the observers and builds the
  // rows. `manager` null: the shared tree manager. The tree controller is kept weakly for the window.
  KyTreeViewController(QWidget* container, std::weak_ptr<KyTreeController> treeController,
                       std::shared_ptr<KyTreeManager> manager = nullptr);
  ~KyTreeViewController();
  KyTreeViewController(const KyTreeViewController&) = delete;
  KyTreeViewController& operator=(const KyTreeViewController&) = delete;

  QWidget* view() const;
  KyTreeOutlineView* outlineView() const;
  std::weak_ptr<KyTreeController> treeController() const;
  // The root row (type 119) whose children are the categories.
  KyTreeNodeAdapter* rootNode() const;

  // Rebuilds the rows from the tree manager and, on the next turn of the main queue, reloads keeping the
  // selection and expands the categories.
  void createDataSource();
  // Posts the selection record of `node` (on the main queue).
  void selectNodeManually(KyTreeNodeAdapter& node);
  // Posts the selection again with the selected row's current files.
  void updateSelectedNodeImages();
  void selectDefaultFolder();
  void changeToDeviceView();
  // The first appearance: selects the first Photos library once the libraries are loaded, else row 2 then.
  void viewDidAppear();

  // --- Context menu and commands (each on the selected row) ---
  QMenu* favorMenu() const;
  // Selects the row under the pointer and shows its menu (synchronously, as a popup); false when no menu shows.
  bool showMenuForRow(int row, const QPoint& globalPos, bool exec = true);
  void onCreateNewFolder();
  void onNewCreatedFolder(const std::string& path);
  void onShowInFinder();
  void onFolderRename();
  void onDeleteTreeNode();
  void onRemoveFavorPath();
  void findDupsAction();
  void onAddFavorPaths();
  // The backup flow of a sidebar folder ("备份" of the folder menu): the registered KyWindowOpeners::backupFolder.
  void onBackup();
  void onEjectDevice(KyTreeNodeAdapter& node);
  void onEjectDisk(KyTreeNodeAdapter& node);
  std::function<void(const std::string& folderPath)> findDupsBlock;
  // The folder chooser of the add command (a modal folder dialog unless replaced, e.g. by tests); nothing: cancel.
  std::function<std::optional<std::string>()> chooseFolder;
  // Opens a folder in the file manager (the desktop's handler unless replaced).
  std::function<void(const std::string& path)> revealFolder;
  // Shows a short message to the user (a toast unless replaced).
  std::function<void(const std::string& text)> showMessage;
  // Shows a failure the user reads at leisure: a title and its reason (an alert over the window unless replaced).
  std::function<void(const std::string& title, const std::string& reason)> showFailure;
  // The reason of a refused eject in words a user understands; the system's own text when it is none we know.
  static std::string ejectFailureReason(const platform::Error& error);

  // --- Drops ---
  unsigned validateDrop(const platform::DropInfo& info, KyTreeNodeAdapter* node);
  bool acceptDrop(const platform::DropInfo& info, KyTreeNodeAdapter* node);
  // The session the drop tasks run on (the shared one unless replaced).
  void setFileOperationSession(std::shared_ptr<KyFileOperationSession> session);
  const std::shared_ptr<KyFileOperationIndicatorSheetVC>& progressSheet() const;
  const std::shared_ptr<KyFileOperationCopyTask>& fileCopyTask() const;
  const std::shared_ptr<KyFileOperationMoveTask>& fileMoveTask() const;
  void fileOperationIndicatorDidClickCancelButton();

  // --- Link footer ---
  void updateMacLink();
  QPushButton* macLink() const;
  const std::shared_ptr<platform::TrackingArea>& trackingArea() const;
  void onClickMacLink();
  // The link's title, "更多精品 <host>".
  static std::string macLinkTitle();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
