#pragma once
// How records open files on this desktop: default applications and opening by application come from the desktop's
// entries and mimeapps.list (platform::DesktopApps); the viewer windows are the program's own and come through a
// viewer opener the program installs (without one, an image cannot be shown and nothing happens).
//
// Application identifiers are desktop entry ids. The few identifiers the opening rule names are mapped: the
// desktop's code editors answer as "com.microsoft.VSCode", "com.apple.QuickTimePlayerX" opens the first installed
// movie player, and this program's own entry answers with the bundle file name "Halcyra.app".
//
// A file that no application opens (none is set for its type, or the one asked for does not start) is reported to
// the failure notice the program installs, which tells the user; the opener answers false as well.
//
// Safe from any thread; the viewer opener and the failure notice are called on the caller's thread.
#include <functional>
#include <memory>
#include <vector>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

class KyDesktopOpenEnvironment : public KyImageOpenEnvironment {
 public:
  using ViewerOpener = std::function<void(const std::shared_ptr<KyImageItemModel>& model,
                                          const std::vector<std::shared_ptr<KyImageItemModel>>& models)>;

  // This program's desktop entry.
  static constexpr const char* kOwnDesktopId = "halcyra.desktop";
  // The entry the default-viewer role installs (the same as the application's desktop file name).
  static constexpr const char* kOwnRoleDesktopId = "com.orvane.halcyra.desktop";

  // The file that could not be opened.
  using FailureNotice = std::function<void(const std::filesystem::path& file)>;

  explicit KyDesktopOpenEnvironment(ViewerOpener viewer = nullptr, FailureNotice cannotOpen = nullptr)
      : viewer_(std::move(viewer)), cannotOpen_(std::move(cannotOpen)) {}

  std::optional<Application> defaultApplicationForFile(const std::filesystem::path& path) override;
  bool openFile(const std::filesystem::path& path, const std::string& bundleIdentifier) override;
  void popupViewer(const std::shared_ptr<KyImageItemModel>& model,
                   const std::vector<std::shared_ptr<KyImageItemModel>>& models) override;

  // The identifier a desktop entry id answers as (see above); the id itself for every other application.
  static std::string bundleIdentifierForDesktopId(const std::string& desktopId);
  // The installed desktop entry that stands for `bundleIdentifier`; "" when none is installed.
  static std::string desktopIdForBundleIdentifier(const std::string& bundleIdentifier);

 private:
  const ViewerOpener viewer_;
  const FailureNotice cannotOpen_;
};
