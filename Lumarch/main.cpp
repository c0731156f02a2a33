// Halcyra's entry point.
#include <QApplication>
#include <QMainWindow>

#include "platform/ui/QtRunLoopDriver.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Halcyra");
  QApplication::setOrganizationDomain("orvane.com");
  // Qt's event loop is the main run loop from here on: the main queue and run-loop timers run inside it.
  platform::QtRunLoopDriver::install();
  QMainWindow window;
  window.setWindowTitle("Halcyra");
  window.resize(1200, 800);
  window.show();
  return QApplication::exec();
}
