/*
 * Prints either a live widget or a decoded picture, through two C entry points that can be looked
 * up by name. Both ask the user first and paint only after consent. The widget path reuses one
 * printer for the whole process and reports a result code with an optional message; the picture
 * path builds a fresh printer for each job.
 */
#include "Lumarch/UserInterface/FileOperation/print/KyPrintModule.h"

#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

QPrinter& sharedPrinter() {
  // Never destroyed: a printer may not outlive the application object, and this one lives as long as the process.
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

bool runDialog(QPrinter& printer, QWidget* parent) {
  QPrintDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

// `text` must hold exactly one %s, for the printer's name. A long message is cut to fit, and
// without a buffer only the code is returned.
int failed(char* why, std::size_t whySize, const char* text, const QPrinter& printer) {
  if (why != nullptr && whySize > 0) std::snprintf(why, whySize, text, printer.printerName().toUtf8().constData());
  return kKyPrintFailed;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int halcyra_print_view(QWidget* view, QWidget* parent,
                                                                        KyPrintPanelFn panel, void* context,
                                                                        char* why, std::size_t whySize) {
  QPrinter& printer = sharedPrinter();
  const bool print = panel ? panel(context, printer, parent) : runDialog(printer, parent);
  if (!print) return kKyPrintCancelled;
  const QSize size = view->size();
  if (size.isEmpty()) return kKyPrintNothing;
  QPainter painter;
  if (!painter.begin(&printer)) return failed(why, whySize, "Cannot start the print job on %s", printer);
  // Fit to the page both ways: shrink until the whole view fits, keep its proportions, never enlarge it past its
  // size in points; centred on the page.
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  const double pointScale = printer.resolution() / 72.0;
  // At 1200 dpi a point is 16.67 pixels. A 600 x 400 view on a 9000 x 13000 page gets min(16.67,
  // 15, 32.5) = 15, fills the width and starts 3500 pixels down.
  const double scale = std::min({pointScale, page.width() / size.width(), page.height() / size.height()});
  painter.translate((page.width() - size.width() * scale) / 2, (page.height() - size.height() * scale) / 2);
  painter.scale(scale, scale);
  view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  if (!painter.end()) return failed(why, whySize, "The print job on %s failed", printer);
  return kKyPrinted;
}

extern "C" __attribute__((visibility("default"))) bool halcyra_print_picture(const QImage& picture,
                                                                            QWidget* parent) {
  QPrinter printer;
  if (!runDialog(printer, parent)) return false;
  QPainter p(&printer);
  if (!p.isActive()) return false;
  const QRect page = p.viewport();
  // A 4000 x 2000 picture on a 1000 x 1400 page becomes 1000 x 500.
  const QSize fitted = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
  p.drawImage(QRect(QPoint(0, 0), fitted), picture);
  return p.end();
}
