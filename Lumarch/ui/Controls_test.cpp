// The shell's shared controls: the toast and the share menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "Lumarch/ui/KySharingMenu.h"
#include "Lumarch/ui/KyToastCustomView.h"

namespace {

bool spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
  return done();
}

class ControlsTest : public ::testing::Test {};

TEST_F(ControlsTest, ToastShowsADarkRoundedPanelAndRemovesItself) {
  QWidget owner;
  owner.resize(400, 300);
  owner.setStyleSheet("background: white;");
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  KyToastCustomView::kyToastView().showToastWithTitle("图片已拷贝", &owner);
  auto* panel = owner.findChild<QWidget*>(QStringLiteral("KyToastPanel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->size(), QSize(220, 60));
  EXPECT_EQ(panel->geometry().center(), owner.rect().center());
  EXPECT_EQ(KyToastCustomView::kyToastView().toastTitleLabel()->text(), QStringLiteral("图片已拷贝"));
  // Once faded in: black at 0.8 over white.
  QImage img;
  EXPECT_TRUE(spinUntil([&] {
    img = owner.grab().toImage();
    return img.pixelColor(panel->geometry().left() + 3, panel->geometry().center().y()).lightness() < 80;
  }));
  EXPECT_EQ(img.pixelColor(panel->geometry().topLeft()), QColor(Qt::white));  // rounded corner
  EXPECT_TRUE(spinUntil([&] { return owner.findChild<QWidget*>(QStringLiteral("KyToastPanel")) == nullptr; }));

  // A long message widens the panel instead of being cut; an empty one keeps the view's size.
  KyToastCustomView::kyToastView().showToastWithTitle(std::string(40, 'x') + "网络连接失败，请检查网络设置", &owner);
  auto* wide = owner.findChild<QWidget*>(QStringLiteral("KyToastPanel"));
  ASSERT_NE(wide, nullptr);
  EXPECT_GT(wide->width(), 220);
  KyToastCustomView::kyToastView().showToastWithTitle("", &owner);
  QWidget* empty = nullptr;
  for (auto* p : owner.findChildren<QWidget*>(QStringLiteral("KyToastPanel"))) {
    if (p != wide) empty = p;
  }
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size(), QSize(220, 60));
  EXPECT_TRUE(spinUntil([&] { return owner.findChild<QWidget*>(QStringLiteral("KyToastPanel")) == nullptr; }));
}

TEST_F(ControlsTest, ShareMenuOffersOnlyEmailAndActsThroughTheChosenService) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("ky_share_" + std::to_string(::getpid()));
  fs::create_directories(dir / "bin");
  const fs::path log = dir / "xdg-email.log";
  {
    std::ofstream script(dir / "bin" / "xdg-email");
    // The log appears whole (written aside, then moved): the test reads it as soon as it exists.
    script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << log.string() << ".part' && mv '"
           << log.string() << ".part' '" << log.string() << "'\n";
  }
  fs::permissions(dir / "bin" / "xdg-email", fs::perms::owner_all);
  const fs::path photo = dir / "a photo.jpg";
  std::ofstream(photo) << "x";
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);

  std::shared_ptr<KySharingService> chosen;
  QMenu* menu = KySharingMenu::menuForSharingItems(
      {photo}, [&](const std::shared_ptr<KySharingService>& s) { chosen = s; },
      {KySharingService::kComposeEmail, KySharingService::kAirDrop, KySharingService::kAddToPhotos,
       KySharingService::kComposeMessage});
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), QStringLiteral("分享"));
  ASSERT_EQ(menu->actions().size(), 1);
  menu->actions().first()->trigger();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->name(), KySharingService::kComposeEmail);
  ASSERT_TRUE(chosen->performWithItems({photo}));
  EXPECT_TRUE(spinUntil([&] { return fs::exists(log) && fs::file_size(log) > 0; }));
  std::ifstream in(log);
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_EQ(a, "--attach");
  EXPECT_EQ(b, photo.string());  // one argument, spaces and all: no shell in between
  delete menu;

  // Offered services not in the supported list are dropped: an empty menu, not null.
  QMenu* empty = KySharingMenu::menuForSharingItems({photo}, nullptr, {KySharingService::kAirDrop});
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->actions().isEmpty());
  delete empty;
  // A missing file is not shared.
  EXPECT_EQ(KySharingMenu::menuForSharingItems({dir / "missing.jpg"}, nullptr, {KySharingService::kComposeEmail}),
            nullptr);
  setenv("PATH", savedPath.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
