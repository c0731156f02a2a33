#include "Lumarch/UserInterface/Devices/KyBackupFlows.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <filesystem>
#include <map>

#include "Lumarch/Components/DeviceManager/KyFileOperationDeviceSyncTask.h"
#include "Lumarch/Components/FileSystem/KyFSFSEventPathMonitor.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSyncTask.h"
#include "Lumarch/UserInterface/Devices/KyBackupChooseSheet.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/system/SearchPaths.h"
#include "platform/ui/Windows.h"

namespace fs = std::filesystem;

void KyPlaceBackupPanel(QWidget* panel) { platform::Windows::center(panel); }

namespace {
constexpr const char* kProgressPanelName = "KyBackupProgressPanel";
}  // namespace

bool KyIsBackupWindow(const QWidget* window) { return window && window->objectName() == kProgressPanelName; }

struct KyBackupProgressPanel::View {
  QPointer<QDialog> window;
  QLabel* describe = nullptr;
  QLabel* progress = nullptr;
  QProgressBar* bar = nullptr;
};

KyBackupProgressPanel::KyBackupProgressPanel(std::string destinationName, std::int64_t totalItemCount,
                                             std::uint64_t totalBytes, bool bytes, std::function<void()> onCancel)
    : v_(std::make_unique<View>()), destination_(std::move(destinationName)), total_(totalItemCount) {
  // A floating panel of its own, outside the main window: a title and minimise button, no close button (cancel
  // ends the backup).
  auto* w = new QDialog(nullptr, kProgressPanelFlags);
  w->setObjectName(kProgressPanelName);
  w->setWindowTitle(QString::fromUtf8("备份"));
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(8);
  v_->describe = new QLabel(w);
  v_->describe->setObjectName("describeLabel");
  v_->progress = new QLabel(w);
  v_->progress->setObjectName("progressLabel");
  QPalette dim = v_->progress->palette();
  dim.setColor(QPalette::WindowText, QColor(128, 128, 128));
  v_->progress->setPalette(dim);
  v_->bar = new QProgressBar(w);
  v_->bar->setObjectName("progressIndicator");
  v_->bar->setRange(0, 100);
  v_->bar->setTextVisible(false);
  v_->bar->setFixedHeight(6);
  column->addWidget(v_->describe);
  column->addWidget(v_->bar);
  auto* row = new QHBoxLayout();
  row->addWidget(v_->progress, 1);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), w);
  cancel->setObjectName("cancelButton");
  row->addWidget(cancel);
  column->addLayout(row);
  w->setFixedSize(420, 120);
  KyPlaceBackupPanel(w);
  QObject::connect(cancel, &QPushButton::clicked, w, [onCancel] {
    if (onCancel) onCancel();
  });
  v_->window = w;
  v_->describe->setText(describeText());
  if (bytes) updateBytes(0, totalBytes, 0);
  else v_->progress->setText(QString::fromUtf8("0/%1项").arg(total_));
}

KyBackupProgressPanel::~KyBackupProgressPanel() { close(); }

QDialog* KyBackupProgressPanel::window() const { return v_->window; }

QString KyBackupProgressPanel::describeText() const {
  return QString::fromUtf8("正在将%1个项目拷贝到“%2”").arg(total_ - copied_).arg(QString::fromStdString(destination_));
}
QString KyBackupProgressPanel::progressText() const { return v_->progress->text(); }
int KyBackupProgressPanel::barValue() const { return v_->bar->value(); }

void KyBackupProgressPanel::updateCount(std::int64_t count, std::int64_t total) {
  copied_ = count;
  v_->describe->setText(describeText());
  v_->progress->setText(QString::fromUtf8("%1/%2项").arg(count).arg(total));
  v_->bar->setValue(total > 0 ? static_cast<int>(static_cast<float>(count) / static_cast<float>(total) * 100.0f) : 0);
}

void KyBackupProgressPanel::updateBytes(std::uint64_t copied, std::uint64_t total, std::int64_t speed) {
  auto text = [](std::int64_t n) { return QString::fromStdString(platform::formatByteCount(n)); };
  v_->describe->setText(describeText());
  v_->progress->setText(QString("%1/%2 - (%3/s)")
                            .arg(text(static_cast<std::int64_t>(copied)), text(static_cast<std::int64_t>(total)),
                                 text(speed)));
  v_->bar->setValue(total > 0 ? static_cast<int>(static_cast<float>(copied) / static_cast<float>(total) * 100.0f) : 0);
}

