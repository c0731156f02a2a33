/*
 * Turns a captured crash into a FenlowExpObj record, stores it and tells the listeners. There are
 * two ways in: crashHapped records data_ in the running process, and completePendingCrashes
 * rebuilds a FenlowCrashData from raw files in the storage folder; both go through saveCrashData,
 * which filters, builds, merges and stores. Setters of config_ and attachLog_ work under mu_ and
 * then publish a snapshot, the form in which a later completion reads the crashed process's
 * settings and values. publishMu_ keeps snapshots in order and is taken before mu_.
 */
#include "crashreporter/FenlowCrashHandler.h"

#include <cxxabi.h>
#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "crashreporter/FenlowDeviceUtil.h"
#include "crashreporter/FenlowEncryptUtil.h"
#include "crashreporter/FenlowFilePersistHandler.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowSigHandler.h"
#include "crashreporter/FenlowStackCollector.h"
#include "crashreporter/internal/CrashSnapshot.h"
#include "crashreporter/internal/CrashState.h"
#include "crashreporter/internal/ElfImage.h"
#include "crashreporter/internal/FenlowArchive.h"
#include "crashreporter/internal/FenlowText.h"
#include "crashreporter/internal/RawCrashRecord.h"
#include "crashreporter/internal/SignalSafe.h"

namespace fs = std::filesystem;
using fenlow::formatString;

namespace {

constexpr std::size_t kAttachChars = 10240;
constexpr const char* kLastCrashReported = "last_crash_reported";
constexpr const char* kLastCrashTime = "last_crash_time";

// A record leaves the machine: the log it carries names the user's home folder only as "~" (the log writes the
// favourite folders, the store's path and opened files in full). Both the environment's home and the account's.
std::optional<std::string> withoutHomeFolder(const std::optional<std::string>& text) {
  if (!text) return text;
  std::string out = *text;
  if (const char* home = std::getenv("HOME")) out = fenlow::withHomeAsTilde(out, home);
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // Runs on the text already shortened by HOME, so the account's folder is replaced even when HOME
  // is unset or points elsewhere.
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir)
    out = fenlow::withHomeAsTilde(out, found->pw_dir);
  return out;
}

// St13runtime_error becomes std::runtime_error; a name that cannot be demangled is returned as it
// came. The buffer is allocated by __cxa_demangle and freed here, and free accepts the null it
// returns on failure.
std::string demangle(const std::string& mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : mangled;
  std::free(d);
  return out;
}

// Matches substrings, so the needle "game" finds "libgame.so" and hit receives the full image
// name. Empty needles are skipped because find would match them everywhere. hit is left alone when
// nothing matches.
bool anyContains(const std::vector<std::string>& haystacks, const std::vector<std::string>& needles,
                 std::string* hit) {
  for (const auto& h : haystacks) {
    for (const auto& n : needles) {
      if (!n.empty() && h.find(n) != std::string::npos) {
        *hit = h;
        return true;
      }
    }
  }
  return false;
}

// Slots 0 and 1 count as busy, 2 and 3 as the rest. From {100, 50, 800, 50} to {130, 60, 850, 60}
// busy is 40 of 100 ticks, which gives 40.0. Unsigned subtraction keeps a difference right if an
// unsigned counter wrapped once between the samples.
float cpuBetween(const unsigned before[4], const unsigned after[4]) {
  const unsigned busy = (after[0] - before[0]) + (after[1] - before[1]);
  const unsigned total = busy + (after[2] - before[2]) + (after[3] - before[3]);
  return static_cast<float>(busy) / static_cast<float>(total) * 100.0f;
}

std::optional<std::int64_t> asInt(const std::optional<fenlow::KvValue>& v) {
  if (!v) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
  if (const auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
  return std::nullopt;
}

}  // namespace

FenlowMachineSample FenlowMachineSample::now() {
  FenlowMachineSample m;
  m.cpuUsage = FenlowDeviceUtil::getCpuUsage();
  m.freeMemory = FenlowDeviceUtil::getFreeMemory();
  m.freeDisk = FenlowDeviceUtil::getFreeSpace();
  m.freeSDCard = FenlowDeviceUtil::getFreeSDCard();
  return m;
}

