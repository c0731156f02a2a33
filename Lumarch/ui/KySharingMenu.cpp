#include "Lumarch/ui/KySharingMenu.h"

#include <QAction>
#include <QMenu>
#include <QStandardPaths>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/Process.h"

std::vector<std::shared_ptr<KySharingService>> KySharingService::sharingServicesForItems(
    const std::vector<std::filesystem::path>& items) {
  std::vector<std::shared_ptr<KySharingService>> out;
  if (items.empty()) return out;
  for (const auto& item : items) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(item, ec)) return out;
  }
  return sharingServicesForImages();
}

std::vector<std::shared_ptr<KySharingService>> KySharingService::sharingServicesForImages() {
  std::vector<std::shared_ptr<KySharingService>> out;
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
  if (!program.isEmpty()) {
    out.push_back(std::make_shared<KySharingService>(kComposeEmail, "邮件", program.toStdString()));
  }
  return out;
}

KySharingService::KySharingService(std::string name, std::string title, std::string program)
    : name_(std::move(name)), title_(std::move(title)), program_(std::move(program)) {}

bool KySharingService::performWithItems(const std::vector<std::filesystem::path>& items) const {
  // The paths go to the program as the file system's bytes: a name that is not valid UTF-8 would not survive a
  // round trip through QString, and the mail would attach a file that does not exist.
  std::vector<std::string> args;
  for (const auto& item : items) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(item, ec);
    args.push_back("--attach");
    args.push_back(ec ? item.string() : absolute.string());
  }
  auto process = platform::Process::create();
  process->setExecutable(program_);
  process->setArguments(std::move(args));
  platform::Error error;
  // The process keeps itself alive until it exits; nothing here waits for the mail program.
  if (process->launch(&error)) return true;
  KyLogWarn("Cannot start %s: %s", program_.c_str(), error.description().c_str());
  return false;
}

namespace {

QMenu* menuOfServices(const std::vector<std::shared_ptr<KySharingService>>& offered, const KySharingMenu::Action& action,
                      const std::vector<std::string>& supportServices, QWidget* parent) {
  if (offered.empty()) return nullptr;
  auto* menu = new QMenu(QStringLiteral("分享"), parent);
  for (const auto& name : supportServices) {
    for (const auto& service : offered) {
      if (service->name() != name) continue;
      QAction* item = menu->addAction(QString::fromStdString(service->title()));
      // The item keeps its own service: choosing it can only ever act through that service.
      QObject::connect(item, &QAction::triggered, menu, [service, action] {
        if (action) action(service);
      });
    }
  }
  return menu;
}

}  // namespace

QMenu* KySharingMenu::menuForSharingItems(const std::vector<std::filesystem::path>& items, Action action,
                                          const std::vector<std::string>& supportServices, QWidget* parent) {
  return menuOfServices(KySharingService::sharingServicesForItems(items), action, supportServices, parent);
}

QMenu* KySharingMenu::menuForSharingImages(Action action, const std::vector<std::string>& supportServices,
                                           QWidget* parent) {
  return menuOfServices(KySharingService::sharingServicesForImages(), action, supportServices, parent);
}
