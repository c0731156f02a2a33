// The toolkit's smoke window: a real X11 window with a bubble menu and a toast. Each section is one function that
// builds on the window and returns whether it painted; add sections for new controls.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Lumarch/UserInterface/Menu/KyPopUpMenuController.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "platform/ui/AppearanceFeed.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/QtRunLoopDriver.h"
#include "tools/ui-smoke/CollectionSection.h"

namespace {

struct Section {
  const char* name;
  std::function<bool(QWidget& window)> run;
};

std::shared_ptr<KyPopUpMenuDelegate> delegate = std::make_shared<KyPopUpMenuDelegate>();
std::unique_ptr<KyPopUpMenuController> menu;  // released before the application object goes

std::vector<Section> sections() {
  return {
      {"bubble menu",
       [](QWidget& window) {
         menu = std::make_unique<KyPopUpMenuController>(&window, delegate,
                                                        std::vector<std::string>{"照片人数", "创建时间", "拍摄时间"});
         menu->updateCurrentPopUpType({"创建时间"});
         menu->setMenuPoint(QPointF(200, 300));
         menu->showWindow();
         return menu->bubbleWindow()->isVisible() && menu->bubbleWindow()->height() == 83;
       }},
      {"toast",
       [](QWidget& window) {
         KyToastCustomView::kyToastView().showToastWithTitle("图片已拷贝", &window);
         auto* panel = window.findChild<QWidget*>(QStringLiteral("KyToastPanel"));
         return panel && panel->isVisible();
       }},
      {"grid and outline", [](QWidget& window) { return runCollectionSection(window); }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::QtRunLoopDriver::install();
  platform::AppearanceFeed feed;
  const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
  QWidget window;
  window.setWindowTitle(QStringLiteral("Halcyra toolkit"));
  window.resize(800, 600);
  window.show();
  int failures = 0;
  QTimer::singleShot(200, [&] {
    for (const Section& s : sections()) {
      const bool ok = s.run(window);
      std::printf("%s: %s\n", s.name, ok ? "ok" : "FAILED");
      if (!ok) ++failures;
    }
    if (check) QTimer::singleShot(1500, &app, [&] { app.exit(failures == 0 ? 0 : 1); });
  });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { menu.reset(); });
  const int rc = app.exec();
  menu.reset();
  return rc;
}
