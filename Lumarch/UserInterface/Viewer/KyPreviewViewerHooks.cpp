#include "Lumarch/UserInterface/Viewer/KyPreviewViewerHooks.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include "Lumarch/Common/KyLog.h"

namespace {
KyPreviewViewerHooks makeDefaults() {
  KyPreviewViewerHooks h;
  h.metadataWindowExists = [] { return false; };
  h.chooseFolder = [](QWidget* window) -> std::optional<std::filesystem::path> {
    const QString folder = QFileDialog::getExistingDirectory(window, QString(), QString(),
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return std::nullopt;
    return std::filesystem::path(folder.toStdString());
  };
  h.revealFile = [](const std::filesystem::path& path) {
    // The file manager's own interface: no command line is built from the path.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path.string())).toString()} << QString();
    if (!QDBusConnection::sessionBus().send(call)) KyLogWarn("reveal: no file manager answers for %s", path.c_str());
  };
  h.openWithDefaultApplication = [](const std::filesystem::path& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
  };
  return h;
}
}  // namespace

KyPreviewViewerHooks& KyPreviewViewerHooks::shared() {
  static KyPreviewViewerHooks hooks = makeDefaults();
  return hooks;
}
