#include "Lumarch/Components/FileSystem/KyDesktopOpenEnvironment.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "Lumarch/Common/KyLog.h"
#include "platform/system/DesktopApps.h"

namespace {

constexpr const char* kCodeEditorIdentifier = "com.microsoft.VSCode";
constexpr const char* kMoviePlayerIdentifier = "com.apple.QuickTimePlayerX";
constexpr const char* kOwnBundleFileName = "Halcyra.app";

// Desktop entries of the code editor the opening rule sends videos away from.
constexpr std::string_view kCodeEditorIds[] = {"code.desktop", "com.visualstudio.code.desktop",
                                               "code-oss.desktop", "codium.desktop", "com.vscodium.codium.desktop"};
// Movie players, the first installed one stands for the platform's player.
constexpr std::string_view kMoviePlayerIds[] = {"org.gnome.Totem.desktop", "org.gnome.Showtime.desktop",
                                                "vlc.desktop", "org.videolan.VLC.desktop", "mpv.desktop",
                                                "io.github.celluloid_player.Celluloid.desktop",
                                                "org.kde.dragonplayer.desktop", "org.kde.haruna.desktop",
                                                "smplayer.desktop", "parole.desktop"};

bool contains(const std::string_view* begin, const std::string_view* end, const std::string& id) {
  return std::find(begin, end, id) != end;
}

// The first of `ids` that is installed; "" when none is.
template <std::size_t N>
std::string firstInstalled(const std::string_view (&ids)[N]) {
  for (const auto id : ids)
    if (platform::applicationWithId(std::string(id))) return std::string(id);
  return "";
}

}  // namespace

std::string KyDesktopOpenEnvironment::bundleIdentifierForDesktopId(const std::string& desktopId) {
  if (contains(std::begin(kCodeEditorIds), std::end(kCodeEditorIds), desktopId)) return kCodeEditorIdentifier;
  return desktopId;
}

std::string KyDesktopOpenEnvironment::desktopIdForBundleIdentifier(const std::string& bundleIdentifier) {
  if (bundleIdentifier == kMoviePlayerIdentifier) return firstInstalled(kMoviePlayerIds);
  if (bundleIdentifier == kCodeEditorIdentifier) return firstInstalled(kCodeEditorIds);
  return platform::applicationWithId(bundleIdentifier) ? bundleIdentifier : "";
}

std::optional<KyImageOpenEnvironment::Application> KyDesktopOpenEnvironment::defaultApplicationForFile(
    const std::filesystem::path& path) {
  const auto app = platform::defaultApplicationForFile(path);
  if (!app) return std::nullopt;
  Application answer;
  answer.bundleIdentifier = bundleIdentifierForDesktopId(app->id);
  answer.bundleFileName = app->id == kOwnDesktopId || app->id == kOwnRoleDesktopId ? kOwnBundleFileName : app->id;
  return answer;
}

bool KyDesktopOpenEnvironment::openFile(const std::filesystem::path& path, const std::string& bundleIdentifier) {
  platform::Error error;
  const std::string desktopId = bundleIdentifier.empty() ? "" : desktopIdForBundleIdentifier(bundleIdentifier);
  const bool ok = desktopId.empty() ? platform::openFileWithDefaultApplication(path, &error)
                                    : platform::openFileWithApplication(path, desktopId, &error);
  if (!ok) {
    KyLogWarn("Cannot open %s: %s", path.c_str(), error.description().c_str());
    if (cannotOpen_) cannotOpen_(path);
  }
  return ok;
}

void KyDesktopOpenEnvironment::popupViewer(const std::shared_ptr<KyImageItemModel>& model,
                                           const std::vector<std::shared_ptr<KyImageItemModel>>& models) {
  if (viewer_) viewer_(model, models);
  else KyLogWarn("No viewer window to show %s", model ? model->filePath().c_str() : "");
}
