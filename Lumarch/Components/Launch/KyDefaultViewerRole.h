#pragma once
// The default image viewer role on the desktop. Taking it writes our desktop entry into
// $XDG_DATA_HOME/applications (else ~/.local/share/applications) and makes it the default application of the ten
// image types through `xdg-mime default`; the handlers in place before are recorded in the user defaults, and
// giving the role back restores them. Whether we hold the role is read back with `xdg-mime query default
// image/jpeg` (only JPEG is asked).
//
// Each xdg-mime run leads a process group of its own (xdg-mime is a script that starts further programs);
// `endQueries()` ends those in progress, so none outlives the program.
//
// Desktop entry written (freedesktop Desktop Entry format): [Desktop Entry] with Type=Application, Name, Exec
// "<program>" %F (the program path quoted as the format asks), MimeType listing the ten types, Categories.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace KyDefaultViewerRole {

inline constexpr const char* kDesktopId = "com.orvane.halcyra.desktop";
// Where the handlers in place before the role was taken are kept: a dictionary of type to desktop id.
inline constexpr const char* kPreviousHandlersKey = "KyPreviousImageViewers";

// JPEG, JPEG 2000, TIFF, PICT, GIF, PNG, QuickTime image, ICNS, BMP, Windows icon, in this order.
const std::vector<std::string>& imageTypes();

std::filesystem::path applicationsFolder();
// The Exec value for `program` (quoted where the format asks), followed by the file-list code %F.
std::string execLine(const std::filesystem::path& program);
bool writeDesktopEntry(const std::filesystem::path& program);

// The desktop id of the default application for a type ("" when none or xdg-mime is missing).
std::string defaultHandler(const std::string& type);
bool isDefaultRoleHandler();

// Takes the role for the ten types; answers the role as read back afterwards.
bool takeRole(platform::UserDefaults& defaults, const std::filesystem::path& program);
// Restores the recorded handlers (a type that had none keeps ours: xdg-mime cannot unset a default); answers
// whether the role is gone as read back afterwards.
bool giveBackRole(platform::UserDefaults& defaults);

// For the program's shutdown: ends the xdg-mime runs in progress, with whatever they started (their callers get no
// answer), and starts none from then on.
void endQueries();
// Lets xdg-mime run again after endQueries().
void allowQueriesForTesting();

}  // namespace KyDefaultViewerRole
