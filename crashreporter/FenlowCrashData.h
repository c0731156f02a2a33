#pragma once
// What is known about the crash or caught report being recorded: type, reason, address, time, the threads and
// their frames, the images they touch, the register dump and the crash log text; and the values the application
// supplied beforehand (session events, user key-values, scene values), which every record carries.
// The crash-specific fields are reset at each capture, so a later report never carries an earlier one's type or
// stack. The application's values are guarded by a mutex (set from any thread); the crash-specific fields belong
// to the thread that records.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/FenlowKvtRecords.h"

// One frame of a stack.
class FenlowCrashAddrInfo {
 public:
  std::int32_t index = 0;      // position in the address list it was made from
  std::uintptr_t addr = 0;     // the address as collected
  std::string moduleName;      // short name of the image that holds it
  std::string lineStr;         // symbol text, or "base + offset"
  std::uint64_t offset = 0;    // address (aligned down to 16) minus image base

  // The frame as it appears in the record's call stack text.
  std::string getFullStackLine() const;
  std::string description() const;
};

// One thread of the capture and its frames; filled by the stack collector, read by the record builder.
class FenlowThreadInfo {
 public:
  bool isCrashThread = false;
  std::int32_t threadIndex = 0;
  std::optional<std::string> threadName;  // nothing when unknown, empty when the thread has no name
  std::vector<std::shared_ptr<FenlowCrashAddrInfo>> threadStacks;  // innermost first

  // The image names of the frames, in first-seen order without repeats.
  std::vector<std::string> getAllShortNames() const;
  std::string getCurrThreadUUID() const;  // the decimal offsets of all frames, concatenated
  // One line per frame, innermost first.
  std::string getCurrThreadStackLines() const;
  std::string description() const;
  std::string debugDescription() const;
};

// One image the stacks touch, as carried into the record.
struct CrashBinInfo {
  std::string processName, processUUID, processArch, processAddr;
};

// An exception as the reporter sees it (the stand-in for the platform's exception object).
struct FenlowException {
  std::string name;
  std::string reason;
  std::vector<std::uintptr_t> returnAddresses;
  std::vector<std::string> callStackSymbols;
};

// Owns the current capture and the application's values. One recorder at a time fills the capture (the crash
// handler serialises recording); readers of the capture run on that recorder's thread.
class FenlowCrashData {
 public:
  static constexpr std::size_t kMaxSessionEvents = 100;
  static constexpr std::size_t kMaxSessionEventChars = 200;
  static constexpr std::size_t kMaxSceneEntries = 15;

  // ---- per capture (reset by resetCapture)
  // ms since 1970 on the local clock.
  std::int64_t time = 0;
  // The signal's name, or an uncaught exception's type with the signal in brackets; error is the reason text.
  std::string type;
  std::optional<std::string> error;
  std::string address;
  std::int32_t crashThread = 0;
  // The program's own image (the one named like the process), for the record's application info.
  std::string processName, processUUID, processArch, processAddr;
  // The other images that appear in any thread's stack.
  std::vector<CrashBinInfo> crashBinInfos;
  std::vector<std::string> crashStackShortNames;
  std::vector<std::string> allStackShortNames;
  std::optional<FenlowException> exp;
  bool expIsCaughtError = false;   // exp is a caught error itself (its stack text is the crash stack)
  std::string caughtErrorStack;    // that error's stack text
  std::string crashlog;
  std::string handler;
  std::vector<std::shared_ptr<FenlowThreadInfo>> allThreadInfos;
  // The thread that faulted (also in allThreadInfos); ocThreadInfo the stack an exception or caught error carried.
  // Either may be null.
  std::shared_ptr<FenlowThreadInfo> crashThreadInfo;
  std::shared_ptr<FenlowThreadInfo> ocThreadInfo;
  std::string registerDatas;
  std::string objcMsgData;
  bool crashOnceMore = false;
  std::string lastExceptionInfo;
  bool caughtError = false;

  // Clears every per-capture field; the application's values stay.
  void resetCapture();
  void addLastExceptionInfo(const std::string& text);
  bool needCheckFirstLineOcMsg() const;
  bool isUnityException() const { return false; }
  // The stack text the record sends: a caught error's own text, else the carried stack, else the crashed thread's
  // frames, else "empty stack".
  std::string crashStack() const;

  // ---- the application's values (any thread)
  // Ignores an event of no characters or more than kMaxSessionEventChars; keeps the newest kMaxSessionEvents.
  void appendSessionEvent(const std::string& event);
  void addUserMapData(const std::string& key, const std::string& value);
  void setScene(unsigned long scene);
  void setSdkScene(unsigned long scene);
  void addSceneValue(const std::string& value, const std::string& key);
  void addSdkSceneValue(const std::string& value, const std::string& key);
  std::vector<std::string> sessionEvents() const;
  fenlow::StringMap userMaps() const;
  fenlow::StringMap sceneData() const;
  // Replaces the three at once (a record completed from a stored crash carries the crashed process's values).
  void setApplicationValues(std::vector<std::string> events, fenlow::StringMap user, fenlow::StringMap scene);
  // Called after each change of the application's values (the crash-time snapshot follows them).
  // The listener runs on the thread that made the change, outside the mutex.
  void setChangeListener(std::function<void()> listener);

 private:
  void changed();
  mutable std::mutex mu_;  // guards the four below
  std::vector<std::string> sessionEvents_;
  fenlow::StringMap userMaps_;
  fenlow::StringMap sceneData_;
  std::function<void()> listener_;
};
