#include "platform/ui/QtRunLoopDriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <climits>
#include <cstdio>

#include "platform/foundation/MainThread.h"

namespace platform {
namespace {

const QEvent::Type kServiceEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

int msUntil(RunLoopDriver::Clock::time_point t) {
  const auto left = t - RunLoopDriver::Clock::now();
  if (left <= RunLoopDriver::Clock::duration::zero()) return 0;
  // Round up: waking a little late is harmless, waking early only costs a second wake-up.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

// Receives the service events and owns the timers; lives on the main thread.
class QtRunLoopDriver::Pump : public QObject {
 public:
  explicit Pump(QtRunLoopDriver* driver) : driver_(driver) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { driver_->service(); });
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
      QObject::connect(
          dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
          [] { RunLoop::main().notifyObservers(kRunLoopBeforeWaiting); }, Qt::DirectConnection);
      QObject::connect(
          dispatcher, &QAbstractEventDispatcher::awake, this,
          [] { RunLoop::main().notifyObservers(kRunLoopAfterWaiting); }, Qt::DirectConnection);
    }
  }

  bool event(QEvent* e) override {
    if (e->type() != kServiceEvent) return QObject::event(e);
    driver_->service();
    return true;
  }

  // Fires the run loop's next timer on time.
  void rearm() {
    const auto next = RunLoop::main().nextTimerDeadline();
    if (!next) {
      timer_.stop();
      return;
    }
    timer_.start(msUntil(*next));
  }

 private:
  QtRunLoopDriver* const driver_;  // owns this pump
  QTimer timer_{this};
};

bool QtRunLoopDriver::install() {
  if (!QCoreApplication::instance() || !isMainThread()) {
    std::fprintf(stderr, "runloop: the Qt driver needs a QCoreApplication and the main thread\n");
    return false;
  }
  RunLoop::main().setDriver(std::make_unique<QtRunLoopDriver>());
  // Without the application object there is no Qt loop to post to: the main loop falls back to its own driver.
  QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { RunLoop::main().setDriver(nullptr); });
  return true;
}

QtRunLoopDriver::QtRunLoopDriver() : pump_(new Pump(this)) {}

QtRunLoopDriver::~QtRunLoopDriver() { delete pump_; }  // also drops its posted events

void QtRunLoopDriver::wakeUp() {
  if (servicePosted_.exchange(true)) return;  // one service event in flight is enough
  QCoreApplication::postEvent(pump_, new QEvent(kServiceEvent), Qt::HighEventPriority);
}

void QtRunLoopDriver::service() {
  servicePosted_ = false;                           // wake-ups from now on post again
  if (RunLoop::main().serviceFromHost()) wakeUp();  // more is pending: come back after Qt's own events
  pump_->rearm();
}

void QtRunLoopDriver::waitForWork(Clock::time_point deadline) {
  // Qt waits for its events, our service event among them; a timer bounds the wait.
  QTimer bound;
  bound.setSingleShot(true);
  bound.setTimerType(Qt::PreciseTimer);
  const bool bounded = deadline != Clock::time_point::max();
  if (bounded) {
    const int ms = msUntil(deadline);
    if (ms == 0) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      return;
    }
    bound.start(ms);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace platform
