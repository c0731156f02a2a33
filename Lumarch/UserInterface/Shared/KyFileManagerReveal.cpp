/*
 * Builds one ShowItems call from a list of paths and hands it to the session bus; an empty list or
 * a missing bus ends in false before anything is sent.
 */
#include "Lumarch/UserInterface/Shared/KyFileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

QDBusMessage KyFileManagerReveal::showItemsMessage(const std::vector<std::filesystem::path>& files) {
  QDBusMessage message = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                        "org.freedesktop.FileManager1", "ShowItems");
  QStringList uris;
  for (const auto& f : files) uris << QUrl::fromLocalFile(QString::fromStdString(f.string())).toString(QUrl::FullyEncoded);
  message << uris << QString();
  return message;
}

bool KyFileManagerReveal::showItems(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // True means only that the message was queued, not that a file manager answered.
  return bus.send(showItemsMessage(files));
}
