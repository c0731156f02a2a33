#pragma once
// The face service's logging set-up and its console lines. `FCDebug::load()` runs once before the service serves
// anything: the log level (error, warning and info), the app-group loggers (console and file) and the two start-up
// records. Console lines are unlevelled messages for the system log (syslog, identity "mosswick") and standard
// error; the service writes its state lines and "face cluster data has issue." there. Safe from any thread.
class FCDebug {
 public:
  FCDebug() = delete;
  static void load();
};

// Writes one console line (no formatting of its own).
void KyConsoleLine(const char* text);
