#pragma once
// Backups started from the device page (a device's files, through the device backup task) and from the sidebar (a
// folder's files, through the folder sync task): one running backup per device UUID or per folder; its start
// action only brings the running one's progress panel forward. Months are chosen in the choice sheet, the
// destination in a folder panel ("储存"); the progress panel follows the task; cancel, completion or failure close
// it, show a result panel when files failed ("%lu项文件备份失败"; a device backup's panel also names the failed files
// and says "磁盘空间不足" when the first failed for a full disk), let the file-system model look at the destination
// again and forget the task. Main thread only.
#include <QString>
#include <Qt>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/DeviceManager/KyCameraDevice.h"
#include "platform/foundation/Error.h"

class QWidget;
class QDialog;
class QLabel;
class QProgressBar;
class KyFileSystemItem;

// The progress panel of one backup: "正在将%ld个项目拷贝到“%@”", a count or byte line and a bar; a cancel button,
// no close button.
class KyBackupProgressPanel {
 public:
  KyBackupProgressPanel(std::string destinationName, std::int64_t totalItemCount, std::uint64_t totalBytes, bool bytes,
                        std::function<void()> onCancel);
  ~KyBackupProgressPanel();
  QDialog* window() const;
  void updateCount(std::int64_t count, std::int64_t total);
  void updateBytes(std::uint64_t copied, std::uint64_t total, std::int64_t speed);
  QString describeText() const;
  QString progressText() const;
  int barValue() const;
  void close();

 private:
  struct View;
  std::unique_ptr<View> v_;
  std::string destination_;
  std::int64_t total_ = 0;
  std::int64_t copied_ = 0;
};

// The panels' windows: floating over the other windows; the progress panel can be minimised but not closed (its
// cancel button ends the backup), the result panel can be closed.
inline constexpr Qt::WindowFlags kProgressPanelFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                     Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint;
inline constexpr Qt::WindowFlags kResultPanelFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                                                   Qt::WindowStaysOnTopHint;
// Centres a panel on its screen.
void KyPlaceBackupPanel(QWidget* panel);
// True for the window of a backup progress panel (a reopen of the program looks past these to the main window).
bool KyIsBackupWindow(const QWidget* window);

// Shows "备份失败"/"备份时发生错误" when no title or detail is given.
QDialog* KyShowBackupResultPanel(QWidget* parent, const std::string& title, const std::string& detail);

namespace KyBackupFlows {

// How the destination folder is chosen (tests replace it; an empty one puts the default back): nothing when the
// user cancels.
using ChooseFolder = std::function<std::optional<std::string>(QWidget* host)>;
void setChooseFolder(ChooseFolder chooser);
// The program's own chooser: a modal folder panel over `host`, prompt "储存", opening in the folder below.
ChooseFolder defaultChooseFolder();
// Where that panel opens: the user's Pictures folder (XDG user folder) when it exists, else the home folder.
std::filesystem::path destinationPanelStartFolder();
// How the months are chosen (tests replace it): the indexes of the chosen items, or nothing when cancelled. The
// default shows the choice sheet and answers through `done`.
using ChooseItems = std::function<void(QWidget* host, const std::vector<std::optional<platform::Date>>& dates,
                                       const std::vector<std::uint64_t>& sizes, const std::string& title,
                                       std::function<void(std::vector<std::size_t>)> done)>;
void setChooseItems(ChooseItems chooser);
// Where result panels go (tests): title and detail.
using ShowResult = std::function<void(QWidget* host, const std::string& title, const std::string& detail)>;
void setShowResult(ShowResult show);

void startDeviceBackup(QWidget* host, const std::shared_ptr<KyCameraDevice>& device, const KyCameraDevice::Files& files);
void startFolderBackup(QWidget* host, const std::string& sourceKey, const std::string& title,
                       const std::vector<std::shared_ptr<KyFileSystemItem>>& items);
bool existTaskForDevice(const std::string& uuid);
bool existTaskForSourcePath(const std::string& sourceKey);
// The panel of a running backup (tests).
KyBackupProgressPanel* progressPanelForDevice(const std::string& uuid);

}  // namespace KyBackupFlows