FenlowCrashHandler::FenlowCrashHandler(FenlowModelBase& model, FenlowFilePersistHandler& storage,
                                       FenlowCrashData& data)
    : model_(model), storage_(storage), data_(data) {}

// The state, the folder and a first snapshot are in place before the handlers are installed, so a
// signal that arrives at once finds them. uninstallHandler takes the handlers down in reverse
// order.
void FenlowCrashHandler::installHandler() {
  fenlow::crashstate::prepare();
  fenlow::crashstate::setFolder(storage_.folderPath().string());
  publishSnapshot();
  FenlowSigHandler::sharedInstance().install();
  FenlowNSExpHandler::sharedInstance().install();
}

void FenlowCrashHandler::uninstallHandler() {
  FenlowNSExpHandler::sharedInstance().uninstall();
  FenlowSigHandler::sharedInstance().uninstall();
}

// The pointer is kept without ownership, so the listener must stay alive as long as crashes can be
// reported. Null is ignored; registering twice means two calls per crash.
void FenlowCrashHandler::registCrashListerner(FenlowCrashListener* listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> lock(mu_);
  listeners_.push_back(listener);
}

void FenlowCrashHandler::setExpMergeUpload(bool on) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    config_.mergeUserSet = true;
    config_.mergeUser = on;
  }
  // publishSnapshot locks mu_ itself, which is why this and the other publishing setters close
  // their scope first; calling it inside would deadlock.
  publishSnapshot();
}

void FenlowCrashHandler::setExpMergeStrategy(bool on) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    config_.mergeStrategy = on;
  }
  publishSnapshot();
}

bool FenlowCrashHandler::isExpMergeUpload() const {
  std::lock_guard<std::mutex> lock(mu_);
  return config_.merge();
}

void FenlowCrashHandler::setUserMachHandler(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  userMachHandler_ = on;
}

bool FenlowCrashHandler::userMachHandler() const {
  std::lock_guard<std::mutex> lock(mu_);
  return userMachHandler_;
}

void FenlowCrashHandler::setAttachLog(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    attachLog_ = text;
  }
  publishSnapshot();
}

std::optional<std::string> FenlowCrashHandler::attachLog() const {
  std::lock_guard<std::mutex> lock(mu_);
  return attachLog_;
}

void FenlowCrashHandler::setExcludeShortNames(std::vector<std::string> names) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    config_.excludeShortNames = std::move(names);
  }
  publishSnapshot();
}

void FenlowCrashHandler::setIncludeShortNames(std::vector<std::string> names) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    config_.includeShortNames = std::move(names);
  }
  publishSnapshot();
}

void FenlowCrashHandler::setEnableLastCloseRecord(bool on) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    config_.enableLastCloseRecord = on;
  }
  publishSnapshot();
}

FenlowHandlerConfig FenlowCrashHandler::config() const {
  std::lock_guard<std::mutex> lock(mu_);
  return config_;
}

// The first call reads the stored flag, clears it so that the next start does not report the same
// crash, and caches the answer in this object. Call it after completePendingCrashes: that can set
// the flag through saveCrashData, and an answer cached earlier would miss it. mu_ is held
// throughout, so the helpers called here must not take it.
bool FenlowCrashHandler::isLastCloseByCrash() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!lastCloseByCrash_) {
    lastCloseByCrash_ = hasLastCrashNeedReport();
    if (*lastCloseByCrash_) persistLastCrashNeedReport(false);
  }
  return *lastCloseByCrash_;
}

void FenlowCrashHandler::persistLastCrashNeedReport(bool on) { model_.persistKey(kLastCrashReported, on); }

// After a version change the flag belongs to the earlier version and is dropped instead of
// reported.
bool FenlowCrashHandler::hasLastCrashNeedReport() {
  if (model_.isVersionChanged()) {
    model_.unSetKey(kLastCrashReported);
    return false;
  }
  return asInt(model_.getKey(kLastCrashReported)).value_or(0) != 0;
}

