#include "crashreporter/FenlowUploadRecords.h"

#include <cinttypes>

#include "crashreporter/FenlowLog.h"
#include "crashreporter/internal/FenlowArchive.h"
#include "crashreporter/kvt/KvtStream.h"

using fenlow::FenlowArchive;

fenlow::Bytes FenlowLocalObject::encodeData() {
  FenlowArchive a;
  encodeFields(a);
  fenlow::Bytes b = a.toBytes();
  encLen = static_cast<std::int64_t>(b.size());
  return b;
}

bool FenlowLocalObject::setEncodeData(const fenlow::Bytes& data) {
  if (data.empty()) {
    FENLOG_WARN("data is nil, can not instance %s", className());
    return false;
  }
  auto a = FenlowArchive::fromBytes(data);
  encLen = static_cast<std::int64_t>(data.size());
  if (!a) {
    FENLOG_ERROR("got %s in FenlowPersistObject setEncodeData for %s", "FenlowArchiveException",
                 "bytes are not a keyed archive");
    return false;
  }
  decodeFields(*a);
  encLen = static_cast<std::int64_t>(data.size());  // the length read wins over the archived one
  return true;
}

void FenlowLocalObject::encodeFields(FenlowArchive& a) const {
  a.set("md5", md5);
  a.set("time", time);
  a.set("dcount", std::int64_t{dcount});
  a.set("encLen", encLen);
}

void FenlowLocalObject::decodeFields(const FenlowArchive& a) {
  a.get("md5", md5);
  a.get("time", time);
  a.get("dcount", dcount);
  a.get("encLen", encLen);
}

// ---- FenlowSummaryInfo

void FenlowSummaryInfo::createQmxModel(fenlow::SummaryInfo& m) const {
  m.startTime = startTime;
  m.startType = static_cast<std::int8_t>(startType & 0xFF);
  m.userid = userid;
  m.proc = proc;
  m.sessionId = sessionId;
}

void FenlowSummaryInfo::encodeFields(FenlowArchive& a) const {
  FenlowLocalObject::encodeFields(a);
  a.set("startTime", startTime);
  a.set("startType", std::int64_t{startType});
  a.set("userid", userid);
  a.set("proc", proc);
  a.set("sessionId", sessionId);
}

void FenlowSummaryInfo::decodeFields(const FenlowArchive& a) {
  FenlowLocalObject::decodeFields(a);
  a.get("startTime", startTime);
  a.get("startType", startType);
  a.get("userid", userid);
  a.get("proc", proc);
  a.get("sessionId", sessionId);
}

// ---- FenlowExpAttachment

void FenlowExpAttachment::createQmxModel(fenlow::Attachment& m) const {
  m.type = type;
  m.fileName = fileName;
  m.data = data;
}

void FenlowExpAttachment::encodeFields(FenlowArchive& a) const {
  FenlowLocalObject::encodeFields(a);
  a.set("type", std::int64_t{type});
  a.set("fileName", fileName);
  a.set("data", data);
}

void FenlowExpAttachment::decodeFields(const FenlowArchive& a) {
  FenlowLocalObject::decodeFields(a);
  a.get("type", type);
  a.get("fileName", fileName);
  a.get("data", data);
}

// ---- FenlowAppInfo

void FenlowAppInfo::createQmxModel(fenlow::AppInfo& m) const {
  m.processName = processName;
  m.cpuArchVersion = cpuArchVersion;
  m.processUUID = processUUID;
  m.processBaseAddr = processBaseAddr;
  m.version = version;
  if (!endAddress.empty()) m.extra["A39"] = endAddress;
  if (!path.empty()) m.extra["A40"] = path;
}

std::string FenlowAppInfo::description() const {
  return processBaseAddr + " " + processName + " " + cpuArchVersion + " <" + processUUID + "> " + version;
}

void FenlowAppInfo::encodeFields(FenlowArchive& a) const {
  FenlowLocalObject::encodeFields(a);
  a.set("processName", processName);
  a.set("processUUID", processUUID);
  a.set("cpuArchVersion", cpuArchVersion);
  a.set("processBaseAddr", processBaseAddr);
  a.set("version", version);
  a.set("endAddress", endAddress);
  a.set("path", path);
}

void FenlowAppInfo::decodeFields(const FenlowArchive& a) {
  FenlowLocalObject::decodeFields(a);
  a.get("processName", processName);
  a.get("processUUID", processUUID);
  a.get("cpuArchVersion", cpuArchVersion);
  a.get("processBaseAddr", processBaseAddr);
  a.get("version", version);
  a.get("endAddress", endAddress);
  a.get("path", path);
}

// ---- FenlowAppSession

void FenlowAppSession::createQmxModel(fenlow::AppSession& m) const {
  m.sessionId = sessionId;
  m.events = events;
}

void FenlowAppSession::encodeFields(FenlowArchive& a) const {
  FenlowLocalObject::encodeFields(a);
  a.set("sessionId", sessionId);
  a.set("events", events);
}

void FenlowAppSession::decodeFields(const FenlowArchive& a) {
  FenlowLocalObject::decodeFields(a);
  a.get("sessionId", sessionId);
  a.get("events", events);
}

// ---- FenlowExpObj

