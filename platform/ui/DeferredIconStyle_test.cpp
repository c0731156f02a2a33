#include "platform/ui/DeferredIconStyle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOption>

namespace platform::ui {
namespace {

// The application's style, counting the standard icons it is asked for.
class CountingStyle : public QProxyStyle {
 public:
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
    ++asked;
    return QProxyStyle::standardIcon(icon, option, widget);
  }
  mutable int asked = 0;
};

TEST(DeferredIconStyleTest, AStandardIconIsReadOnFirstUseAndIsTheBaseStylesOwn) {
  for (const auto which : {QStyle::SP_DirIcon, QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_FileIcon}) {
    SCOPED_TRACE(static_cast<int>(which));
    auto* base = new CountingStyle;
    DeferredIconStyle style(base);
    QIcon icon = style.standardIcon(which);
    // Handing the icon to a button and laying it out does not read it.
    QPushButton button;
    button.setIcon(icon);
    EXPECT_FALSE(icon.isNull());
    (void)button.sizeHint();
    EXPECT_EQ(base->asked, 0);

    const QImage drawn = icon.pixmap(16).toImage();
    EXPECT_EQ(base->asked, 1);
    const QIcon copy = icon;  // copies share what was read
    EXPECT_EQ(copy.pixmap(16).toImage(), drawn);
    EXPECT_EQ(base->asked, 1);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn, base->standardIcon(which, nullptr, nullptr).pixmap(16).toImage());
  }
}

TEST(DeferredIconStyleTest, AnIconAskedWithAnOptionIsReadAtOnce) {
  auto* base = new CountingStyle;
  DeferredIconStyle style(base);
  QStyleOption option;
  const QIcon icon = style.standardIcon(QStyle::SP_DirIcon, &option);
  EXPECT_EQ(base->asked, 1);
  EXPECT_FALSE(icon.isNull());
}

}  // namespace
}  // namespace platform::ui