void KyBackupProgressPanel::close() {
  if (v_->window) {
    v_->window->hide();
    v_->window->deleteLater();
    v_->window = nullptr;
  }
}

QDialog* KyShowBackupResultPanel(QWidget* parent, const std::string& title, const std::string& detail) {
  // Floating too, with a close button; it lives until the user confirms or closes it.
  auto* w = new QDialog(parent, kResultPanelFlags);
  w->setObjectName("KyBackupResultPanel");
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowTitle(QString::fromUtf8("备份"));
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(8);
  auto* t = new QLabel(QString::fromStdString(title.empty() ? std::string("备份失败") : title), w);
  t->setObjectName("titleLabel");
  QFont f = t->font();
  f.setBold(true);
  t->setFont(f);
  auto* d = new QLabel(QString::fromStdString(detail.empty() ? std::string("备份时发生错误") : detail), w);
  d->setObjectName("detailLabel");
  d->setWordWrap(true);
  column->addWidget(t);
  column->addWidget(d);
  auto* ok = new QPushButton(QString::fromUtf8("确定"), w);
  QObject::connect(ok, &QPushButton::clicked, w, &QDialog::close);
  auto* row = new QHBoxLayout();
  row->addStretch();
  row->addWidget(ok);
  column->addLayout(row);
  w->setFixedWidth(360);
  w->adjustSize();
  KyPlaceBackupPanel(w);
  w->show();
  return w;
}

namespace KyBackupFlows {

namespace {

ChooseFolder& chooseFolder() {
  static ChooseFolder f = defaultChooseFolder();
  return f;
}

}  // namespace

fs::path destinationPanelStartFolder() {
  // The panel would otherwise open in the process's working folder, which is wherever the program was started.
  std::error_code ec;
  if (auto pictures = platform::SearchPaths::directory(platform::SearchPathDirectory::kPictures);
      pictures && fs::is_directory(*pictures, ec))
    return *pictures;
  if (auto home = platform::SearchPaths::home()) return *home;
  return {};
}

ChooseFolder defaultChooseFolder() {
  return [](QWidget* host) -> std::optional<std::string> {
    QFileDialog panel(host);
    const fs::path start = destinationPanelStartFolder();
    if (!start.empty()) panel.setDirectory(QString::fromStdString(start.string()));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, QString::fromUtf8("储存"));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
    return panel.selectedFiles().front().toStdString();
  };
}

