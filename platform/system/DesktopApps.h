#pragma once
// The desktop's applications: which one opens a file by default, which ones can open it, and opening a file with
// one of them. Applications are the desktop entries ("*.desktop") of the XDG data folders, and the defaults are
// those of the user's and the system's mimeapps.list, read through GIO.
//
// A file's type is its content type, sniffed from its name and first bytes. Nothing here goes through a shell: the
// file is handed to the application as an argument of its own.
//
// Safe from any thread. Applications are started detached: nothing waits for them.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace platform {

struct DesktopApp {
  std::string id;          // the desktop entry's id, "org.example.Viewer.desktop"
  std::string name;        // its display name
  std::string executable;  // the program its command line starts
};

// The content type of the file ("image/jpeg"); "" when the file cannot be examined.
std::string contentTypeOfFile(const std::filesystem::path& path);

// The application that opens the file by default; nothing when the desktop names none.
std::optional<DesktopApp> defaultApplicationForFile(const std::filesystem::path& path);
// The installed application of that desktop id; nothing when there is none.
std::optional<DesktopApp> applicationWithId(const std::string& id);

// Starts the application of `id` on the file. False, with the reason, when it is not installed or did not start.
bool openFileWithApplication(const std::filesystem::path& path, const std::string& id, Error* error = nullptr);
// Starts the file's default application on it. False, with the reason, when there is none or it did not start.
bool openFileWithDefaultApplication(const std::filesystem::path& path, Error* error = nullptr);

}  // namespace platform