void FenlowCrashHandler::persistLastCrashTime(std::int64_t ms) {
  if (ms > 0) model_.persistKey(kLastCrashTime, ms);
}

std::int64_t FenlowCrashHandler::getLastCrashTime() {
  if (model_.isVersionChanged()) {
    model_.unSetKey(kLastCrashTime);
    return 0;
  }
  return asInt(model_.getKey(kLastCrashTime)).value_or(0);
}

std::shared_ptr<FenlowExpObj> FenlowCrashHandler::getCurrExpObj() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_;
}

std::shared_ptr<FenlowExpObj> FenlowCrashHandler::generateExpUploadObj(const FenlowCrashData& d,
                                                                     const FenlowModelFacts& m,
                                                                     const FenlowMachineSample& machine,
                                                                     const std::optional<std::string>& attach) {
  FENLOG_INFO("generate crash object to upload");
  auto r = std::make_shared<FenlowExpObj>();
  r->time = d.time;
  r->cashTime = d.time + m.serverTimeDelta;
  r->crashType = d.isUnityException() ? "104" : "100";
  r->exceptionType = d.type;
  r->excepitonAddress = d.address;
  // The hash identifies the kind of crash by application, version, type and stack offsets, with
  // the exception's stack preferred over the crashed thread's. "err" is used when there is
  // neither. persistCrashToFile merges on an equal hash, so a change to its ingredients keeps new
  // crashes from merging with those already stored.
  std::string threadId = "err";
  if (d.ocThreadInfo)
    threadId = d.ocThreadInfo->getCurrThreadUUID();
  else if (d.crashThreadInfo)
    threadId = d.crashThreadInfo->getCurrThreadUUID();
  r->hash = FenlowEncryptUtil::MD5(m.appId + m.appVersion + d.type + threadId);
  r->expUid = FenlowDeviceUtil::generateUUID();
  if (d.crashThreadInfo) r->threadName = std::to_string(d.crashThreadInfo->threadIndex);
  r->callStack = d.crashStack();
  r->causedBy = d.error.value_or("nil");
  FenlowAppInfo self;
  self.processName = d.processName;
  self.processUUID = d.processUUID;
  self.cpuArchVersion = d.processArch;
  self.processBaseAddr = d.processAddr;
  r->appInfo = self;
  FenlowAppSession session;
  session.sessionId = m.sessionId;
  session.events = d.sessionEvents();
  r->sessionInfo = session;
  for (const auto& b : d.crashBinInfos) {
    FenlowAppInfo info;
    info.processName = b.processName;
    info.processUUID = b.processUUID;
    info.cpuArchVersion = b.processArch;
    info.processBaseAddr = b.processAddr;
    r->appInfoList.push_back(info);
  }
  auto& v = r->valueMap;
  v["A8"] = formatString("%f", machine.cpuUsage);
  v["A9"] = formatString("%f", machine.freeMemory);
  v["A11"] = formatString("%f", machine.freeDisk);
  v["A10"] = formatString("%f", machine.freeSDCard);
  v["A2"] = formatString("%lli", static_cast<long long>(m.diskSize));
  v["A1"] = formatString("%lli", static_cast<long long>(m.memSize));
  v["A5"] = m.cpuArch;
  v["A13"] = m.isReet ? "true" : "false";
  v["A24"] = m.osVer;
  v["A23"] = m.appVersion;
  v["A33"] = formatString("%li", static_cast<long>(m.processId));
  v["A31"] = formatString("%li", static_cast<long>(m.parentProcId));
  v["A34"] = m.processName;
  v["A32"] = m.parentProcName;
  // True when the last move was to the background: 500 with a resume at 300, or with no resume,
  // gives true; 300 with a resume at 500 gives false, and a zero backGroundTime always gives
  // false.
  const bool inactive = m.backGroundTime != 0 && (m.resumeTime == 0 || m.backGroundTime >= m.resumeTime);
  v["A36"] = inactive ? "true" : "false";
  if (!m.pIdentity.empty()) v["productIdentify"] = m.pIdentity;
  if (!m.norvid.empty()) v["norvid"] = m.norvid;
  if (attach) v["attachDatas"] = *attach;
  v["A17"] = m.country;
  if (!m.idfv.empty()) v["A4"] = m.idfv;
  r->userId = m.userid;
  r->deviceId = m.openudid;
  const auto user = d.userMaps();
  if (!user.empty()) r->userMap = user;
  if (!d.crashlog.empty()) {
    FenlowExpAttachment log;
    log.type = FenlowExpAttachment::kTypeText;
    log.fileName = "crash.log";
    log.data.assign(d.crashlog.begin(), d.crashlog.end());
    r->attachmentList.push_back(std::move(log));
  }
  return r;
}

