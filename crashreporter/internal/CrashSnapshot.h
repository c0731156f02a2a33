#pragma once
// The process's values as a crash must record them, kept ready for the signal path: the model, the application's
// session events, user and scene values, the attached log text, the handler's filters and merge choice, and the
// symbol settings. Stored as an archive (internal/FenlowArchive.h) inside the raw crash file.
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/FenlowCrashHandler.h"
#include "crashreporter/FenlowModelBase.h"

namespace fenlow {

// Built on a normal thread (FenlowCrashHandler::publishSnapshot) whenever one of these values changes and copied
// into the crash-time slot; the crash path never builds one. A plain value: copy it freely.
struct CrashSnapshot {
  FenlowModelFacts model;
  // The application's recent session events, oldest first.
  std::vector<std::string> sessionEvents;
  // Dropped, with attachLog, when the snapshot would not fit the slot.
  StringMap userMaps;
  StringMap sceneData;
  std::optional<std::string> attachLog;
  FenlowHandlerConfig config;
  // Whether stacks are symbolised when the crash record is completed at the next start.
  bool needSymbol = true;
  std::string procName;
  // ticks holds /proc/stat's processor totals when the snapshot was taken (user, system, idle, nice), in clock
  // ticks; meaningless unless ticksValid.
  bool ticksValid = false;
  unsigned ticks[4] = {0, 0, 0, 0};
};

// Never fails; the caller checks the size against the slot.
Bytes encodeSnapshot(const CrashSnapshot& s);
// Nothing when the bytes are not an archive; keys that are missing keep their defaults.
std::optional<CrashSnapshot> decodeSnapshot(const Bytes& b);

}  // namespace fenlow
