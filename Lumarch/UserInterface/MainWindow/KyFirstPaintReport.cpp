#include "Lumarch/UserInterface/MainWindow/KyFirstPaintReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <string>

#include "Lumarch/Common/KyStartupTimeMonitor.h"

namespace {

// The descriptor named by the variable, or -1 when it is unset, not a plain number or not open.
int reportDescriptor() {
  const char* value = std::getenv(kKyFirstPaintFdVariable);
  if (!value || !*value) return -1;
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(value, &end, 10);
  if (errno != 0 || *end != '\0' || fd < 3 || fd > 1 << 20) return -1;  // never the standard streams
  return ::fcntl(static_cast<int>(fd), F_GETFD) == -1 ? -1 : static_cast<int>(fd);
}

// Any widget of the window painting counts: children that cover the window may leave it nothing to paint itself.
// The application-wide filter lives only until that first paint.
class FirstPaintWatch : public QObject {
 public:
  explicit FirstPaintWatch(QWidget* window) : QObject(window), window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~FirstPaintWatch() override {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || reported_ || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != window_)
      return false;
    reported_ = true;
    QCoreApplication::instance()->removeEventFilter(this);
    KyStartupTimeMonitor::sharedMonitor().appDidFinishLoading();
    if (const int fd = reportDescriptor(); fd >= 0) {
      static constexpr char kLine[] = "first-paint\n";
      [[maybe_unused]] const auto written = ::write(fd, kLine, sizeof kLine - 1);
      ::close(fd);
      if (const char* stop = std::getenv(kKyFirstPaintStopVariable); stop && std::strcmp(stop, "1") == 0)
        ::raise(SIGSTOP);
    }
    ::unsetenv(kKyFirstPaintFdVariable);  // the descriptor is gone: no later window reports into a reused one
    ::unsetenv(kKyFirstPaintStopVariable);
    return false;
  }

 private:
  QWidget* window_;
  bool reported_ = false;
};

}  // namespace

void KyReportFirstPaint(QWidget* window) {
  if (window) new FirstPaintWatch(window);
}