// record goes in as the new crash and may come out as the stored one: on a merge the caller's
// pointer is switched, so the later changes in saveCrashData and the listeners work on the object
// that storage holds for this hash.
bool FenlowCrashHandler::persistCrashToFile(std::shared_ptr<FenlowExpObj>& record, bool merge) {
  std::shared_ptr<FenlowExpObj> stored = merge ? storage_.getCrashWithMd5(record->hash) : nullptr;
  if (!stored) {
    FENLOG_INFO("save one crash");
    return storage_.saveOneCrash(*record);
  }
  stored->expUid = record->expUid;
  // Each further crash appends its time, giving text such as 1000;2500. The first merge creates
  // the attachment with only the new crash's time, since the stored record has its own in
  // cashTime.
  auto it = std::find_if(stored->attachmentList.begin(), stored->attachmentList.end(),
                         [](const FenlowExpAttachment& a) { return a.fileName == "crash_times.log"; });
  if (it != stored->attachmentList.end()) {
    std::string text(it->data.begin(), it->data.end());
    text += formatString(";%lli", static_cast<long long>(record->cashTime));
    it->data.assign(text.begin(), text.end());
    FENLOG_INFO("udpate creash times attch ");
  } else {
    FenlowExpAttachment times;
    times.fileName = "crash_times.log";
    times.type = FenlowExpAttachment::kTypeText;
    const std::string text = formatString("%lli", static_cast<long long>(record->cashTime));
    times.data.assign(text.begin(), text.end());
    stored->attachmentList.push_back(std::move(times));
    FENLOG_INFO("create creash times attch ");
  }
  // 100 becomes 200 and 104 becomes 204, which marks a merged record; each merge raises dcount by
  // one.
  stored->crashType = (record->crashType == "104" || record->crashType == "204") ? "204" : "200";
  stored->dcount += 1;
  record = stored;
  FENLOG_INFO("merge save one crash with %d attaches ", static_cast<int>(stored->attachmentList.size()));
  return storage_.updateOneCrash(*stored);
}

