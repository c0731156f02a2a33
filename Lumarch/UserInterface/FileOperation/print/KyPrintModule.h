#pragma once
// Printing lives in a module of its own (libhalcyra-print.so in the program's lib/halcyra folder), opened on the
// first print, so that the program starts without Qt's print support. These are its entry points; callers reach
// them through KyPrintEntry (KyImageUtilUI.h's users never see the module). Main thread only.
#include <cstddef>
#include <string>

#include "platform/system/ProgramModule.h"

class QImage;
class QPrinter;
class QWidget;

extern "C" {

// Lets the user set up `printer` for a job over `parent`; true to print. `context` is the caller's own.
using KyPrintPanelFn = bool (*)(void* context, QPrinter& printer, QWidget* parent);

// How a print of a view ended.
enum KyPrintResult { kKyPrinted = 0, kKyPrintCancelled = 1, kKyPrintNothing = 2, kKyPrintFailed = 3 };

// Prints `view` on the process's shared printer (kept between jobs with the user's settings), after `panel` (the
// print dialog when null) agreed: fitted to the page both ways, never enlarged past its size in points, centred.
// On kKyPrintFailed `why` (at most `whySize` bytes, always ended) says what went wrong, naming the printer.
using KyPrintViewFn = int (*)(QWidget* view, QWidget* parent, KyPrintPanelFn panel, void* context, char* why,
                              std::size_t whySize);
int halcyra_print_view(QWidget* view, QWidget* parent, KyPrintPanelFn panel, void* context, char* why,
                       std::size_t whySize);

// Prints `picture` on a new printer after the print dialog over `parent`: scaled into the page, its proportions
// kept, at the page's top left. False when cancelled or the job failed.
using KyPrintPictureFn = bool (*)(const QImage& picture, QWidget* parent);
bool halcyra_print_picture(const QImage& picture, QWidget* parent);

}

// The module's entry point `symbol` of type `Fn`, or null when the module or the symbol is missing; `error` then
// says why (a module that failed to open is not tried again).
template <class Fn>
Fn KyPrintEntry(const char* symbol, std::string* error) {
  return platform::programModuleEntry<Fn>("printing", "libhalcyra-print.so", symbol, error);
}
