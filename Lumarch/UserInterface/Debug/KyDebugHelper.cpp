#include "Lumarch/UserInterface/Debug/KyDebugHelper.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include <filesystem>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Launch/KyClearDataHelper.h"
#include "Lumarch/Components/Launch/KyLogArchive.h"
#include "Lumarch/UserInterface/Menu/KyMainMenu.h"
#include "Lumarch/ui/KyAlert.h"
#include "platform/data/UserDefaults.h"
#include "platform/system/Trash.h"

namespace fs = std::filesystem;

KyDebugHelper& KyDebugHelper::sharedInstance() {
  static KyDebugHelper* instance = new KyDebugHelper;  // lives until exit, like the menus it hosts in
  return *instance;
}

KyDebugHelper::KyDebugHelper()
    : toggleDebugMenu_(platform::UserDefaults::standardUserDefaults().boolForKey(kDebugModeKey)) {}
KyDebugHelper::~KyDebugHelper() = default;

void KyDebugHelper::setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

void KyDebugHelper::enableDebugMode() {
  hostDebugMenu();
  toggleDebugMenu_ = true;
  platform::UserDefaults::standardUserDefaults().setBool(true, kDebugModeKey);
}

void KyDebugHelper::disableDebugMode() {
  unhostDebugMenu();
  toggleDebugMenu_ = false;
  platform::UserDefaults::standardUserDefaults().setBool(false, kDebugModeKey);
}

void KyDebugHelper::hostDebugMenu() {
  if (hooks_.mainMenu) hooks_.mainMenu->hostMenu(debugMenu());
}

void KyDebugHelper::unhostDebugMenu() {
  if (hooks_.mainMenu && debugMenu_) hooks_.mainMenu->unhostMenu(debugMenu_.get());
}

QAction* KyDebugHelper::debugMenuItem() { return debugMenu()->menuAction(); }

QMenu* KyDebugHelper::debugMenu() {
  if (debugMenu_) return debugMenu_.get();
  debugMenu_ = std::make_unique<QMenu>(QStringLiteral("调试工具"));
  debugMenu_->setObjectName(QStringLiteral("debugMenu"));
  struct Item {
    const char* title;
    const char* name;
    void (KyDebugHelper::*action)();
  };
  const Item items[] = {
      {"地图", "onShowMapAction:", &KyDebugHelper::onShowMapAction},
      {"故事", "onShowStoryToolAction:", &KyDebugHelper::onShowStoryToolAction},
      {"导出日志", "onPackageLogAction:", &KyDebugHelper::onPackageLogAction},
      {"清空人脸聚合结果", "onCleanFaceClusterResultAction:", &KyDebugHelper::onCleanFaceClusterResultAction},
      {"清空CMS资源", "clearPullResources:", &KyDebugHelper::clearPullResources},
      {"清空本地数据", "clearPeloraLocalData:", &KyDebugHelper::clearPeloraLocalData},
  };
  for (const Item& item : items) {
    QAction* a = debugMenu_->addAction(QString::fromUtf8(item.title));
    a->setObjectName(QString::fromUtf8(item.name));
    const auto action = item.action;
    QObject::connect(a, &QAction::triggered, a, [this, action] { (this->*action)(); });
  }
  return debugMenu_.get();
}

void KyDebugHelper::onShowMapAction() {
  if (hooks_.showMap) hooks_.showMap();
}

void KyDebugHelper::onShowStoryToolAction() {
  if (hooks_.showStoryTool) hooks_.showStoryTool();
}

void KyDebugHelper::onPackageLogAction() {
  if (hooks_.report) hooks_.report(229);
  const auto archive = KyLogArchive::defaultArchivePath();
  if (!archive) return;
  platform::Error error;
  const auto result = KyLogArchive::write(*archive, KyLogArchive::defaultSources(), &error);
  if (!result.written) KyLogError("log export failed: %s", error.message.c_str());
  QWidget* window = hooks_.mainWindow ? hooks_.mainWindow() : nullptr;
  if (!result.found) {
    QMessageBox* box =
        KyAlert::alertWithWindow(window, KyAlert::kWarning, "没有找到日志文件", "", {"Cancel"}, nullptr);
    if (box) box->setInformativeText(QStringLiteral("本地没有找到Pelora的日志文件"));
    return;
  }
  if (!result.written) return;
  QFileDialog dialog(window, QStringLiteral("保存日志"));
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("请选择日志文件保存的位置."));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::ShowDirsOnly, false);
  dialog.setDirectory(QDir::home());
  dialog.selectFile(QString::fromUtf8(KyLogArchive::kArchiveName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;  // the archive stays put
  const fs::path chosen = dialog.selectedFiles().front().toStdString();
  if (chosen == *archive) return;
  std::error_code ec;
  fs::rename(*archive, chosen, ec);  // replaces a file the user chose to overwrite
  if (ec == std::errc::cross_device_link) {
    if (fs::copy_file(*archive, chosen, fs::copy_options::overwrite_existing, ec)) fs::remove(*archive, ec);
  }
  if (ec) KyLogWarn("log export: the archive stays at %s (%s)", archive->c_str(), ec.message().c_str());
}

void KyDebugHelper::onCleanFaceClusterResultAction() {
  if (hooks_.report) hooks_.report(230);
  KyClearDataHelper::wipeFaceResults(KyDatabaseManager::sharedDB());
  if (hooks_.resetFaceAnalysis) hooks_.resetFaceAnalysis();
  KySetting::sharedInstance().setFaceClusterEnabled(false);
  alertToTerminateApp();
}

void KyDebugHelper::clearPullResources() {
  const auto folder = KySetting::pullResourcesPath();
  if (!folder) return;
  platform::Error error;
  if (!platform::Trash().trashItem(*folder, &error)) KyLogInfo("clearing resources: %s", error.message.c_str());
}

void KyDebugHelper::clearPeloraLocalData() {
  for (const auto& folder : KyClearDataHelper::clearLocalData()) KyLogInfo("cleared %s", folder.c_str());
}

void KyDebugHelper::alertToTerminateApp() {
  QMessageBox box(QMessageBox::Warning, QString(), QStringLiteral("设置将会在App重新启动后生效"), QMessageBox::NoButton,
                  hooks_.mainWindow ? hooks_.mainWindow() : nullptr);
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
  if (hooks_.relaunch) hooks_.relaunch();  // its only button answers the first response
}