// Gives null when the type is empty or a name filter rejects the crash, otherwise the record, even
// if writing it failed; completePendingCrashes recognises that case by the empty storageKey.
std::shared_ptr<FenlowExpObj> FenlowCrashHandler::saveCrashData(FenlowCrashData& d, const FenlowModelFacts& m,
                                                                const FenlowHandlerConfig& config,
                                                                const std::optional<std::string>& attach,
                                                                const FenlowMachineSample& machine,
                                                                bool callCallback) {
  FENLOG_INFO("crash happen and save the crash data");
  if (d.type.empty()) return nullptr;
  // Time and flag are stored ahead of the filters, so a crash that is not recorded still counts as
  // the way the last run ended.
  persistLastCrashTime(d.time);
  if (config.enableLastCloseRecord) persistLastCrashNeedReport(true);
  std::string hit;
  // An empty include list lets every crash through to the exclude test. With no image names for
  // the stack neither filter applies and the crash is recorded. Exclusion is tested second, so a
  // stack that hits both lists is dropped.
  if (!config.includeShortNames.empty() && !d.crashStackShortNames.empty()) {
    if (!anyContains(d.crashStackShortNames, config.includeShortNames, &hit)) return nullptr;
    FENLOG_INFO("crash stack contains include shortname %s, will log crash", hit.c_str());
  }
  if (!config.excludeShortNames.empty() && !d.crashStackShortNames.empty() &&
      anyContains(d.crashStackShortNames, config.excludeShortNames, &hit)) {
    FENLOG_WARN("crash stack contains exclude shortname %s, will not log crash", hit.c_str());
    return nullptr;
  }
  const std::optional<std::string> attachShown = withoutHomeFolder(attach);
  auto record = generateExpUploadObj(d, m, machine, attachShown);
  {
    std::lock_guard<std::mutex> lock(mu_);
    current_ = record;
  }
  // The record is stored before the callback runs, so it is not lost if the application's callback
  // crashes. What the callback changes is written by updateOneCrash below.
  persistCrashToFile(record, config.merge());
  FENLOG_INFO("call exception callback function: %lli",
              static_cast<long long>(reinterpret_cast<std::intptr_t>(exp_call_back_func)));
  if (callCallback && exp_call_back_func) exp_call_back_func();
  const auto user = d.userMaps();
  if (!user.empty()) record->userMap = user;
  // The callback may just have set the attached log.
  std::optional<std::string> log = callCallback ? withoutHomeFolder(attachLog()) : attachShown;
  if (!log) log = attachShown;
  if (log) record->valueMap["attachDatas"] = fenlow::utf8Prefix(*log, kAttachChars);
  for (const auto& [k, v] : d.sceneData()) record->valueMap[k] = v;
  storage_.updateOneCrash(*record);
  FENLOG_INFO("success save crash data, will upload when the app started again, now it will crash");
  return record;
}

// The path for a crash recorded in the running process, with current facts and a fresh machine
// sample. The answer is false when saveCrashData gave no record, but the user information is
// persisted either way.
bool FenlowCrashHandler::crashHapped() {
  const auto record = saveCrashData(data_, model_.facts(), config(), attachLog(), FenlowMachineSample::now(), true);
  if (record) {
    // Listeners are called from a copy without mu_, so onCrashHappened may call back into this
    // object, for example registCrashListerner, without deadlock.
    std::vector<FenlowCrashListener*> listeners;
    {
      std::lock_guard<std::mutex> lock(mu_);
      listeners = listeners_;
    }
    FENLOG_INFO("notify crash to all crash listerner , count is %d", static_cast<int>(listeners.size()));
    for (auto* l : listeners) {
      FENLOG_INFO("notify crash to crash listerner %s ,include crash uploader", "FenlowCrashListener");
      l->onCrashHappened(record);
    }
  }
  storage_.persistAllUserInfoDatas();
  return record != nullptr;
}

void FenlowCrashHandler::publishSnapshot() {
  // Held from gathering to publishing; otherwise a slow thread could overwrite a newer snapshot
  // with values it read earlier.
  std::lock_guard<std::mutex> publishing(publishMu_);
  fenlow::CrashSnapshot s;
  s.model = model_.facts();
  s.sessionEvents = data_.sessionEvents();
  s.userMaps = data_.userMaps();
  s.sceneData = data_.sceneData();
  {
    std::lock_guard<std::mutex> lock(mu_);
    s.attachLog = attachLog_;
    s.config = config_;
  }
  auto& collector = FenlowStackCollector::sharedInstance();
  s.needSymbol = collector.needSymbol();
  s.procName = s.model.processName;
  s.ticksValid = fenlow::sigsafe::processorTicks(s.ticks);
  auto bytes = fenlow::encodeSnapshot(s);
  if (bytes.size() > fenlow::crashstate::kSnapshotCapacity) {
    // Too much application data for the crash-time slot: keep the identity and drop the bulky values.
    s.userMaps.clear();
    s.attachLog.reset();
    bytes = fenlow::encodeSnapshot(s);
  }
  fenlow::crashstate::publishSnapshot(bytes);
}

// ---- completion of raw crash files

