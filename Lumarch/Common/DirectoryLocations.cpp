#include "Lumarch/Common/DirectoryLocations.h"

#include <filesystem>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/system/Bundle.h"

namespace fs = std::filesystem;

namespace {

bool isDataFolder(platform::SearchPathDirectory directory) {
  using platform::SearchPathDirectory;
  return directory == SearchPathDirectory::kApplicationSupport || directory == SearchPathDirectory::kLibrary ||
         directory == SearchPathDirectory::kCaches;
}

}  // namespace

std::optional<std::string> DirectoryLocations::findOrCreateDirectory(platform::SearchPathDirectory directory,
                                                                     unsigned domainMask,
                                                                     const std::string& component,
                                                                     platform::Error* error) {
  std::optional<fs::path> base;
  if ((domainMask & kUserDomainMask) != 0) base = platform::SearchPaths::directory(directory);
  if (!base) {
    if (error != nullptr) {
      static constexpr const char* kNoPathKey = "No path found for directory in domain.";
      const std::string description = platform::Bundle::main().localizedString(kNoPathKey, {}, "Errors");
      *error = platform::Error(kErrorDomain, 0, description);
      error->userInfo["NSLocalizedDescription"] = description;
      error->userInfo["NSSearchPathDirectory"] = std::to_string(static_cast<std::uint32_t>(directory));
      error->userInfo["NSSearchPathDomainMask"] = std::to_string(domainMask);
    }
    return std::nullopt;
  }
  const fs::path folder = component.empty() ? *base : *base / component;
  std::error_code ec;
  // The program's data lives in the XDG base folders: what is made there is owner-only. The user's own folders
  // (Documents, Pictures, ...) get the usual mode.
  if (isDataFolder(directory))
    platform::createPrivateDirectories(folder, ec);
  else
    fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    if (error != nullptr) *error = platform::Error::posix(ec ? ec.value() : ENOTDIR, folder.string());
    return std::nullopt;
  }
  if (error != nullptr) *error = platform::Error();
  return folder.string();
}

std::optional<std::string> DirectoryLocations::applicationSupportDirectory() {
  if (!isSandboxVersion()) {
    if (auto sandboxed = sandboxApplicationSupportDirectory()) return sandboxed;
  }
  platform::Error error;
  auto folder = findOrCreateDirectory(platform::SearchPathDirectory::kApplicationSupport, kUserDomainMask, {}, &error);
  if (!folder) {
    KyLogDebug("Unable to find or create application support directory:\n%s", error.description().c_str());
  }
  return folder;
}

std::optional<std::string> DirectoryLocations::sandboxApplicationSupportDirectory() {
  const auto home = platform::SearchPaths::home();
  if (!home) return std::nullopt;
  const fs::path folder = *home / kSandboxSupportFolder;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return std::nullopt;
  return folder.string();
}
