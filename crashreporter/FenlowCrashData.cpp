/*
 * Formats stack frames and threads as text and holds the state of one capture next to the
 * application's own values. The recorder fills the public capture fields without a lock and clears
 * them with resetCapture. The setters of application values write under mu_ and call changed after
 * releasing it, so the listener can read the new values back; the getters return copies taken
 * under the same mutex. setApplicationValues replaces the values without telling the listener.
 */
#include "crashreporter/FenlowCrashData.h"

#include <cinttypes>
#include <algorithm>
#include <cctype>

#include "crashreporter/FenlowLog.h"
#include "crashreporter/internal/FenlowText.h"

using fenlow::formatString;

// Index 3 gives "3 ", then a space and the image name padded to 30 columns; longer names are not
// cut and push the rest to the right. The address takes 18 columns, so 0x1f40 is written
// 0x0000000000001f40.
std::string FenlowCrashAddrInfo::getFullStackLine() const {
  std::string s = formatString("%-2d", index);
  if (!moduleName.empty()) {
    s += " " + moduleName;
    if (moduleName.size() < 30) s += std::string(30 - moduleName.size(), ' ');
  } else {
    s += formatString("%-30s", " ");
  }
  s += formatString(" %#018" PRIxPTR " ", addr);
  s += lineStr;
  return s;
}

std::string FenlowCrashAddrInfo::description() const {
  return formatString("%-2d %-37s %" PRIuPTR " %s", index, moduleName.c_str(), addr, lineStr.c_str());
}

std::vector<std::string> FenlowThreadInfo::getAllShortNames() const {
  std::vector<std::string> out;
  for (const auto& f : threadStacks) {
    if (!f || f->moduleName.empty()) continue;
    if (std::find(out.begin(), out.end(), f->moduleName) == out.end()) out.push_back(f->moduleName);
  }
  return out;
}

// Offsets within an image do not depend on where it was loaded, so the same stack gives the same
// text in different runs; offsets 16 and 32 give "1632". generateExpUploadObj hashes this text as
// part of the crash's identity.
std::string FenlowThreadInfo::getCurrThreadUUID() const {
  std::string s;
  for (const auto& f : threadStacks)
    if (f) s += std::to_string(f->offset);
  return s;
}

std::string FenlowThreadInfo::getCurrThreadStackLines() const {
  std::string s;
  for (const auto& f : threadStacks)
    if (f) s += f->getFullStackLine() + "\n";
  return s;
}

// An unknown name prints as "(null)", an empty one as nothing.
std::string FenlowThreadInfo::description() const {
  return formatString("Thread %d name: %s", threadIndex, threadName ? threadName->c_str() : "(null)");
}

std::string FenlowThreadInfo::debugDescription() const {
  std::string frames;
  for (size_t i = 0; i < threadStacks.size(); ++i) {
    if (i) frames += "\n";
    frames += threadStacks[i]->description();
  }
  return "\n" + description() + formatString("\nThread %d:\n", threadIndex) + frames;
}

// A new per-capture field has to be cleared here too, or it would carry over into the next report.
// sessionEvents_, userMaps_, sceneData_ and listener_ are left alone.
void FenlowCrashData::resetCapture() {
  time = 0;
  type.clear();
  error.reset();
  address.clear();
  crashThread = 0;
  processName.clear();
  processUUID.clear();
  processArch.clear();
  processAddr.clear();
  crashBinInfos.clear();
  crashStackShortNames.clear();
  allStackShortNames.clear();
  exp.reset();
  expIsCaughtError = false;
  caughtErrorStack.clear();
  crashlog.clear();
  handler.clear();
  allThreadInfos.clear();
  crashThreadInfo.reset();
  ocThreadInfo.reset();
  registerDatas.clear();
  objcMsgData.clear();
  crashOnceMore = false;
  lastExceptionInfo.clear();
  caughtError = false;
}

// Once crashOnceMore is set, further text is dropped, so code that fills in a capture sets that
// flag after the last line.
void FenlowCrashData::addLastExceptionInfo(const std::string& text) {
  if (!crashOnceMore) lastExceptionInfo += text + "\n";
}