void FenlowExpObj::createQmxModel(fenlow::ExceptionUpload& m) const {
  m.crashType = crashType;
  m.cashTime = cashTime;
  m.exceptionType = exceptionType;
  m.causedBy = causedBy;
  m.excepitonAddress = excepitonAddress;
  m.threadName = threadName;
  m.callStack = callStack;
  m.allStacks = allStacks;
  m.expUid = expUid;
  if (sessionInfo) sessionInfo->createQmxModel(m.sessionInfo);
  m.dcount = dcount;
  m.userId = userId;
  m.deviceId = deviceId;
  if (appInfo) {  // the process's own image carries only its four identifying fields
    m.appInfo.processName = appInfo->processName;
    m.appInfo.cpuArchVersion = appInfo->cpuArchVersion;
    m.appInfo.processUUID = appInfo->processUUID;
    m.appInfo.processBaseAddr = appInfo->processBaseAddr;
  }
  for (const auto& i : appInfoList) {
    fenlow::AppInfo w;
    i.createQmxModel(w);
    m.appInfoList.push_back(std::move(w));
  }
  for (const auto& att : attachmentList) {
    fenlow::Attachment w;
    att.createQmxModel(w);
    m.attachmentList.push_back(std::move(w));
  }
  m.valueMap = valueMap;
  m.userMap = userMap;
}

void FenlowExpObj::encodeFields(FenlowArchive& a) const {
  FenlowLocalObject::encodeFields(a);
  a.set("crashType", crashType);
  a.set("cashTime", cashTime);
  a.set("exceptionType", exceptionType);
  a.set("excepitonAddress", excepitonAddress);
  a.set("callStack", callStack);
  a.set("causedBy", causedBy);
  a.set("threadName", threadName);
  a.set("hash", hash);
  a.set("allStacks", allStacks);
  if (appInfo) {
    FenlowArchive n;
    appInfo->encodeFields(n);
    a.set("appInfo", n);
  }
  std::vector<FenlowArchive> infos;
  for (const auto& i : appInfoList) {
    infos.emplace_back();
    i.encodeFields(infos.back());
  }
  a.set("appInfoList", infos);
  a.set("deviceId", deviceId);
  a.set("userId", userId);
  a.set("expUid", expUid);
  std::vector<FenlowArchive> atts;
  for (const auto& att : attachmentList) {
    atts.emplace_back();
    att.encodeFields(atts.back());
  }
  a.set("attachmentList", atts);
  a.set("valueMap", valueMap);
  a.set("userMap", userMap);
  if (sessionInfo) {
    FenlowArchive n;
    sessionInfo->encodeFields(n);
    a.set("sessionInfo", n);
  }
}

void FenlowExpObj::decodeFields(const FenlowArchive& a) {
  FenlowLocalObject::decodeFields(a);
  a.get("crashType", crashType);
  a.get("cashTime", cashTime);
  a.get("exceptionType", exceptionType);
  a.get("excepitonAddress", excepitonAddress);
  a.get("callStack", callStack);
  a.get("causedBy", causedBy);
  a.get("threadName", threadName);
  a.get("hash", hash);
  a.get("allStacks", allStacks);
  FenlowArchive n;
  if (a.get("appInfo", n)) {
    appInfo.emplace();
    appInfo->decodeFields(n);
  }
  std::vector<FenlowArchive> list;
  if (a.get("appInfoList", list)) {
    appInfoList.clear();
    for (const auto& e : list) {
      appInfoList.emplace_back();
      appInfoList.back().decodeFields(e);
    }
  }
  a.get("deviceId", deviceId);
  a.get("userId", userId);
  a.get("expUid", expUid);
  if (a.get("attachmentList", list)) {
    attachmentList.clear();
    for (const auto& e : list) {
      attachmentList.emplace_back();
      attachmentList.back().decodeFields(e);
    }
  }
  a.get("valueMap", valueMap);
  a.get("userMap", userMap);
  FenlowArchive s;
  if (a.get("sessionInfo", s)) {
    sessionInfo.emplace();
    sessionInfo->decodeFields(s);
  }
}

// ---- payloads

void FenlowUserInfoPackage::createQmxModel(fenlow::UserInfoPackage& m) const {
  m.type = static_cast<std::int8_t>(type & 0xFF);
  m.proceName = proceName;
  m.deviceId = deviceId;
  for (const auto& s : summaryInfos) {
    if (!s) continue;
    fenlow::SummaryInfo w;
    s->createQmxModel(w);
    m.summaryInfos.push_back(std::move(w));
  }
  m.valueMap = valueMap;
}

void FenlowUserInfoPackage::setDataToBuffer(statrelay::KvtOutputStream* os) const {
  if (!os) {
    FENLOG_ERROR("FenlowUserInfoPackage setDataToBuffer meet nil jout");
    return;
  }
  fenlow::UserInfoPackage m;
  createQmxModel(m);
  m.writeTo(*os);
}

void FenlowExceptionUploadPackage::createQmxModel(fenlow::ExceptionUploadPackage& m) const {
  for (const auto& e : list) {
    if (!e) continue;
    fenlow::ExceptionUpload w;
    e->createQmxModel(w);
    m.list.push_back(std::move(w));
  }
}

void FenlowExceptionUploadPackage::setDataToBuffer(statrelay::KvtOutputStream* os) const {
  if (!os) {
    FENLOG_ERROR("FenlowExceptionUploadPackage setDataToBuffer meet nil jout");
    return;
  }
  fenlow::ExceptionUploadPackage m;
  createQmxModel(m);
  m.writeTo(*os);
}
