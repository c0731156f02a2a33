#include "Lumarch/UserInterface/Shared/KyFileManagerService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <system_error>

#include "Lumarch/Common/KyLog.h"

namespace KyFileManagerService {
namespace {

Sender& testSender() {
  static Sender s;
  return s;
}

bool sendOverBus(const std::string& method, const std::vector<std::string>& uris) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QStringList list;
  for (const auto& u : uris) list << QString::fromStdString(u);
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", QString::fromStdString(method));
  call << list << QString();  // the URIs and the start-up id
  // Fire and forget: the file manager may take a while to come up, and nothing here waits for it.
  return bus.send(call);
}

bool send(const std::string& method, const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> uris;
  for (const auto& p : paths)
    if (!p.empty()) uris.push_back(fileUri(p));
  if (uris.empty()) return false;
  const bool ok = testSender() ? testSender()(method, uris) : sendOverBus(method, uris);
  if (!ok) KyLogDebug("file manager: %s was not delivered", method.c_str());
  return ok;
}

}  // namespace

void setSenderForTesting(Sender sender) { testSender() = std::move(sender); }

std::string fileUri(const std::filesystem::path& path) {
  if (path.empty()) return {};
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // Built from the path's bytes: every byte outside the unreserved set and "/" is percent-encoded, so a name that
  // is not valid UTF-8 still names the file (a round trip through QString would put U+FFFD in its place).
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : (ec ? path : absolute).native()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool revealFiles(const std::vector<std::filesystem::path>& paths) { return send("ShowItems", paths); }
bool showProperties(const std::vector<std::filesystem::path>& paths) { return send("ShowItemProperties", paths); }

}  // namespace KyFileManagerService