bool FenlowCrashData::needCheckFirstLineOcMsg() const {
  if (!crashThreadInfo || crashThreadInfo->threadStacks.empty()) return false;
  const auto& f = crashThreadInfo->threadStacks.front();
  // rfind(text, 0) == 0 tests for a prefix without searching the whole string.
  return f->index == 0 && (f->moduleName.rfind("libobjc.", 0) == 0 || f->lineStr.rfind("objc_msgSend", 0) == 0);
}

std::string FenlowCrashData::crashStack() const {
  if (caughtError && expIsCaughtError) return caughtErrorStack;
  if (ocThreadInfo) return ocThreadInfo->getCurrThreadStackLines();
  if (crashThreadInfo) return crashThreadInfo->getCurrThreadStackLines();
  return "empty stack";
}

void FenlowCrashData::appendSessionEvent(const std::string& event) {
  const size_t chars = fenlow::utf8Length(event);
  if (chars < 1 || chars > kMaxSessionEventChars) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (sessionEvents_.size() >= kMaxSessionEvents) sessionEvents_.erase(sessionEvents_.begin());
    sessionEvents_.push_back(event);
  }
  changed();
}

void FenlowCrashData::addUserMapData(const std::string& key, const std::string& value) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    userMaps_[key] = value;
  }
  changed();
}

void FenlowCrashData::setScene(unsigned long scene) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    sceneData_["C01"] = std::to_string(scene);
  }
  changed();
}

void FenlowCrashData::setSdkScene(unsigned long scene) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    sceneData_["C02"] = std::to_string(scene);
  }
  changed();
}

namespace {
// Letters and digits only: "level1" passes, "level_1" and the empty key do not. The cast matters
// because isalnum is undefined for negative char values.
bool isSceneKey(const std::string& key) {
  if (key.empty()) return false;
  for (char c : key)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}
}  // namespace

void FenlowCrashData::addSceneValue(const std::string& value, const std::string& key) {
  if (fenlow::utf8Length(key) > 50 || fenlow::utf8Length(value) > 200) {
    FENLOG_WARN("string out of limit length for [%s: %s@]", key.c_str(), value.c_str());
    return;
  }
  if (!isSceneKey(key)) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The limit counts the whole map, including the entries of setScene, setSdkScene and
    // addSdkSceneValue; the last of these has no limit of its own.
    if (sceneData_.size() >= kMaxSceneEntries) {
      FENLOG_WARN("scene key-value data size[%lu] out of limit count [15]",
                  static_cast<unsigned long>(sceneData_.size()));
      return;
    }
    sceneData_["C03_" + key] = value;
  }
  changed();
}

void FenlowCrashData::addSdkSceneValue(const std::string& value, const std::string& key) {
  if (!isSceneKey(key)) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    sceneData_["C04_" + key] = value;
  }
  changed();
}

std::vector<std::string> FenlowCrashData::sessionEvents() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sessionEvents_;
}

fenlow::StringMap FenlowCrashData::userMaps() const {
  std::lock_guard<std::mutex> lock(mu_);
  return userMaps_;
}

fenlow::StringMap FenlowCrashData::sceneData() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sceneData_;
}

void FenlowCrashData::setApplicationValues(std::vector<std::string> events, fenlow::StringMap user,
                                           fenlow::StringMap scene) {
  std::lock_guard<std::mutex> lock(mu_);
  sessionEvents_ = std::move(events);
  userMaps_ = std::move(user);
  sceneData_ = std::move(scene);
}

void FenlowCrashData::setChangeListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(mu_);
  listener_ = std::move(listener);
}

// Copies the listener under the lock and calls it after release. mu_ is not recursive, so callers
// must have let go of it before, and the listener may call the getters or setChangeListener.
void FenlowCrashData::changed() {
  std::function<void()> l;
  {
    std::lock_guard<std::mutex> lock(mu_);
    l = listener_;
  }
  if (l) l();
}
