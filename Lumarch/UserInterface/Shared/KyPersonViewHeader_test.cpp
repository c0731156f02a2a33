// The person header of the search results: a round avatar, the name and the count.
#include "Lumarch/UserInterface/Shared/KyPersonViewHeader.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace {

TEST(KyPersonViewHeader, RoundAvatarNameAndCount) {
  KyPersonViewHeader header;
  header.resize(600, 60);
  QImage red(80, 120, QImage::Format_ARGB32);
  red.fill(Qt::red);
  header.updatePersonheaderWithImage(red, "小明", 3);
  EXPECT_EQ(header.nameLabel()->text().toStdString(), "小明");
  EXPECT_EQ(header.countLabel()->text().toStdString(), "3项");
  EXPECT_GT(header.countLabel()->x(), header.nameLabel()->geometry().right());

  const QImage shot = header.grab().toImage();
  const QRect avatar = header.avatarView()->geometry();
  EXPECT_EQ(avatar.size(), QSize(KyPersonViewHeader::kAvatarSide, KyPersonViewHeader::kAvatarSide));
  const qreal ratio = shot.devicePixelRatio();
  auto at = [&](QPoint p) { return shot.pixelColor(int(p.x() * ratio), int(p.y() * ratio)); };
  EXPECT_EQ(at(avatar.center()), QColor(Qt::red));
  // The square's corners lie outside the circle: nothing of the picture there.
  EXPECT_NE(at(avatar.topLeft() + QPoint(1, 1)), QColor(Qt::red));
  EXPECT_NE(at(avatar.bottomRight() - QPoint(1, 1)), QColor(Qt::red));

  // No name and no images: the count is not shown; a reused header keeps nothing.
  header.updatePersonheaderWithImage(red, "", 0);
  EXPECT_TRUE(header.countLabel()->text().isEmpty());
  header.prepareForReuse();
  EXPECT_TRUE(header.nameLabel()->text().isEmpty());
  EXPECT_NE(header.grab().toImage().pixelColor(int(avatar.center().x() * ratio), int(avatar.center().y() * ratio)),
            QColor(Qt::red));
}

}  // namespace
