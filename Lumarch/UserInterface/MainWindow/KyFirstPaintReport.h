#pragma once
// The end of the launch: the first paint of the main window. It is recorded with the start-up time monitor (which
// logs how long the launch took), and, when the environment variable HALCYRA_FIRST_PAINT_FD names an open file
// descriptor (the start-up benchmark passes one end of a pipe), the line "first-paint\n" is written to it once and
// the descriptor closed. When HALCYRA_FIRST_PAINT_STOP is also set to 1, the process then stops itself (SIGSTOP), so
// that whoever reads that line finds it exactly as it was at its first paint (the start-up test reads its mappings)
// until it sends SIGCONT. Main thread only.
class QWidget;

inline constexpr const char* kKyFirstPaintFdVariable = "HALCYRA_FIRST_PAINT_FD";
inline constexpr const char* kKyFirstPaintStopVariable = "HALCYRA_FIRST_PAINT_STOP";

// Watches `window` until its first paint; the watcher goes with the window.
void KyReportFirstPaint(QWidget* window);
