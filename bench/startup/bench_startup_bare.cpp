// The start-up bench's anchor: a bare QApplication with an empty QMainWindow, linking Qt Widgets and nothing of the
// program's, which reports its first paint the way the program does (the line "first-paint" on the descriptor named
// by HALCYRA_FIRST_PAINT_FD). Started by bench_startup; not run by hand.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <cstdlib>

namespace {

// The program's rule (KyReportFirstPaint): the first paint of any widget of the window counts.
class FirstPaintReport : public QObject {
 public:
  explicit FirstPaintReport(QWidget* window) : window_(window) { qApp->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || done_ || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != window_)
      return false;
    done_ = true;
    qApp->removeEventFilter(this);
    if (const char* fd = std::getenv("HALCYRA_FIRST_PAINT_FD"); fd && *fd) {
      const int d = std::atoi(fd);
      if (d > 2 && ::fcntl(d, F_GETFD) != -1) {
        [[maybe_unused]] const auto written = ::write(d, "first-paint\n", 12);
        ::close(d);
      }
    }
    return false;
  }

 private:
  QWidget* window_;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  FirstPaintReport report(&window);
  window.show();
  return QApplication::exec();
}
