/*
 * Builds a crash record from a caught exception or a custom error while the process goes on
 * running. The factories only fill the object; throwException() then resets the runtime's shared
 * crash data, fills it through packetCrashData() and hands it to the crash handler by
 * uploadCrash(). One of two fillers does the work, chosen by whether `exception` is set, and both
 * finish by generating the crash log from what they put into the crash data. As that data is
 * shared, a second report must not start before the first has been handed over.
 */
#include "crashreporter/CaughtError.h"

#include <algorithm>
#include <memory>

#include "crashreporter/FenlowCrashHandler.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowStackCollector.h"
#include "crashreporter/internal/FenlowClock.h"
#include "crashreporter/internal/FenlowRuntime.h"
#include "crashreporter/internal/SignalSafe.h"
#include "crashreporter/internal/ThreadCaptureEngine.h"

namespace {

// Walks every thread (none marked as crashed) into the crash data's thread list.
void walkAllThreads(FenlowCrashData& d) {
  // Preparation comes before the capture. The arena lives on the heap and is freed on return, so
  // collectThreads() has to run before that, and nothing kept in `d` may point into it.
  fenlow::capture::prepareCapture();
  auto arena = std::make_unique<fenlow::capture::Arena>();
  fenlow::capture::captureAllThreads(arena.get(), nullptr, 200);
  FenlowStackCollector::sharedInstance().collectThreads(*arena, d, false, false);
}

// Rebuilds the list from allThreadInfos, each name once and in order of first sight: threads with
// {a, b} and {b, c} give a, b, c. It clears first, so names from elsewhere must be added after
// this call.
void unionShortNames(FenlowCrashData& d) {
  d.allStackShortNames.clear();
  for (const auto& t : d.allThreadInfos)
    for (const auto& n : t->getAllShortNames())
      if (std::find(d.allStackShortNames.begin(), d.allStackShortNames.end(), n) == d.allStackShortNames.end())
        d.allStackShortNames.push_back(n);
}

}  // namespace

std::shared_ptr<CaughtError> CaughtError::errorWithNSException(const FenlowException& exception,
                                                               std::optional<std::string> message) {
  auto e = std::make_shared<CaughtError>();
  // Taken from the message before that is moved away below; without a message it is empty. The
  // exception's own reason stays in `exception`.
  e->reason = message.value_or("");
  e->exception = exception;
  e->message = std::move(message);
  return e;
}

std::shared_ptr<CaughtError> CaughtError::errorWithName(std::string name, std::string reason, std::string callStack,
                                                        std::optional<std::string> threads) {
  auto e = std::make_shared<CaughtError>();
  // A copy, because the same text is moved into `message` two lines on; both hold it afterwards.
  e->reason = reason;
  e->errorName = std::move(name);
  e->message = std::move(reason);
  e->stacks = std::move(callStack);
  e->threads = std::move(threads);
  return e;
}

std::string CaughtError::getErrorStack() {
  // A text already present wins, even an empty one, so changing `exception` or `stacks` after the
  // first call has no effect.
  if (errorStack) return *errorStack;
  if (exception) {
    std::string joined;
    for (size_t i = 0; i < exception->callStackSymbols.size(); ++i) {
      // The newline goes before every symbol but the first, so "a", "b" give "a\nb" with none
      // trailing.
      if (i) joined += "\n";
      joined += exception->callStackSymbols[i];
    }
    errorStack = joined;
    return joined;
  }
  errorStack = stacks.value_or("");
  return *errorStack;
}

void CaughtError::throwException(fenlow::FenlowRuntime& runtime) {
  FenlowCrashData& d = runtime.crashData();
  d.resetCapture();  // nothing of an earlier report carries over
  // Set once, after the reset; the crash log is generated with this same value.
  d.time = fenlow::nowMs();
  d.handler = "Caught Error Handler";
  d.caughtError = true;
  d.expIsCaughtError = !exception;
  d.caughtErrorStack = getErrorStack();
  if (packetCrashData(runtime, d))
    uploadCrash(runtime);
  else
    FENLOG_WARN("Fail to packet customized crash data");
}

void CaughtError::uploadCrash(fenlow::FenlowRuntime& runtime) { runtime.crashHandler().crashHapped(); }

bool CaughtError::packetCrashData(fenlow::FenlowRuntime& runtime, FenlowCrashData& data) {
  // Without an exception the first filler returns false before it touches `data`, so the second
  // starts from the freshly reset state.
  return packetNSException(runtime, data) || packetErrorMessage(runtime, data);
}

bool CaughtError::packetNSException(fenlow::FenlowRuntime& runtime, FenlowCrashData& d) {
  if (!exception) return false;
  d.exp = exception;
  d.type = exception->name;
  // For example, reason "bad index" with message "while sorting" gives "bad index\t***[Message:
  // while sorting]"; without a message the reason stands alone.
  d.error = message ? exception->reason + "\t***[Message: " + *message + "]" : exception->reason;
  d.address.clear();
  d.crashThread = fenlow::sigsafe::currentTid();
  auto& collector = FenlowStackCollector::sharedInstance();
  collector.reloadImages();
  auto oc = std::make_shared<FenlowThreadInfo>();
  // The stack comes from the addresses the exception carries, not from the thread walk, which
  // would show this reporting code instead.
  oc->threadStacks = collector.createAddrInfos(exception->returnAddresses);
  d.ocThreadInfo = oc;
  walkAllThreads(d);
  unionShortNames(d);
  // The exception's frames are not part of allThreadInfos, so their names are merged in
  // separately, again without duplicates.
  for (const auto& n : oc->getAllShortNames())
    if (std::find(d.allStackShortNames.begin(), d.allStackShortNames.end(), n) == d.allStackShortNames.end())
      d.allStackShortNames.push_back(n);
  const FenlowModelFacts m = runtime.model().facts();
  d.processName = m.processName;
  FenlowBinaryImageCollector::collectBinaryInfos(collector.images(), m.processName, d);
  d.crashStackShortNames = oc->getAllShortNames();
  const auto images = collector.images();
  d.crashlog = generateCrashLog(d, m, &images, d.time);  // the walked threads reach the record through it
  return true;
}

bool CaughtError::packetErrorMessage(fenlow::FenlowRuntime& runtime, FenlowCrashData& d) {
  d.type = errorName.value_or("");
  d.error = message;
  d.address.clear();
  auto& collector = FenlowStackCollector::sharedInstance();
  collector.reloadImages();
  if (threads) {
    // The caller's thread text replaces the walk, so the list stays empty and the union below
    // yields no short names.
    d.allThreadInfos.clear();
  } else {
    walkAllThreads(d);
  }
  unionShortNames(d);
  const FenlowModelFacts m = runtime.model().facts();
  d.processName = m.processName;
  const auto images = collector.images();
  FenlowBinaryImageCollector::collectBinaryInfos(images, m.processName, d);
  d.crashlog = generateCrashLog(d, m, &images, d.time);
  return true;
}
