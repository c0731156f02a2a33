// The start-up bench's anchor: a bare QApplication with an empty QMainWindow, linking Qt Widgets and nothing of the
// program's, which reports its first paint the way the program does (the line "first-paint" on the descriptor named
// by HALCYRA_FIRST_PAINT_FD, then, with HALCYRA_FIRST_PAINT_STOP=1, it stops itself). Started by bench_startup
// with the program's first-window size as its two arguments (width, height), or without them at QMainWindow's own
// default size; a third argument is a line of text the window shows in a label (the first window's text: fontconfig's
// set-up and the faces the text needs, which the empty window never loads); with a fourth, "weights", the text is
// shown three times, in the regular, bold and extra-light weights the program's first window draws (its rows, its
// page title, a light button): the faces of that first frame and nothing else of it. Not run by hand.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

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
        if (const char* stop = std::getenv("HALCYRA_FIRST_PAINT_STOP"); stop && std::strcmp(stop, "1") == 0)
          ::raise(SIGSTOP);
      }
    }
    return false;
  }

 private:
  QWidget* window_;
  bool done_ = false;
};

int sizeArgument(const char* text) {
  const int v = std::atoi(text);
  return v > 0 && v <= 16384 ? v : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  if (argc >= 3 && argc <= 5) {
    if (const int w = sizeArgument(argv[1]), h = sizeArgument(argv[2]); w && h) window.resize(w, h);
  }
  if (argc == 4) window.setCentralWidget(new QLabel(QString::fromUtf8(argv[3])));
  if (argc == 5 && std::strcmp(argv[4], "weights") == 0) {
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    for (const QFont::Weight weight : {QFont::Normal, QFont::Bold, QFont::ExtraLight}) {
      auto* label = new QLabel(QString::fromUtf8(argv[3]));
      QFont font = label->font();
      font.setWeight(weight);
      label->setFont(font);
      column->addWidget(label);
    }
    window.setCentralWidget(texts);
  }
  FirstPaintReport report(&window);
  window.show();
  return QApplication::exec();
}
