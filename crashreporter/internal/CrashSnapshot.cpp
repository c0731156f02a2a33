#include "crashreporter/internal/CrashSnapshot.h"

#include "crashreporter/internal/FenlowArchive.h"

namespace fenlow {
namespace {

// One table for both directions keeps the two in step.
template <class A, class F>
void modelFields(A& a, F& m) {
  a("appId", m.appId);
  a("appVersion", m.appVersion);
  a("userid", m.userid);
  a("osVer", m.osVer);
  a("bundleId", m.bundleId);
  a("pIdentity", m.pIdentity);
  a("norvid", m.norvid);
  a("serverTimeDelta", m.serverTimeDelta);
  a("hardwareModel", m.hardwareModel);
  a("idfv", m.idfv);
  a("country", m.country);
  a("language", m.language);
  a("openudid", m.openudid);
  a("lastRecordTime", m.lastRecordTime);
  a("channel", m.channel);
  a("sdkVersion", m.sdkVersion);
  a("processId", m.processId);
  a("parentProcId", m.parentProcId);
  a("processName", m.processName);
  a("parentProcName", m.parentProcName);
  a("cpuArch", m.cpuArch);
  a("diskSize", m.diskSize);
  a("memSize", m.memSize);
  a("startTime", m.startTime);
  a("backGroundTime", m.backGroundTime);
  a("resumeTime", m.resumeTime);
  a("sessionId", m.sessionId);
  a("resourcePath", m.resourcePath);
}

}  // namespace

Bytes encodeSnapshot(const CrashSnapshot& s) {
  FenlowArchive model;
  auto put = [&](const char* k, const auto& v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
      model.set(k, v);
    else
      model.set(k, static_cast<std::int64_t>(v));
  };
  modelFields(put, s.model);
  FenlowArchive a;
  a.set("model", model);
  a.set("sessionEvents", s.sessionEvents);
  a.set("userMaps", s.userMaps);
  a.set("sceneData", s.sceneData);
  if (s.attachLog) a.set("attachLog", *s.attachLog);
  a.set("include", s.config.includeShortNames);
  a.set("exclude", s.config.excludeShortNames);
  a.setBool("mergeUserSet", s.config.mergeUserSet);
  a.setBool("mergeUser", s.config.mergeUser);
  a.setBool("mergeStrategy", s.config.mergeStrategy);
  a.setBool("enableLastCloseRecord", s.config.enableLastCloseRecord);
  a.setBool("needSymbol", s.needSymbol);
  a.set("procName", s.procName);
  if (s.ticksValid) {
    a.set("ticks", std::vector<std::string>{std::to_string(s.ticks[0]), std::to_string(s.ticks[1]),
                                            std::to_string(s.ticks[2]), std::to_string(s.ticks[3])});
  }
  return a.toBytes();
}

std::optional<CrashSnapshot> decodeSnapshot(const Bytes& b) {
  auto a = FenlowArchive::fromBytes(b);
  if (!a) return std::nullopt;
  CrashSnapshot s;
  FenlowArchive model;
  if (a->get("model", model)) {
    auto get = [&](const char* k, auto& v) {
      if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
        model.get(k, v);
      } else {
        std::int64_t x = 0;
        if (model.get(k, x)) v = static_cast<std::decay_t<decltype(v)>>(x);
      }
    };
    modelFields(get, s.model);
  }
  a->get("sessionEvents", s.sessionEvents);
  a->get("userMaps", s.userMaps);
  a->get("sceneData", s.sceneData);
  std::string attach;
  if (a->get("attachLog", attach)) s.attachLog = attach;
  a->get("include", s.config.includeShortNames);
  a->get("exclude", s.config.excludeShortNames);
  a->getBool("mergeUserSet", s.config.mergeUserSet);
  a->getBool("mergeUser", s.config.mergeUser);
  a->getBool("mergeStrategy", s.config.mergeStrategy);
  a->getBool("enableLastCloseRecord", s.config.enableLastCloseRecord);
  a->getBool("needSymbol", s.needSymbol);
  a->get("procName", s.procName);
  std::vector<std::string> ticks;
  if (a->get("ticks", ticks) && ticks.size() == 4) {
    for (int i = 0; i < 4; ++i) s.ticks[i] = static_cast<unsigned>(std::strtoul(ticks[i].c_str(), nullptr, 10));
    s.ticksValid = true;
  }
  return s;
}

}  // namespace fenlow
