// Halcyra's entry point.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Halcyra");
  QApplication::setOrganizationDomain("orvane.com");
  QMainWindow window;
  window.setWindowTitle("Halcyra");
  window.resize(1200, 800);
  window.show();
  return QApplication::exec();
}
