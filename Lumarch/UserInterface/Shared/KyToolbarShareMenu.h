#pragma once
// The share bubble of the main window's toolbar: a bubble without an arrow whose rows hand the caller's items to a
// sharing service. Here the one service is e-mail (xdg-email, files attached); the platform-only services
// (AirDrop, adding to a photo library, messages) are not offered, and the "更多..." row shows the items in the
// desktop's file manager, from where its own sharing takes over. Choosing a row closes the bubble first. The
// caller makes a new menu on every click and keeps it until the next one. Main thread only.
#include <filesystem>
#include <memory>
#include <vector>

#include <QPointF>

#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"

class KyMenuItemView;
class QPushButton;

class KyToolbarShareMenuDelegate {
 public:
  virtual ~KyToolbarShareMenuDelegate() = default;
  // The items to share (local files).
  virtual std::vector<std::filesystem::path> getShareItems() { return {}; }
};

class KyToolbarShareMenu : public KyBaseBubbleController {
 public:
  static constexpr double kRowWidth = 118;
  static constexpr double kRowHeight = 27;

  KyToolbarShareMenu(QWidget* parentWindow, std::weak_ptr<KyToolbarShareMenuDelegate> delegate);
  ~KyToolbarShareMenu() override;

  QPointF menuPoint() const { return menuPoint_; }
  void setMenuPoint(QPointF point) { menuPoint_ = point; }
  KyMenuItemView* mailMenu() const { return mailMenu_; }
  KyMenuItemView* moreMenu() const { return moreMenu_; }

  // Screen-aware placement at menuPoint (parent base coordinates), no arrow, theme background, child window of
  // the parent, key and front, with the base class's close triggers.
  void showWindow() override;
  void windowDidResignKey() override;
  // A row's button was pressed.
  void onSharing(QPushButton* sender);
  // Gives the rows their icons and repaints.
  void themeChanged(bool dark);

  // Test hook: how the items are handed on (the e-mail service, the file manager). By default the real ones.
  struct Sinks {
    std::function<bool(const std::vector<std::filesystem::path>&)> mail;
    std::function<bool(const std::vector<std::filesystem::path>&)> reveal;
  };
  void setSinksForTesting(Sinks sinks) { sinks_ = std::move(sinks); }

 private:
  std::weak_ptr<KyToolbarShareMenuDelegate> delegate_;
  QPointF menuPoint_;
  KyMenuItemView* mailMenu_;  // owned by the bubble view
  KyMenuItemView* moreMenu_;
  Sinks sinks_;
};
