#pragma once
// The face service's crash-reporter set-up, done once when the listener delegate is made: the service's identity
// (bundle version, its bundle identifier as application key, log on, in-process symbolication, channel "test",
// device id), the current log file whose tail the reporter attaches to a crash record, and the service's crash
// callback. Everything the callback needs is prepared here, outside the signal handler.
#include <filesystem>
#include <string>

// ".fenlow/<bundle identifier>/crash_metrics.txt", relative to the reporter's storage root (the shared container,
// beside the service's other data).
std::string KyServiceCrashMetricsFile();

// Configures the shared reporter once per process (later calls do nothing).
void KyServiceInitCrashAnalyser();

// The service's crash callback: writes the short version into the prepared metrics file (replacing it; skipped
// when it cannot be opened) with plain system calls only, as it runs inside the crash handler. Returns 0. The log
// tail is attached by the reporter itself from the prepared log file.
long KyServiceCrashCallback();

// Prepares what the callback writes (the metrics path under `storageRoot` and the version text). Set-up calls it;
// tests call it with their own folder.
void KyServicePrepareCrashMetrics(const std::filesystem::path& storageRoot, const std::string& shortVersion);
