#include "platform/ui/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace platform {

namespace {

int gWriteFd = -1;  // written by the signal handler only

void onTerminationSignal(int signo) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signo);
  // A full pipe already holds a signal that the main loop will see; nothing is lost by dropping this one.
  (void)!::write(gWriteFd, &byte, 1);
  errno = saved;
}

}  // namespace

bool installTerminationSignalHandler(std::function<void(int signo)> onSignal) {
  if (gWriteFd >= 0 || QCoreApplication::instance() == nullptr) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  gWriteFd = fds[1];
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = fds[0], onSignal = std::move(onSignal)] {
    unsigned char buf[16];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
      std::signal(SIGTERM, SIG_DFL);
      std::signal(SIGINT, SIG_DFL);
      for (ssize_t i = 0; i < n; ++i) onSignal(buf[i]);
    }
  });
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

}  // namespace platform
