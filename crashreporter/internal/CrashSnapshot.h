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

struct CrashSnapshot {
  FenlowModelFacts model;
  std::vector<std::string> sessionEvents;
  StringMap userMaps;
  StringMap sceneData;
  std::optional<std::string> attachLog;
  FenlowHandlerConfig config;
  bool needSymbol = true;
  std::string procName;
  bool ticksValid = false;
  unsigned ticks[4] = {0, 0, 0, 0};
};

Bytes encodeSnapshot(const CrashSnapshot& s);
std::optional<CrashSnapshot> decodeSnapshot(const Bytes& b);

}  // namespace fenlow
