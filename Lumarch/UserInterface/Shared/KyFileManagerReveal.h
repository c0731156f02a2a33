#pragma once
// Shows files selected in the desktop's file manager through its D-Bus interface (org.freedesktop.FileManager1
// ShowItems on the session bus). Paths travel as file URIs in the message's arguments: no shell, no command line.
// Main thread only.
#include <filesystem>
#include <vector>

class QDBusMessage;

class KyFileManagerReveal {
 public:
  KyFileManagerReveal() = delete;
  // The ShowItems call for `files` (file URIs, an empty startup id).
  static QDBusMessage showItemsMessage(const std::vector<std::filesystem::path>& files);
  // Sends it without waiting for an answer. False when there is nothing to show or no session bus.
  static bool showItems(const std::vector<std::filesystem::path>& files);
};
