#pragma once
// The end of the launch: the first paint of the main window. It is recorded with the start-up time monitor (which
// logs how long the launch took), and, when the environment variable HALCYRA_FIRST_PAINT_FD names an open file
// descriptor (the start-up benchmark passes one end of a pipe), the line "first-paint\n" is written to it once and
// the descriptor closed. Main thread only.
class QWidget;

inline constexpr const char* kKyFirstPaintFdVariable = "HALCYRA_FIRST_PAINT_FD";

// Watches `window` until its first paint; the watcher goes with the window.
void KyReportFirstPaint(QWidget* window);