namespace {

struct Pending {
  fs::path path;
  fenlow::raw::RawCrash raw;
};

// Signal 0 delivers nothing and only checks that the process exists; EPERM means it exists but may
// not be signalled. The pid must be positive because 0 would address the whole process group. Our
// own pid counts as not alive, so a .tmp file left by an earlier process with the same number is
// still taken up.
bool processAlive(pid_t pid) { return pid > 0 && pid != getpid() && (::kill(pid, 0) == 0 || errno == EPERM); }

// "<ms>_<pid>_<entry>" from the file name; pid 0 when the name does not hold one.
pid_t pidFromName(const std::string& name) {
  // The search starts past the prefix, so an underscore inside the prefix does not count. With
  // 1700000000000_4321_0 after the prefix, the first underscore precedes 4321, and atoi stops at
  // the next one.
  const auto first = name.find('_', std::string(fenlow::raw::kFilePrefix).size());
  if (first == std::string::npos) return 0;
  return static_cast<pid_t>(std::atoi(name.c_str() + first + 1));
}

}  // namespace

// Groups the raw files by crash, rebuilds one FenlowCrashData per group from the best file, stores
// it through saveCrashData and then deletes the group's files. The result counts stored records,
// merged ones included, but not filtered crashes. A folder that cannot be opened means an empty
// loop and 0.
int FenlowCrashHandler::completePendingCrashes() {
  const fs::path folder = storage_.folderPath();
  std::error_code ec;
  std::vector<Pending> pending;
  std::vector<fs::path> unreadable;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(fenlow::raw::kFilePrefix, 0) != 0) continue;
    const bool tmp = e.path().extension() == ".tmp";
    if (tmp && processAlive(pidFromName(name))) continue;  // still being written by a living process
    auto bytes = fenlow::readWholeFile(e.path());
    auto raw = bytes ? fenlow::raw::parseRawCrash(*bytes) : std::nullopt;
    if (!raw) {
      unreadable.push_back(e.path());
      continue;
    }
    pending.push_back({e.path(), std::move(*raw)});
  }
  for (const auto& p : unreadable) {
    FENLOG_WARN("drop unreadable raw crash file %s", p.c_str());
    fs::remove(p, ec);
  }
  // One crash per process: when the handler was entered again, the latest entry's file stands for the crash.
  std::map<std::pair<std::int32_t, std::int64_t>, std::vector<Pending*>> byCrash;
  // Times are compared as well as pids, because a pid can be reused. The minute number alone would
  // split close entries: 119000 and 121000 ms fall into minutes 1 and 2, but being 2000 ms apart
  // the second joins the first's group. The map holds pointers into pending, which must not grow
  // from here on.
  for (auto& p : pending) {
    std::int64_t bucket = p.raw.crash.timeMs / 60000;
    for (auto& [key, list] : byCrash)
      if (key.first == p.raw.crash.pid && std::llabs(list.front()->raw.crash.timeMs - p.raw.crash.timeMs) < 60000)
        bucket = key.second;
    byCrash[{p.raw.crash.pid, bucket}].push_back(&p);
  }
  int stored = 0;
  for (auto& [key, list] : byCrash) {
    // A complete file beats an incomplete one whatever their entries; among equals the highest
    // entry wins.
    Pending* best = *std::max_element(list.begin(), list.end(), [](const Pending* a, const Pending* b) {
      if (a->raw.complete != b->raw.complete) return !a->raw.complete;
      return a->raw.crash.entry < b->raw.crash.entry;
    });
    const auto& raw = best->raw;
    const auto snapshot = fenlow::decodeSnapshot(raw.snapshot).value_or(fenlow::CrashSnapshot());

    FenlowCrashData d;
    std::vector<std::string> events = snapshot.sessionEvents;
    auto addEvent = [&](int sig, int signo, int err, int code) {
      const std::string e = formatString("sdk handle signal: %d info(%d, %d, %d)", sig, signo, err, code);
      if (events.size() >= FenlowCrashData::kMaxSessionEvents) events.erase(events.begin());
      events.push_back(e);
    };
    char buf[30];
    const char* sigText = nullptr;
    const char* codeText = nullptr;
    if (raw.firstEntry) {
      const auto& f = *raw.firstEntry;
      addEvent(f.signo, f.signo, f.errnoValue, f.code);
      fenlow_map_sig_name(f.signo, f.code, buf, &sigText, &codeText);
      d.addLastExceptionInfo(formatString("Exception Type: %s\nException Codes: %s at %#018" PRIx64, sigText,
                                          codeText, f.faultAddress));
    }
    addEvent(raw.crash.signo, raw.crash.signo, raw.crash.errnoValue, raw.crash.code);
    d.setApplicationValues(events, snapshot.userMaps, snapshot.sceneData);
    d.time = raw.crash.timeMs;
    d.handler = "Sig Handler";
    fenlow_map_sig_name(raw.crash.signo, raw.crash.code, buf, &sigText, &codeText);
    std::string firstType;
    if (raw.firstEntry) {
      // Own buffer and pointers, so sigText and codeText keep describing the final signal.
      char b2[30];
      const char* s2 = nullptr;
      const char* c2 = nullptr;
      fenlow_map_sig_name(raw.firstEntry->signo, raw.firstEntry->code, b2, &s2, &c2);
      firstType = s2;
    }
    // The type combines cause and final signal: an exception gives a text like
    // std::runtime_error(SIGABRT), a first signal followed by another SIGABRT(SIGSEGV), and a lone
    // signal just its name. The error text is the exception's reason, otherwise the final signal's
    // code text.
    if (raw.exceptionType) {
      FenlowException e;
      e.name = demangle(*raw.exceptionType);
      e.reason = raw.exceptionReason;
      for (auto f : raw.exceptionStack) e.returnAddresses.push_back(static_cast<std::uintptr_t>(f));
      d.exp = e;
      d.type = e.name + "(" + sigText + ")";
      d.error = e.reason;
    } else if (!firstType.empty()) {
      d.type = firstType + "(" + sigText + ")";
      d.error = codeText;
    } else {
      d.type = sigText;
      d.error = codeText;
    }
    d.address = formatString("%#018" PRIx64, raw.crash.faultAddress);
    d.crashThread = raw.crash.tid;

    std::vector<FenlowMachImageInfo> images;
    for (std::size_t i = 0; i < raw.images.size(); ++i) {
      const auto& h = raw.images[i].header;
      if (h.buildIdLen == 0 || h.size == 0) continue;  // no identity: left out, as in a live list
      FenlowMachImageInfo img;
      img.index = static_cast<std::int32_t>(i);
      img.name = raw.images[i].path;
      // For /usr/lib/libc.so.6 this is libc.so.6; without a slash rfind gives npos, adding 1 wraps
      // to 0 and the whole name stays.
      img.sname = img.name.substr(img.name.rfind('/') + 1);
      img.base = h.base;
      img.size = h.size;
      img.uuid = fenlow::elf::uuidText(h.buildId, h.buildIdLen);
      img.cpu = fenlow::elf::cpuText(h.machine);
      images.push_back(std::move(img));
    }
    // Shared with the callback, so the symbolizer lives as long as the collector can call it. It
    // is asked with the offset from the image base, since the crashed process's absolute addresses
    // mean nothing in this one.
    auto symbolizer = std::make_shared<fenlow::elf::FileSymbolizer>();
    FenlowStackCollector collector(images, [symbolizer](const FenlowMachImageInfo& img, std::uintptr_t addr,
                                                        std::string* text) {
      std::string name;
      std::uint64_t dist = 0;
      if (!symbolizer->lookup(img.name, img.uuid, addr - img.base, &name, &dist)) return false;
      *text = dist ? formatString("%s + %d", name.c_str(), static_cast<int>(dist)) : name;
      *text = text->substr(0, 99);
      return true;
    });
    collector.setProcName(snapshot.procName);
    collector.setNeedSymbol(snapshot.needSymbol);
    if (d.exp) {
      auto oc = std::make_shared<FenlowThreadInfo>();
      oc->threadStacks = collector.createAddrInfos(d.exp->returnAddresses);
      d.ocThreadInfo = oc;
    }
    std::optional<std::int32_t> crashedIndex;
    for (const auto& t : raw.threads) {
      auto info = std::make_shared<FenlowThreadInfo>();
      info->threadIndex = t.header.index;
      info->threadName = std::string(t.header.name);
      std::vector<std::uintptr_t> frames;
      for (auto f : t.frames) {
        if (f == 0) break;
        frames.push_back(static_cast<std::uintptr_t>(f));
      }
      info->threadStacks = collector.createAddrInfos(frames);
      if (t.header.isCrashed) {
        info->isCrashThread = true;
        d.crashThreadInfo = info;
        crashedIndex = t.header.index;
        // Has to come before crashOnceMore is set below, as addLastExceptionInfo drops text after
        // that.
        if (raw.firstEntry) d.addLastExceptionInfo(formatString("Highlighted Thread: %d", t.header.index));
      }
      d.allThreadInfos.push_back(info);
    }
    if (d.ocThreadInfo && crashedIndex) d.ocThreadInfo->threadIndex = *crashedIndex;
    d.crashOnceMore = raw.firstEntry.has_value();
    // Union of the image names over all threads and then the exception's stack, in first-seen
    // order. crashStackShortNames below holds only those of the stack the record sends, which is
    // what the filters in saveCrashData test.
    for (const auto& t : d.allThreadInfos)
      for (const auto& n : t->getAllShortNames())
        if (std::find(d.allStackShortNames.begin(), d.allStackShortNames.end(), n) == d.allStackShortNames.end())
          d.allStackShortNames.push_back(n);
    if (d.ocThreadInfo)
      for (const auto& n : d.ocThreadInfo->getAllShortNames())
        if (std::find(d.allStackShortNames.begin(), d.allStackShortNames.end(), n) == d.allStackShortNames.end())
          d.allStackShortNames.push_back(n);
    FenlowBinaryImageCollector::collectBinaryInfos(images, snapshot.procName, d);
    if (d.ocThreadInfo)
      d.crashStackShortNames = d.ocThreadInfo->getAllShortNames();
    else if (d.crashThreadInfo)
      d.crashStackShortNames = d.crashThreadInfo->getAllShortNames();
    if (raw.registers && crashedIndex)
      d.registerDatas =
          FenlowRegisterDataCollector::collectAllRegisterInfos(static_cast<unsigned>(*crashedIndex), *raw.registers);
    d.crashlog = generateCrashLog(d, snapshot.model, &images, d.time);

    std::optional<std::string> attach = snapshot.attachLog;
    // A log tail in the raw file takes precedence over the snapshot's attached log; its end is
    // kept, where the last lines before the crash are.
    if (!raw.logTail.empty())
      attach = fenlow::utf8Suffix(std::string(raw.logTail.begin(), raw.logTail.end()), kAttachChars);
    FenlowMachineSample machine;
    if (raw.machine) {
      machine.freeMemory = static_cast<float>(raw.machine->freeMemory);
      machine.freeDisk = static_cast<float>(raw.machine->freeDisk);
      // Load between the snapshot and the crash; without valid counters on both sides cpuUsage
      // keeps its default.
      if (raw.machine->ticksValid && snapshot.ticksValid) machine.cpuUsage = cpuBetween(snapshot.ticks, raw.machine->ticks);
    }
    machine.freeSDCard = FenlowDeviceUtil::getFreeSDCard();

    // The false skips the application's callback and also makes saveCrashData use attach instead
    // of the current attachLog(), which belongs to this run.
    auto record = saveCrashData(d, snapshot.model, snapshot.config, attach, machine, false);
    // A record that could not be stored (a full disk) keeps its raw file for the next start.
    const bool keep = record && record->storageKey.empty();
    if (record && !keep) {
      ++stored;
      std::vector<FenlowCrashListener*> listeners;
      {
        std::lock_guard<std::mutex> lock(mu_);
        listeners = listeners_;
      }
      for (auto* l : listeners) l->onCrashHappened(record);
    }
    // Removes all files of the group, also for a crash that the filters rejected, so that it does
    // not come back at the next start.
    if (!keep)
      for (const Pending* p : list) fs::remove(p->path, ec);
  }
  return stored;
}
