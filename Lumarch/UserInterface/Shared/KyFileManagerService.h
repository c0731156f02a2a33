#pragma once
// Showing files in the desktop's file manager: revealing them selected, and opening their properties window ("显示
// 简介"), through the freedesktop file-manager interface on the session bus (org.freedesktop.FileManager1,
// ShowItems / ShowItemProperties with file URIs). No program is started by us and no shell is involved; a desktop
// without that service answers false. Main thread only.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace KyFileManagerService {

// What a call sends: the method ("ShowItems" or "ShowItemProperties") and the file URIs. Tests replace the sender.
using Sender = std::function<bool(const std::string& method, const std::vector<std::string>& uris)>;
void setSenderForTesting(Sender sender);

// The file URI of a local path ("file:///a%20b.jpg"), made absolute, its bytes percent-encoded as they stand (a name
// need not be valid UTF-8); empty for an empty path.
std::string fileUri(const std::filesystem::path& path);

bool revealFiles(const std::vector<std::filesystem::path>& paths);
bool showProperties(const std::vector<std::filesystem::path>& paths);

}  // namespace KyFileManagerService
