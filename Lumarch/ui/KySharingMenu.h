#pragma once
// The share menu and the sharing services that exist here. On Linux the one service is composing an e-mail through
// the desktop's xdg-email (xdg-utils) with the files attached; the platform-only services (AirDrop, adding to a
// photo library, messages) are not offered. Each menu item carries its service and acts through it, never through
// its position. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;

class KySharingService {
 public:
  // The service names callers list (the e-mail one is the only one offered here).
  static constexpr const char* kComposeEmail = "com.orvane.share.mail";
  static constexpr const char* kAirDrop = "com.orvane.share.airdrop";
  static constexpr const char* kAddToPhotos = "com.orvane.share.photos";
  static constexpr const char* kComposeMessage = "com.orvane.share.message";
  // The services the image share menus list, in their order: e-mail, AirDrop, photo library, message.
  static std::vector<std::string> imageServiceNames() {
    return {kComposeEmail, kAirDrop, kAddToPhotos, kComposeMessage};
  }

  // The services that can share `items` here: the e-mail service when xdg-email is on PATH and every item is a
  // local file; none otherwise.
  static std::vector<std::shared_ptr<KySharingService>> sharingServicesForItems(
      const std::vector<std::filesystem::path>& items);
  // The services that can share image files in general (asked before the files are known).
  static std::vector<std::shared_ptr<KySharingService>> sharingServicesForImages();

  const std::string& name() const { return name_; }
  const std::string& title() const { return title_; }
  // Hands the items to the service (xdg-email with one --attach per file, each the path's bytes as they stand;
  // started without a shell and not waited for). False when it could not be started.
  bool performWithItems(const std::vector<std::filesystem::path>& items) const;

  KySharingService(std::string name, std::string title, std::string program);

 private:
  std::string name_, title_, program_;
};

class KySharingMenu {
 public:
  using Action = std::function<void(const std::shared_ptr<KySharingService>& service)>;
  KySharingMenu() = delete;
  // A menu titled "分享" with the offered services named in `supportServices`, in that order (others dropped);
  // null when nothing is offered for the items at all. `action` gets the chosen item's own service.
  static QMenu* menuForSharingItems(const std::vector<std::filesystem::path>& items, Action action,
                                    const std::vector<std::string>& supportServices, QWidget* parent = nullptr);
  // The same menu for image files in general, built before the files are known (the caller's `action` finds
  // them when an item is chosen); null when no service shares images.
  static QMenu* menuForSharingImages(Action action, const std::vector<std::string>& supportServices,
                                     QWidget* parent = nullptr);
};