namespace {

ChooseItems& chooseItems() {
  static ChooseItems f = [](QWidget* host, const std::vector<std::optional<platform::Date>>& dates,
                            const std::vector<std::uint64_t>& sizes, const std::string& title,
                            std::function<void(std::vector<std::size_t>)> done) {
    auto* sheet = new KyBackupChooseSheet(host, KyBackupChooseModel(dates, sizes), title, std::move(done));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
  };
  return f;
}

ShowResult& showResult() {
  static ShowResult f = [](QWidget* host, const std::string& title, const std::string& detail) {
    KyShowBackupResultPanel(host ? host->window() : nullptr, title, detail);
  };
  return f;
}

// One running backup: its task, panel and destination.
struct Running {
  std::shared_ptr<KyFileOperationTask> task;
  std::shared_ptr<void> reporter;
  std::unique_ptr<KyBackupProgressPanel> panel;
  std::string destination;
  QPointer<QWidget> host;
};

std::map<std::string, Running>& deviceRegistry() {
  static std::map<std::string, Running> r;
  return r;
}
std::map<std::string, Running>& folderRegistry() {
  static std::map<std::string, Running> r;
  return r;
}

void finish(std::map<std::string, Running>& registry, const std::string& key) {
  auto it = registry.find(key);
  if (it == registry.end()) return;
  Running running = std::move(it->second);
  registry.erase(it);
  if (running.panel) running.panel->close();
  KyFSFSEventPathMonitor::sharedFSEventPathMonitor()->removeExceptionPath(running.destination, true);
}

bool bringForward(std::map<std::string, Running>& registry, const std::string& key) {
  auto it = registry.find(key);
  if (it == registry.end()) return false;
  if (it->second.panel && it->second.panel->window()) {
    it->second.panel->window()->show();
    it->second.panel->window()->raise();
    it->second.panel->window()->activateWindow();
  }
  return true;
}

// The result panel of a device backup whose files failed: the first failure's reason as its title, in the words
// people act on for a lost device and a full disk, and the count with the files' names as its detail.
std::string deviceFailureTitle(const platform::Error& e) {
  if (e.code == platform::capture::kErrorDeviceGone) return "设备连接丢失";
  if (e.domain == platform::Error::kPosixDomain && (e.code == ENOSPC || e.code == EDQUOT)) return "磁盘空间不足";
  return e.message;
}
std::string failedFilesDetail(const std::vector<platform::Error>& errors) {
  constexpr std::size_t kNamesShown = 10;
  std::string detail = std::to_string(errors.size()) + "项文件备份失败";
  std::string names;
  std::size_t shown = 0;
  for (const auto& e : errors) {
    const auto name = e.userInfo.find(kKyBackupFileNameKey);
    if (name == e.userInfo.end()) continue;
    if (shown == kNamesShown) {
      names += "等";
      break;
    }
    names += (shown++ ? "、" : "") + name->second;
  }
  return names.empty() ? detail : detail + "：" + names;
}

struct DeviceReporter : KyFileOperationDeviceSyncTaskDelegate {
  std::string uuid;
  void fileOperationDeviceSyncTaskDidSyncItemCount(KyFileOperationDeviceSyncTask& task, std::int64_t count,
                                                   std::int64_t total) override {
    auto& reg = deviceRegistry();
    auto it = reg.find(uuid);
    if (it == reg.end()) return;
    if (it->second.panel) {
      it->second.panel->updateCount(count, total);
      it->second.panel->updateBytes(task.processedFileSize(), task.totalFileSize(), task.downloadSpeed());
    }
    if (count != total) return;
    const auto errors = task.errors();
    QPointer<QWidget> host = it->second.host;
    finish(reg, uuid);
    if (!errors.empty()) showResult()(host, deviceFailureTitle(errors.front()), failedFilesDetail(errors));
  }
  void fileOperationDeviceSyncTaskDownloadSpeedUpdate(KyFileOperationDeviceSyncTask& task, std::int64_t speed) override {
    auto it = deviceRegistry().find(uuid);
    if (it != deviceRegistry().end() && it->second.panel)
      it->second.panel->updateBytes(task.processedFileSize(), task.totalFileSize(), speed);
  }
  void fileOperationDeviceSyncTaskDidFailedWithError(KyFileOperationDeviceSyncTask& task,
                                                     const platform::Error& error) override {
    auto it = deviceRegistry().find(uuid);
    if (it == deviceRegistry().end()) return;
    QPointer<QWidget> host = it->second.host;
    const auto left = task.totalFileCount() - task.processedFileCount();
    finish(deviceRegistry(), uuid);
    showResult()(host, error.message, std::to_string(left) + "项文件备份失败");
  }
};

struct FolderReporter : KyFileOperationSyncTaskDelegate {
  std::string key;
  void fileOperationSyncTask(KyFileOperationSyncTask& task, std::uint64_t count, std::uint64_t total) override {
    // From the session's queue: the panel is updated on the main thread, which the queue waits for.
    platform::DispatchQueue::runOnMainSync([&] {
      auto& reg = folderRegistry();
      auto it = reg.find(key);
      if (it == reg.end()) return;
      if (it->second.panel) it->second.panel->updateCount(static_cast<std::int64_t>(count), static_cast<std::int64_t>(total));
      if (count != total) return;
      const auto errors = task.errors();
      QPointer<QWidget> host = it->second.host;
      finish(reg, key);
      if (!errors.empty()) showResult()(host, errors.front().message, std::to_string(errors.size()) + "项文件备份失败");
    });
  }
};

// Shows the progress panel of a backup task, keeps the run under `key` until it ends, and starts the task; the
// panel's stop cancels the task and ends the run.
template <class Task, class Reporter>
void runWithProgress(std::map<std::string, Running>& registry, const std::string& key, const std::shared_ptr<Task>& task,
                     const std::shared_ptr<Reporter>& reporter, const std::string& destination, QPointer<QWidget> host,
                     std::int64_t itemCount, bool bytes) {
  std::weak_ptr<Task> weakTask = task;
  Running running;
  running.task = task;
  running.reporter = reporter;
  running.destination = destination;
  running.host = host;
  running.panel = std::make_unique<KyBackupProgressPanel>(
      fs::path(destination).filename().string(), itemCount, task->totalFileSize(), bytes, [&registry, key, weakTask] {
        if (auto t = weakTask.lock()) t->cancel();
        finish(registry, key);
      });
  task->setDelegate(reporter);
  auto* window = running.panel->window();
  registry[key] = std::move(running);
  window->show();
  task->resume();
}

std::optional<std::string> destinationFor(QWidget* host) {
  auto chosen = chooseFolder()(host);
  if (!chosen) return std::nullopt;
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(*chosen, ec);
  return ec ? *chosen : resolved.string();
}

}  // namespace

void setChooseFolder(ChooseFolder chooser) {
  chooseFolder() = chooser ? std::move(chooser) : defaultChooseFolder();
}
void setChooseItems(ChooseItems chooser) { chooseItems() = std::move(chooser); }
void setShowResult(ShowResult show) { showResult() = std::move(show); }
bool existTaskForDevice(const std::string& uuid) { return deviceRegistry().count(uuid) != 0; }
bool existTaskForSourcePath(const std::string& key) { return folderRegistry().count(key) != 0; }
KyBackupProgressPanel* progressPanelForDevice(const std::string& uuid) {
  auto it = deviceRegistry().find(uuid);
  return it == deviceRegistry().end() ? nullptr : it->second.panel.get();
}

void startDeviceBackup(QWidget* host, const std::shared_ptr<KyCameraDevice>& device, const KyCameraDevice::Files& files) {
  if (!device || bringForward(deviceRegistry(), device->UUIDString())) return;
  std::vector<std::optional<platform::Date>> dates;
  std::vector<std::uint64_t> sizes;
  for (const auto& f : files) {
    dates.push_back(f->creationDate());
    sizes.push_back(f->fileSize());
  }
  QPointer<QWidget> guard = host;
  chooseItems()(host, dates, sizes, device->name, [guard, device, files](std::vector<std::size_t> chosen) {
    if (chosen.empty() || existTaskForDevice(device->UUIDString())) return;
    const auto destination = destinationFor(guard);
    if (!destination) return;
    KyCameraDevice::Files items;
    for (auto i : chosen)
      if (i < files.size()) items.push_back(files[i]);
    KyFSFSEventPathMonitor::sharedFSEventPathMonitor()->addExceptionPath(*destination);
    auto task = KyFileOperationDeviceSyncTask::create(KyFileOperationSession::sharedSession(), device, items, *destination);
    auto reporter = std::make_shared<DeviceReporter>();
    reporter->uuid = device->UUIDString();
    const std::string uuid = device->UUIDString();
    runWithProgress(deviceRegistry(), uuid, task, reporter, *destination, guard, static_cast<std::int64_t>(items.size()),
                    true);
  });
}

void startFolderBackup(QWidget* host, const std::string& sourceKey, const std::string& title,
                       const std::vector<std::shared_ptr<KyFileSystemItem>>& items) {
  if (bringForward(folderRegistry(), sourceKey)) return;
  std::vector<std::optional<platform::Date>> dates;
  std::vector<std::uint64_t> sizes;
  for (const auto& item : items) {
    dates.push_back(item->createdTime() ? item->createdTime() : item->lastModifyTime());
    sizes.push_back(item->fileSize() > 0 ? static_cast<std::uint64_t>(item->fileSize()) : 0);
  }
  QPointer<QWidget> guard = host;
  chooseItems()(host, dates, sizes, title, [guard, sourceKey, items](std::vector<std::size_t> chosen) {
    if (chosen.empty() || existTaskForSourcePath(sourceKey)) return;
    const auto destination = destinationFor(guard);
    if (!destination) return;
    std::vector<std::shared_ptr<KyFileSystemItem>> picked;
    for (auto i : chosen)
      if (i < items.size()) picked.push_back(items[i]);
    KyFSFSEventPathMonitor::sharedFSEventPathMonitor()->addExceptionPath(*destination);
    auto task = KyFileOperationSession::sharedSession()->fileSyncTaskWithSourcePath(sourceKey, picked, *destination);
    auto reporter = std::make_shared<FolderReporter>();
    reporter->key = sourceKey;
    runWithProgress(folderRegistry(), sourceKey, task, reporter, *destination, guard,
                    static_cast<std::int64_t>(picked.size()), false);
  });
}

}  // namespace KyBackupFlows
